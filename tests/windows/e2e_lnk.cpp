// Reads a shortcut (.lnk) back through the shell's own interface, as
// Explorer and the Start menu read it, for the installer's tests:
//
//   e2e_lnk.exe SHORTCUT OUTPUT
//
// writes to OUTPUT, in UTF-8, one line each: "target=", "arguments=",
// "folder=" (the working folder) and "icon=" with its index after a comma.
// Exit code 0, or 1 when the shortcut cannot be read.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace {

std::string utf8(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 1;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return 1;
  IPersistFile* file = nullptr;
  int code = 1;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(argv[1], STGM_READ))) {
      wchar_t target[MAX_PATH * 4] = L"", args[4096] = L"", folder[MAX_PATH * 4] = L"",
              icon[MAX_PATH * 4] = L"";
      int icon_index = 0;
      link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
      link->GetArguments(args, 4096);
      link->GetWorkingDirectory(folder, MAX_PATH * 4);
      link->GetIconLocation(icon, MAX_PATH * 4, &icon_index);
      const std::string text = "target=" + utf8(target) + "\narguments=" + utf8(args) +
                               "\nfolder=" + utf8(folder) + "\nicon=" + utf8(icon) + "," +
                               std::to_string(icon_index) + "\n";
      HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size())
          code = 0;
        CloseHandle(out);
      }
    }
    file->Release();
  }
  link->Release();
  CoUninitialize();
  return code;
}

#include <shlobj.h>

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "platform/win32_internal.h"

namespace zorel::platform {

const char kPathListSeparator = ';';
const char* const kLauncherFileName = "ZOREL.exe";
const char* const kCommandName = "ZOREL.exe";
const bool kWindowsDesktop = true;

namespace {

// The final path of an open file, links and junctions resolved, in the
// ordinary form: "\\?\C:\x" becomes "C:\x" and "\\?\UNC\host\share"
// becomes "\\host\share". Nothing when the file system cannot tell (some
// network and RAM drives).
std::optional<std::wstring> final_path(const std::wstring& path) {
  // Zero access rights suffice to ask for the name; backup semantics would
  // also open a folder.
  win32::Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file.h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);  // the size needed, terminator included
  }
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (buf.starts_with(kUnc)) return L"\\\\" + buf.substr(kUnc.size());
  if (buf.starts_with(kLocal)) return buf.substr(kLocal.size());
  return buf;
}

}  // namespace

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) throw win32::last_error("no se pudo determinar la ruta del ejecutable");
    // A name that fills the buffer may have been cut short.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // The module's name is already absolute; only a link or a junction on
  // the way may still differ from where the file really lies.
  if (auto resolved = final_path(buf)) return std::filesystem::path(*resolved);
  return std::filesystem::path(buf);
}

std::optional<std::filesystem::path> home_folder() {
  wchar_t* path = nullptr;
  std::optional<std::filesystem::path> home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path && *path)
    home = std::filesystem::path(path);
  CoTaskMemFree(path);
  return home;
}

std::string local_timestamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(t.wYear),
                static_cast<unsigned>(t.wMonth), static_cast<unsigned>(t.wDay), static_cast<unsigned>(t.wHour),
                static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond));
  return buf;
}

bool has_logon_scheduler() { return true; }

void prepare_process() {
  // Nothing to do on Windows. The console shows text written as UTF-16, so
  // its code page is never changed; a write to a pipe whose reader went
  // away fails instead of ending the process; and a standard handle that
  // is missing stays null instead of being taken over by the next file
  // opened, so the log can never swallow what is printed.
}

}  // namespace zorel::platform

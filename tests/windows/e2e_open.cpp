// The default browser and the PDF viewer in the end-to-end runs: the Wine
// prefix of those runs names this program for "http" addresses and ".pdf"
// files, and it only notes what it was asked to open, one line each, in
// %E2E_DIR%\opened.txt.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t dir[32768];
  const DWORD n = GetEnvironmentVariableW(L"E2E_DIR", dir, 32768);
  if (n == 0 || n >= 32768) return 1;
  std::wstring line = argc > 1 ? argv[1] : L"";
  line += L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size,
                      nullptr, nullptr);
  const std::wstring path = std::wstring(dir, n) + L"\\opened.txt";
  // Appends land whole even when two openings come at once.
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}

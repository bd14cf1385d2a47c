// Holds a file the way a viewer or an antivirus scan may: open, sharing
// only reading, so it can still be read and run but neither written,
// renamed nor deleted while this runs. Says "held" on its output once it holds the file, then waits to be
// killed.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(INFINITE);
  CloseHandle(f);
  return 0;
}

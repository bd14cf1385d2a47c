// Starts ZOREL.exe for the end-to-end runs the way a user's session would:
// with the user's profile folders in USERPROFILE and LOCALAPPDATA. Wine sets
// both itself for every program started from outside it, so they come in
// here as E2E_USERPROFILE and E2E_LOCALAPPDATA and are set before the
// launcher starts; a program started by a Windows program inherits its
// environment as it is.
//
//   e2e_run.exe EXIT_CODE_FILE PROGRAM [ARGS...]
//
// With E2E_RAW_ARGS=1 the arguments after PROGRAM are joined with blanks as
// they are, without quoting: NSIS programs read their own command line
// (/D= takes the rest of it, /NAME="a b" keeps its quotes).
//
// Waits for the program and writes its exit code, as the unsigned number
// Windows shows, to EXIT_CODE_FILE (Wine hands only the low 8 bits to the
// shell). Its own exit code is the program's.
#include <windows.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

// Quoted by the rules CommandLineToArgvW reads back.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 120;
  for (const auto& [from, to] : {std::pair{L"E2E_USERPROFILE", L"USERPROFILE"},
                                 std::pair{L"E2E_LOCALAPPDATA", L"LOCALAPPDATA"}}) {
    const std::wstring value = env(from);
    if (!value.empty()) SetEnvironmentVariableW(to, value.c_str());
  }
  const bool raw = env(L"E2E_RAW_ARGS") == L"1";
  std::wstring command = quote(argv[2]);
  for (int i = 3; i < argc; ++i) command += L" " + (raw ? std::wstring(argv[i]) : quote(argv[i]));

  // The launcher is a windowed program: only named handles reach it.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi))
    return 121;
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);

  const std::string text = std::to_string(code);
  HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
  }
  return static_cast<int>(code);
}

// System tools (tasklist, taskkill, cmd) run with their output
// captured through one pipe.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/command.h"
#include "platform/command_line.h"
#include "platform/deadline.h"
#include "platform/text.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

using win32::Handle;

// The tools write in the console's OEM code page when their output is not
// a console; newer ones write UTF-8. Valid UTF-8 is taken as it is, anything
// else is read in the OEM code page.
std::string decode_tool_output(const std::string& bytes) {
  if (bytes.empty() || text::is_valid_utf8(bytes)) return bytes;
  const UINT cp = GetOEMCP();
  const int n =
      MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return text::sanitize_utf8(bytes);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return win32::narrow(wide);
}

// A pipe whose reading end allows overlapped reads, so that the calling
// thread can wait for output and for the time limit at once. Anonymous
// pipes cannot do that, so this is a named pipe with a name of its own that
// accepts one local client: the writing end, created here and inheritable.
bool create_output_pipe(Handle& read_end, Handle& write_end) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\zorel-tool-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(serial++) + L"-" +
                              std::to_wstring(GetTickCount64());
    Handle server(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, nullptr));
    if (!server) {
      // Another pipe holds that name: take the next one.
      if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) continue;
      return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!client) return false;
    read_end = std::move(server);
    write_end = std::move(client);
    return true;
  }
  return false;
}


// The tools run here all ship in the system folder, and a bare name is
// looked up there first: the ordinary search would try the launcher's own
// folder and the working folder before it, where a file of that name must
// not stand in for the system's tool. Anything else is left to that search.
std::wstring system_tool(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return {};
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const std::wstring name = win32::widen(program);
  wchar_t found[MAX_PATH];
  const DWORD len = SearchPathW(folder, name.c_str(), L".exe", MAX_PATH, found, nullptr);
  if (len == 0 || len >= MAX_PATH) return {};
  return std::wstring(found, len);
}

}  // namespace

std::optional<std::string> run_command(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::optional<std::chrono::milliseconds> timeout) {
  const Deadline deadline = timeout ? Deadline(*timeout) : Deadline::never();
  // Milliseconds left before the time limit, for the waits below.
  auto left_ms = [&]() -> DWORD {
    const int ms = deadline.wait_ms();
    return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
  };

  Handle read_end, write_end;
  if (!create_output_pipe(read_end, write_end)) return std::nullopt;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_in) return std::nullopt;

  win32::InheritList inherited({null_in.h, write_end.h});
  if (!inherited.ok()) return std::nullopt;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.h;
  si.StartupInfo.hStdOutput = write_end.h;
  si.StartupInfo.hStdError = write_end.h;
  si.lpAttributeList = inherited.get();

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring command_line = win32::widen(windows_command_line(argv));
  const std::wstring application = system_tool(program);
  PROCESS_INFORMATION pi{};
  // Without an application name the system looks the tool up as a command
  // line would (with ".exe" added), in its own folders and on PATH. No
  // window: these tools would otherwise flash a console at the user.
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(),
                      nullptr, nullptr, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &si.StartupInfo, &pi))
    return std::nullopt;
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the child may hold the writing end now, so the end of its output
  // (and of everything it started that shares the pipe) is seen.
  write_end.reset();
  null_in.reset();

  Handle read_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool ok = static_cast<bool>(read_done);
  std::string output;
  char buf[8192];
  while (ok) {
    OVERLAPPED ov{};
    ov.hEvent = read_done.h;
    DWORD got = 0;
    if (!ReadFile(read_end.h, buf, sizeof buf, nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      if (GetLastError() != ERROR_BROKEN_PIPE) ok = false;
      break;
    }
    if (WaitForSingleObject(read_done.h, left_ms()) != WAIT_OBJECT_0) {
      // Time is up (or the wait itself failed): the read is called off and
      // its end awaited, since it writes into this frame.
      CancelIoEx(read_end.h, &ov);
      GetOverlappedResult(read_end.h, &ov, &got, TRUE);
      ok = false;
      break;
    }
    if (!GetOverlappedResult(read_end.h, &ov, &got, FALSE)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) ok = false;
      break;
    }
    output.append(buf, got);
  }
  // The output has ended; the tool itself may still be finishing.
  if (ok && WaitForSingleObject(process.h, left_ms()) != WAIT_OBJECT_0) ok = false;
  if (!ok) {
    TerminateProcess(process.h, 1);
    return std::nullopt;
  }
  return decode_tool_output(output);
}

}  // namespace zorel::platform

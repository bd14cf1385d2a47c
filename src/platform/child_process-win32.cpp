#include <algorithm>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/deadline.h"
#include "platform/paths.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

using win32::Handle;

class Win32Child final : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}

  int pid() const override { return static_cast<int>(pid_); }

  std::optional<int> poll() override {
    if (code_) return code_;
    if (WaitForSingleObject(process_.h, 0) == WAIT_OBJECT_0) {
      DWORD code = 1;
      if (GetExitCodeProcess(process_.h, &code)) code_ = static_cast<int>(code);
    }
    return code_;
  }

  // Ends this one process at once; what it started itself runs on.
  void terminate() override {
    // The only failure left once it is known to run is a process already on
    // its way out, which is the outcome wanted.
    if (!poll()) TerminateProcess(process_.h, 1);
  }
  void kill() override { terminate(); }

  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) override {
    if (code_) return code_;
    if (timeout) {
      // One wait for the whole limit; -1 (a limit too long for the clock)
      // is INFINITE.
      const DWORD limit = static_cast<DWORD>(Deadline(*timeout).wait_ms());
      if (WaitForSingleObject(process_.h, limit) == WAIT_FAILED)
        throw win32::last_error("WaitForSingleObject");
      return poll();
    }
    HANDLE handles[2] = {process_.h, win32::interrupt_event()};
    const DWORD count = handles[1] ? 2 : 1;
    const DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (r == WAIT_FAILED) throw win32::last_error("WaitForMultipleObjects");
    if (auto code = poll()) return code;
    throw Interrupted{};
  }

 private:
  Handle process_;
  DWORD pid_;
  std::optional<int> code_;
};

// The block Windows expects: "name=value" strings, each ended by a NUL, the
// whole ended by one more, sorted by name without regard to case.
std::wstring environment_block(const EnvBlock& env) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& [name, value] : env.entries())
    if (env_entry_valid(name, value)) entries.emplace_back(win32::widen(name), win32::widen(value));
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  // An empty block still needs its two ending NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// An inheritable copy of `h` for this one start, so that the original keeps
// its own setting and nothing else the launcher opens leaks into the child.
Handle inheritable_copy(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return Handle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return Handle();
  return Handle(copy);
}


}  // namespace

std::unique_ptr<ChildProcess> spawn(const SpawnOptions& options) {
  const std::string program = path_utf8(options.program);

  // Standard output and standard error: the log when one is given, else the
  // launcher's own. Standard input: the launcher's own, when it has one.
  Handle in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
  Handle out, err;
  if (options.output) {
    out = inheritable_copy(reinterpret_cast<HANDLE>(options.output->native()));
    if (!out) throw win32::last_error(program);
  } else {
    out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
  }
  HANDLE err_handle = options.output ? out.h : err.h;

  // Each handle once: the system refuses a list that names one twice.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in.h, out.h, err.h})
    if (h) inherited.push_back(h);

  win32::InheritList inherit_list(inherited);
  if (!inherit_list.ok()) throw win32::last_error(program, inherit_list.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = inherit_list.get() ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.h;
  si.StartupInfo.hStdOutput = out.h;
  si.StartupInfo.hStdError = err_handle;
  si.lpAttributeList = inherit_list.get();

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::wstring command_line = win32::widen(windows_command_line(argv));
  std::wstring env = environment_block(options.env);
  const std::wstring working_dir = options.working_dir.wstring();
  const std::wstring application = options.program.wstring();

  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (inherit_list.get()) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (options.no_window) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                      inherit_list.get() ? TRUE : FALSE, flags, env.data(),
                      working_dir.empty() ? nullptr : working_dir.c_str(), &si.StartupInfo, &pi))
    throw win32::last_error(program);
  CloseHandle(pi.hThread);
  return std::make_unique<Win32Child>(pi.hProcess, pi.dwProcessId);
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir) {
  std::vector<std::string> argv{path_utf8(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring command_line = win32::widen(windows_command_line(argv));
  const std::wstring application = program.wstring();
  const std::wstring dir = working_dir.wstring();

  // A plain start: no creation flags, no handles passed on, the launcher's
  // own environment (a null block), and nothing kept of the new process.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    throw win32::last_error(path_utf8(program));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace zorel::platform

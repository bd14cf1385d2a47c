#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/paths.h"

#include "platform/child_process.h"
#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/posix_internal.h"

namespace zorel::platform {
namespace {

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// A descriptor that becomes readable when the process ends (Linux 5.3+);
// -1 where the system has none, and the waits then poll.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid), pidfd_(open_pidfd(pid)) {}
  ~PosixChild() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  int pid() const override { return pid_; }

  std::optional<int> poll() override {
    if (code_) return code_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
      code_ = exit_code_of(status);
    } else if (r < 0 && errno == ECHILD) {
      // Someone else reaped it; it has ended all the same.
      code_ = 1;
    }
    return code_;
  }

  void terminate() override { signal(SIGTERM); }
  void kill() override { signal(SIGKILL); }

  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) override {
    const Deadline deadline = timeout ? Deadline(*timeout) : Deadline::never();
    const int ifd = timeout ? -1 : posix::interrupt_fd();
    for (;;) {
      if (auto code = poll()) return code;
      if (deadline.passed()) return std::nullopt;
      int wait_ms = deadline.wait_ms();
      if (pidfd_ < 0) wait_ms = wait_ms < 0 ? 50 : std::min(wait_ms, 50);
      pollfd fds[2] = {{pidfd_, POLLIN, 0}, {ifd, POLLIN, 0}};
      ::poll(fds, 2, wait_ms);
      if (ifd >= 0 && interrupt_pending()) {
        if (auto code = poll()) return code;
        throw Interrupted{};
      }
    }
  }

 private:
  void signal(int sig) {
    // Once reaped, the id may belong to someone else: never signal it.
    if (poll()) return;
    ::kill(pid_, sig);
  }

  pid_t pid_;
  int pidfd_;
  std::optional<int> code_;
};

}  // namespace

std::unique_ptr<ChildProcess> spawn(const SpawnOptions& options) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(options.program.string());
  // A step of the set-up that fails is reported as the start itself would
  // be: the child never runs half set up (its output lost, in the wrong
  // folder).
  const auto check = [&](int err) {
    if (err != 0) throw std::system_error(err, std::generic_category(), argv_storage[0]);
  };

  posix::SpawnFileActions actions;
  check(actions.error);
  if (options.output) {
    const int fd = static_cast<int>(options.output->native());
    check(posix_spawn_file_actions_adddup2(&actions.actions, fd, STDOUT_FILENO));
    check(posix_spawn_file_actions_adddup2(&actions.actions, fd, STDERR_FILENO));
  }
  if (!options.working_dir.empty())
    check(posix_spawn_file_actions_addchdir_np(&actions.actions, options.working_dir.c_str()));

  // The child starts with the default reaction to every signal the
  // launcher handles or ignores itself, and nothing blocked.
  posix::SpawnAttributes attr;
  check(attr.error);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  check(posix_spawnattr_setsigdefault(&attr.attributes, &defaults));
  check(posix_spawnattr_setsigmask(&attr.attributes, &empty));
  check(posix_spawnattr_setflags(&attr.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  for (const auto& [k, v] : options.env.entries())
    if (env_entry_valid(k, v)) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  check(::posix_spawn(&pid, argv_storage[0].c_str(), &actions.actions, &attr.attributes, argv.data(),
                      envp.data()));
  return std::make_unique<PosixChild>(pid);
}

namespace {

// Sends errno through the report pipe and ends the forked process. Only
// async-signal-safe calls: other threads may have held locks at the fork.
[[noreturn]] void report_and_exit(int fd, int err) {
  [[maybe_unused]] ssize_t n = ::write(fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

namespace posix {

int launch_detached(const DetachedStart& start) {
  // Everything the forked processes need is made here, before the fork.
  std::vector<std::string> argv_storage = start.argv;
  std::vector<char*> argv;
  for (auto& s : argv_storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* const dir = start.working_dir.empty() ? nullptr : start.working_dir.c_str();

  // The grandchild reports a failed step through this pipe; a successful
  // exec closes it (close-on-exec) without a word.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) {
    // A session of its own, so that the terminal or group of this launcher
    // does not take the new one down with it; the middle process ends at
    // once, and the grandchild, adopted by init, is never a zombie of ours.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(report[1], errno);
    if (grandchild != 0) ::_exit(0);
    // What the launcher handles or ignores for itself (SIGPIPE above all)
    // is not the program's business.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.discard_output) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
    }
    if (dir && ::chdir(dir) != 0) report_and_exit(report[1], errno);
    if (start.search_path)
      ::execvp(argv[0], argv.data());
    else
      ::execv(argv[0], argv.data());
    report_and_exit(report[1], errno);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return err;
  // A middle process that did not end by itself may have died before it
  // could fork: nothing is known to run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
  return 0;
}

}  // namespace posix

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir) {
  posix::DetachedStart start;
  start.argv.push_back(program.string());
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.working_dir = working_dir.string();
  if (const int err = posix::launch_detached(start))
    throw std::system_error(err, std::generic_category(), path_utf8(program));
}

}  // namespace zorel::platform

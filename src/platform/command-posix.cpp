/*
 * Starts a program with its output and errors joined in one pipe, and gathers what it writes until
 * end of file or the deadline. Start-up failures travel in err to a single check; later ones clear
 * ok, and the child is then killed, reaped and its output dropped.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/command.h"
#include "platform/deadline.h"
#include "platform/posix_internal.h"

extern char** environ;

namespace zorel::platform {

std::optional<std::string> run_command(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::optional<std::chrono::milliseconds> timeout) {
  int out[2];
  // Both ends close at exec, so the child keeps just the copies that adddup2 puts on its standard
  // output and error.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into storage, which must not grow or change from here until the spawn.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = 0;
  {
    // A tool whose set-up cannot be made is a tool that cannot be started.
    posix::SpawnFileActions actions;
    err = actions.error;
    if (err == 0)
      err = posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&actions.actions, out[1], STDOUT_FILENO);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&actions.actions, out[1], STDERR_FILENO);
    if (err == 0) err = ::posix_spawnp(&pid, program.c_str(), &actions.actions, nullptr, argv.data(), environ);
  }
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  const Deadline deadline = timeout ? Deadline(*timeout) : Deadline::never();
  std::string output;
  bool ok = true;
  for (;;) {
    // A poll that runs out of time returns 0 and comes back here, where the limit is noticed.
    if (deadline.passed()) {
      ok = false;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = ::poll(&p, 1, deadline.wait_ms());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Killed before it is reaped, while the pid still belongs to this child.
  if (!ok) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ok) return std::nullopt;
  return output;
}

}  // namespace zorel::platform

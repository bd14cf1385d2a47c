#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/posix_internal.h"

namespace zorel::platform {
namespace {

std::atomic<bool> g_pending{false};
int g_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  g_pending.store(true);
  // The pipe is never drained: once interrupted, every later wait returns
  // at once, as the supervision is then on its way out.
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

namespace posix {
int interrupt_fd() { return g_pipe[0]; }
}  // namespace posix

void install_interrupt_handler() {
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  // SIGTERM and SIGHUP (the terminal closing) count as Ctrl+C, so that a
  // console launcher never leaves its organism behind.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool interrupt_pending() { return g_pending.load(); }

void raise_interrupt() {
  if (g_pipe[0] >= 0) on_signal(0);
}

// A signal handler here never waits for the launcher: nothing ends the
// process behind its back once the signal is caught.
void interrupt_handled() {}

bool sleep_unless_interrupted(std::chrono::milliseconds pause) {
  if (interrupt_pending()) return true;
  const Deadline deadline(pause);
  if (g_pipe[0] < 0) {
    std::this_thread::sleep_for(deadline.left());
    return g_pending.load();
  }
  for (;;) {
    if (deadline.passed()) return g_pending.load();
    pollfd p{g_pipe[0], POLLIN, 0};
    const int r = ::poll(&p, 1, deadline.wait_ms());
    if (r > 0 || interrupt_pending()) return true;
  }
}

void sleep_for(std::chrono::milliseconds pause) {
  if (pause > pause.zero()) std::this_thread::sleep_for(pause);
}

}  // namespace zorel::platform

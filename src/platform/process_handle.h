// A running process held by a handle of the system's own, not by its bare
// id: an id is given to another program once its process has ended, a
// handle keeps naming the one process it was opened on. Waits block on the
// handle itself. Linux: a pidfd (pidfd_open), polled; Windows: a process
// handle, waited on.
#ifndef ZOREL_PLATFORM_PROCESS_HANDLE_H_
#define ZOREL_PLATFORM_PROCESS_HANDLE_H_

#include <chrono>
#include <memory>
#include <optional>

namespace zorel::platform {

/// When a process started, on the one clock the system keeps for that:
/// Linux, clock ticks since boot (field 22 of /proc/<pid>/stat); Windows,
/// the creation time in 100 ns steps since 1601. Two readings of one
/// process agree; a later process given the same id reads otherwise. No
/// wall-clock step and no file time enters it.
using StartStamp = unsigned long long;

enum class StopSignal { terminate = 15, kill = 9 };

class ProcessHandle {
 public:
  /// The process `pid` while it runs; nothing for ids of 0 or less, when no
  /// such process runs (Linux: one that has ended and waits for its parent
  /// to collect it counts as ended) or when the system refuses a handle.
  static std::unique_ptr<ProcessHandle> open(int pid);

  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  int pid() const { return pid_; }
  /// Read when the handle was opened, while the process ran.
  StartStamp start() const { return start_; }
  /// How long ago the process started, on the clock of start().
  std::chrono::milliseconds age() const;

  /// Whether the process has ended (a zombie has).
  bool ended() const;
  /// Blocks until the process ends or `limit` passes; true once it ended.
  bool wait(std::chrono::milliseconds limit) const;
  /// Sends the signal to this process and no other; false when it could
  /// not be sent. Windows ends the process at once (not its tree), with
  /// the signal's number as its exit code.
  bool signal(StopSignal signal) const;

 private:
  ProcessHandle(int pid, long long native, StartStamp start) : pid_(pid), native_(native), start_(start) {}

  int pid_;
  long long native_;  // the pidfd, or the HANDLE's value
  StartStamp start_;
};

/// Force-stops the held process. Windows: taskkill, the process with its
/// tree, forced (10 s at most), while the handle keeps its id from being
/// given away; when taskkill cannot run or leaves the process running
/// (Wine's rejects /T), the process is ended through the handle. Elsewhere:
/// the terminate signal, and the kill signal only when that could not be
/// sent, so the process gets the chance to end cleanly. Failures are
/// ignored.
void stop_process_tree(const ProcessHandle& process);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_PROCESS_HANDLE_H_

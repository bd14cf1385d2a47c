// Attaching to an organism that was already running.
#ifndef ZOREL_PROCESS_EXISTING_PROC_H_
#define ZOREL_PROCESS_EXISTING_PROC_H_

#include <memory>
#include <optional>

#include "platform/process_handle.h"

#include "process/supervised_process.h"

namespace zorel {

/// A supervised process made of what the launcher can still observe of an
/// organism it did not start: the engine from the pid file (when that
/// process lived), held by a handle, and whether the organism answers on its
/// port. Every end it reports is 0; it never learns the real exit code.
class ExistingProc final : public SupervisedProcess {
 public:
  /// The process `existing_pid` is held from here on; when it has already
  /// ended, the adapter counts it as ended.
  ExistingProc(std::optional<int> existing_pid, long long port);
  ExistingProc(std::unique_ptr<platform::ProcessHandle> engine, long long port);

  std::optional<int> pid() const override { return pid_; }
  long long port() const { return port_; }

  /// 0 once stopped through this adapter; else, with a pid, whether that
  /// process runs (a zombie has ended), and without one, whether the
  /// organism answers within 0.5 s.
  std::optional<int> poll() override;
  /// The best-effort stop, run in full; the adapter counts as ended from
  /// here on.
  void terminate() override;
  /// Exactly terminate: a second full best-effort stop.
  void kill() override;
  /// Until an end is seen or `timeout` (5 s when none) passes, and then
  /// kills: with a pid, a wait on its handle; without one, a probe every
  /// 0.2 s. Always 0: it never reports a time-out.
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

 private:
  const std::optional<int> pid_;
  const std::unique_ptr<platform::ProcessHandle> engine_;
  bool _dead = false;
  const long long port_;
};

}  // namespace zorel

#endif  // ZOREL_PROCESS_EXISTING_PROC_H_

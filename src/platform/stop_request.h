// A stop of the profile's organism asked from outside the launcher that
// supervises it (`ZOREL --stop`), and how that launcher hears of it.
//
// The identity folder holds a small notice file. Every launcher that
// supervises the organism keeps it open with a shared hold and watches its
// content; a stop request changes the content, then waits for the file's
// exclusive hold, which it gets once every such launcher has ended. The
// system lets go of a hold when its process ends in any way, so a launcher
// that crashed never keeps a stop waiting, and a notice never outlives the
// launchers it was meant for: each compares with what it read itself.
#ifndef ZOREL_PLATFORM_STOP_REQUEST_H_
#define ZOREL_PLATFORM_STOP_REQUEST_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorel::platform {

/// One launcher's ear on the notice file.
class StopListener {
 public:
  /// Opens `path` (created when missing) with a shared hold and notes what
  /// it holds. Never fails: without the file the listener hears nothing,
  /// without the hold (a stop already waiting for it) it is not waited for.
  explicit StopListener(const std::filesystem::path& path);
  ~StopListener();
  StopListener(const StopListener&) = delete;
  StopListener& operator=(const StopListener&) = delete;

  /// Whether the notice changed since this listener was made.
  bool asked() const;

 private:
  std::string read() const;
  std::intptr_t handle_ = -1;
  std::string seen_;
};

/// From now on, until the launcher ends, a stop request on `path` counts as
/// an interrupt (interrupt.h), heard within a fifth of a second by a wait
/// (a status window acts on it at its next look at the organism). Sets up
/// the interrupt handler. Once per process; later calls do nothing.
void listen_for_stop_request(const std::filesystem::path& path);

enum class StopListeners {
  none,    // nobody listened: the file is missing or nobody holds it
  ended,   // told, and every listener has ended
  remain,  // told, but a listener still ran when the wait was over
};

/// Tells every launcher listening on `path` and waits up to `timeout` for
/// all of them to end. Writes only when someone listens. Never fails.
StopListeners request_stop(const std::filesystem::path& path, std::chrono::milliseconds timeout);

/// The notice that follows `current`: a counter of twenty digits one
/// higher (zero when `current` is no such counter), so every request reads
/// differently from the one before and the file keeps one length.
std::string next_stop_notice(std::string_view current);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_STOP_REQUEST_H_

// A point in time a wait must not pass.
#ifndef ZOREL_PLATFORM_DEADLINE_H_
#define ZOREL_PLATFORM_DEADLINE_H_

#include <algorithm>
#include <chrono>
#include <ratio>

namespace zorel::platform {

using Clock = std::chrono::steady_clock;

/// Set from a time limit when a wait begins; every later question (is time
/// up, how long is left, how long may one poll() block) is answered from the
/// same point, so a loop that wakes up early never stretches its limit.
class Deadline {
 public:
  /// A wait without a limit.
  static Deadline never() { return Deadline(Clock::time_point::max()); }

  /// `limit` from now. A limit of zero, a negative one or NaN has passed
  /// already; one too long for the clock never passes.
  template <class Rep, class Period>
  explicit Deadline(std::chrono::duration<Rep, Period> limit) : at_(from_now(limit)) {}

  bool passed() const { return Clock::now() >= at_; }
  bool unlimited() const { return at_ == Clock::time_point::max(); }

  /// Time left, never negative.
  Clock::duration left() const {
    if (unlimited()) return Clock::duration::max();
    return std::max(at_ - Clock::now(), Clock::duration::zero());
  }

  /// A timeout for poll() and the like: -1 without a limit, else the
  /// milliseconds left rounded up (0 once passed) and capped at about
  /// twelve days, so that it fits in an int everywhere.
  int wait_ms() const {
    if (unlimited()) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left()).count();
    return static_cast<int>(std::min<long long>(ms, kMaxWaitMs));
  }

 private:
  static constexpr long long kMaxWaitMs = 1LL << 30;

  explicit Deadline(Clock::time_point at) : at_(at) {}

  template <class Rep, class Period>
  static Clock::time_point from_now(std::chrono::duration<Rep, Period> limit) {
    const auto now = Clock::now();
    // Worked out in floating seconds, so that neither a huge integral limit
    // nor a NaN can overflow the clock's own representation; anything near
    // the clock's end (centuries away) counts as no limit at all.
    const std::chrono::duration<double> seconds = limit;
    if (!(seconds.count() > 0)) return now;
    const std::chrono::duration<double> room = Clock::time_point::max() - now;
    if (seconds >= room / 2) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(seconds);
  }

  Clock::time_point at_;
};

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_DEADLINE_H_

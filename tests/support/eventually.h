// Waiting for a condition with a deadline, never with a bare sleep: the one
// wait every test uses, whether it waits for a file, a port, a process or a
// window.
#ifndef ZOREL_TESTS_SUPPORT_EVENTUALLY_H_
#define ZOREL_TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <functional>
#include <thread>

#include "platform/deadline.h"

namespace zorel::test_support {

/// Asks `condition` until it holds (true) or `limit` has passed (false),
/// resting `step` between two questions. It is asked at least once, so a
/// condition that holds already is never reported as timed out.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::microseconds step = std::chrono::milliseconds(20)) {
  const platform::Deadline deadline(limit);
  while (!condition()) {
    if (deadline.passed()) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_EVENTUALLY_H_

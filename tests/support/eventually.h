// Waiting for a condition with a deadline, never with a bare sleep.
#ifndef ZOREL_TESTS_SUPPORT_EVENTUALLY_H_
#define ZOREL_TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <functional>
#include <thread>

namespace zorel::test_support {

/// Polls `condition` until it holds (true) or `seconds` pass (false).
inline bool eventually(const std::function<bool()>& condition, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_EVENTUALLY_H_

// The fatal report's wait at its prompt, against the Windows console.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

using Clock = std::chrono::steady_clock;

class Win32PromptTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Other tests in this process must not see our interrupt.
    if (HANDLE e = win32::interrupt_event()) ResetEvent(e);
  }
};

// Ctrl+C typed while the prompt waits for its line: the console ends the
// read with nothing, and its handler thread notes the interrupt, in either
// order. The wait and the pause after it together end at once.
TEST_F(Win32PromptTest, CtrlCAtThePromptEndsTheWaitAtOnce) {
  // As in the interrupt test: only on a console of our own (under Wine
  // through a pseudo-terminal), never into a shared one.
  DWORD processes[4];
  if (GetConsoleProcessList(processes, 4) != 1) GTEST_SKIP() << "no console of our own";
  install_interrupt_handler();
  ASSERT_FALSE(interrupt_pending());
  std::thread typist([] {
    Sleep(300);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  const auto start = Clock::now();
  if (wait_stdin_line() == StdinWait::end) sleep_unless_interrupted(std::chrono::seconds(8));
  typist.join();
  EXPECT_TRUE(interrupt_pending());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// An interrupt that came before the prompt (Ctrl+C during a failed launch)
// ends the wait before anything is read.
TEST_F(Win32PromptTest, InterruptNotedBeforeThePromptEndsItAtOnce) {
  install_interrupt_handler();
  ASSERT_NE(win32::interrupt_event(), nullptr);
  SetEvent(win32::interrupt_event());
  EXPECT_EQ(wait_stdin_line(), StdinWait::interrupted);
}

}  // namespace
}  // namespace zorel::platform

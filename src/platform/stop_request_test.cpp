#include "platform/stop_request.h"

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::StopListener;
using platform::StopListeners;

TEST(NextStopNoticeTest, CountsUpAndStartsAgainFromAnythingElse) {
  struct Case {
    const char* current;
    const char* next;
  } cases[] = {
      {"", "00000000000000000000\n"},
      {"00000000000000000000\n", "00000000000000000001\n"},
      {"00000000000000000099\n", "00000000000000000100\n"},
      // Not a counter of twenty digits.
      {"123\n", "00000000000000000000\n"},
      {"0000000000000000000x\n", "00000000000000000000\n"},
      // Past what the counter can hold, and at its end.
      {"99999999999999999999\n", "00000000000000000000\n"},
      {"18446744073709551615\n", "00000000000000000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(platform::next_stop_notice(c.current), c.next);
  }
}

class StopRequestTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  const fs::path path_ = dir_.path() / "zorel.stop";
};

// Without listeners a request writes nothing, not even the file.
TEST_F(StopRequestTest, NobodyListeningWritesNothing) {
  EXPECT_EQ(platform::request_stop(path_, 1s), StopListeners::none);
  EXPECT_FALSE(fs::exists(path_));
  { StopListener gone(path_); }
  const auto before = platform::try_read_file(path_);
  EXPECT_EQ(platform::request_stop(path_, 1s), StopListeners::none);
  EXPECT_EQ(platform::try_read_file(path_), before);
}

// Every listener hears the request, a listener made afterwards does not,
// and the request waits for the listeners to go.
TEST_F(StopRequestTest, EveryListenerHearsAndIsWaitedFor) {
  std::optional<StopListener> hidden_panel(std::in_place, path_), recovered_panel(std::in_place, path_);
  EXPECT_FALSE(hidden_panel->asked());
  EXPECT_EQ(platform::request_stop(path_, 300ms), StopListeners::remain);
  EXPECT_TRUE(hidden_panel->asked());
  EXPECT_TRUE(recovered_panel->asked());
  StopListener later(path_);
  EXPECT_FALSE(later.asked()) << "a notice outlived the request";

  recovered_panel.reset();
  std::thread ends([&] {
    std::this_thread::sleep_for(300ms);
    hidden_panel.reset();
  });
  // `later` still listens: the wait runs out.
  EXPECT_EQ(platform::request_stop(path_, 1s), StopListeners::remain);
  ends.join();
  EXPECT_TRUE(later.asked());
}

TEST_F(StopRequestTest, RequestEndsOnceTheLastListenerHasGone) {
  std::optional<StopListener> listener(std::in_place, path_);
  std::thread ends([&] {
    while (!listener->asked()) std::this_thread::sleep_for(20ms);
    listener.reset();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::request_stop(path_, 10s), StopListeners::ended);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ends.join();
}

}  // namespace
}  // namespace zorel

// The one wait the tests share: a test that waits for the wrong thing must
// fail, in time, and a condition that holds must never be reported as late.
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorel {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

TEST(Eventually, AnswersWhetherTheConditionCameTrueInTime) {
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* name;
    int holds_at;  // the question that first gets a yes; 0: none does
    std::chrono::milliseconds limit;
    bool result;
    int questions_at_least, questions_at_most;
    std::chrono::milliseconds took_at_least, took_at_most;
  } cases[] = {
      {"true already, with no time at all", 1, 0ms, true, 1, 1, 0ms, 1s},
      {"true at the third look", 3, 10s, true, 3, 3, 0ms, 5s},
      {"never true: asked again and again, then no", 0, 200ms, false, 3, 1000, 200ms, 5s},
      {"never true, with no time at all: asked once", 0, 0ms, false, 1, 1, 0ms, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int questions = 0;
    const auto start = Clock::now();
    EXPECT_EQ(eventually([&] { return ++questions == c.holds_at; }, c.limit, 20ms), c.result);
    const auto took = Clock::now() - start;
    EXPECT_GE(questions, c.questions_at_least);
    EXPECT_LE(questions, c.questions_at_most);
    EXPECT_GE(took, c.took_at_least);
    EXPECT_LE(took, c.took_at_most);
  }
}

}  // namespace
}  // namespace zorel

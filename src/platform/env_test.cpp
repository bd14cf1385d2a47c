/*
 * Tests the case-blind name rules twice: on EnvBlock values built in memory, and on the real
 * process environment through set_env, get_env, unset_env and current_env. The process tests use
 * names of their own, since what they set is visible to the whole process.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace zorel {
namespace {

TEST(EnvBlockTest, SetReplacesTwinsAndKeepsUntouchedOnes) {
  EnvBlock env(std::vector<EnvBlock::Entry>{{"http_proxy", "a"}, {"HTTP_PROXY", "b"}, {"Path", "/bin"}, {"x", "1"}});
  env.set("PATH", "/usr/bin");
  // The first entry keeps its place under the new spelling; no duplicate.
  ASSERT_EQ(env.entries().size(), 4u);
  EXPECT_EQ(env.entries()[2], (EnvBlock::Entry{"PATH", "/usr/bin"}));
  // Twins nobody touched pass through as they are.
  EXPECT_EQ(env.entries()[0].second, "a");
  EXPECT_EQ(env.entries()[1].second, "b");
  EXPECT_EQ(env.get("HTTP_PROXY"), "b");  // exact spelling wins
  EXPECT_EQ(env.get("Http_Proxy"), "a");  // else the first twin
  // Neither proxy entry has this spelling; the first is renamed and the second dropped, so four
  // entries become three.
  env.set("Http_Proxy", "c");
  ASSERT_EQ(env.entries().size(), 3u);
  EXPECT_EQ(env.get("http_proxy"), "c");
  env.erase("path");
  EXPECT_FALSE(env.contains("PATH"));
  EXPECT_TRUE(env.contains("X"));
}

TEST(EnvBlockTest, EmptyValueCountsAsPresent) {
  EnvBlock env(std::vector<EnvBlock::Entry>{{"ZOREL_BIND", ""}});
  EXPECT_TRUE(env.contains("zorel_bind"));
  EXPECT_EQ(env.get("ZOREL_BIND"), "");
}

TEST(ProcessEnvTest, SetReplacesDifferentlyCasedTwin) {
  ASSERT_TRUE(platform::set_env("zorel_env_test_twin", "low"));
  ASSERT_TRUE(platform::set_env("ZOREL_ENV_TEST_TWIN", "up"));
  EXPECT_EQ(platform::get_env("Zorel_Env_Test_Twin"), "up");
  int seen = 0;
  // The snapshot needs a name: entries() returns a reference into it, which must outlive the loop.
  const EnvBlock snapshot = platform::current_env();
  for (const auto& [k, v] : snapshot.entries())
    if (text::env_name_equal(k, "ZOREL_ENV_TEST_TWIN")) ++seen;
  EXPECT_EQ(seen, 1);
  // Removes the variable through another spelling than the one stored, which also cleans up for
  // later tests.
  platform::unset_env("zorel_env_test_twin");
  EXPECT_FALSE(platform::get_env("ZOREL_ENV_TEST_TWIN"));
}

TEST(ProcessEnvTest, EntriesTheEnvironmentCannotHoldAreRefused) {
  EXPECT_FALSE(platform::set_env("", "x"));
  EXPECT_FALSE(platform::set_env("A=B", "x"));
  // The explicit length 3 keeps the NUL inside the string; from the bare literal it would end
  // after "a" and be accepted.
  EXPECT_FALSE(platform::set_env("ZOREL_ENV_TEST_NUL", std::string("a\0b", 3)));
  EXPECT_FALSE(platform::get_env("ZOREL_ENV_TEST_NUL"));
}

}  // namespace
}  // namespace zorel

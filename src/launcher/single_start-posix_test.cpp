// Whether the organism recorded in the pid file is still getting ready, on
// real processes.
#include "launcher/single_start.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file.h"
#include "process/pid_file.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(OrganismStartingTest, OnlyTheRecordedRunningProcessWithinItsStartWindow) {
  test_support::TempDir tmp;
  const fs::path pid_file = tmp.path() / "zorel.pid";
  EXPECT_EQ(starting_organism(pid_file), nullptr);  // no file

  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec sleep 30"};
  options.working_dir = tmp.path();
  options.env = platform::current_env();
  auto child = platform::spawn(options);
  write_pid_file(pid_file, child->pid());

  const auto starting = starting_organism(pid_file);
  ASSERT_NE(starting, nullptr);
  EXPECT_EQ(starting->pid(), child->pid());
  // Started longer ago than the window: it had its chance to answer.
  EXPECT_EQ(starting_organism(pid_file, seconds(0)), nullptr);
  // The wall clock and the file's time play no part.
  fs::last_write_time(pid_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_NE(starting_organism(pid_file), nullptr);

  // Ended but not yet collected by its parent (this test): ended.
  child->kill();
  EXPECT_TRUE(starting->wait(seconds(5)));
  EXPECT_EQ(starting_organism(pid_file), nullptr);
  child->wait(seconds(5));
}

}  // namespace
}  // namespace zorel

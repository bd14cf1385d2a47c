// Whether the organism recorded in the pid file is still getting ready, on
// real processes.
#include "launcher/single_start.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(OrganismStartingTest, OnlyALiveRecordedProcessWithinItsStartWindow) {
  test_support::TempDir tmp;
  const fs::path pid_file = tmp.path() / "zorel.pid";
  EXPECT_FALSE(organism_starting(pid_file));  // no file

  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec sleep 30"};
  options.working_dir = tmp.path();
  options.env = platform::current_env();
  auto child = platform::spawn(options);
  platform::write_file(pid_file, std::to_string(child->pid()) + "\n");

  EXPECT_TRUE(organism_starting(pid_file));
  // Started longer ago than the window: it had its chance to answer.
  EXPECT_FALSE(organism_starting(pid_file, seconds(0)));
  // The id came to this process after the file was written.
  fs::last_write_time(pid_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_FALSE(organism_starting(pid_file));

  platform::write_file(pid_file, std::to_string(child->pid()) + "\n");
  child->kill();
  child->wait(std::chrono::seconds(5));
  EXPECT_FALSE(organism_starting(pid_file));
}

}  // namespace
}  // namespace zorel

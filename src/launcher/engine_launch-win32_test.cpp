// Keeping earlier logs against Windows' own rules for open files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/engine_launch.h"
#include "platform/file.h"
#include "platform/win32_internal.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

TEST(KeptLogsWin32Test, LogHeldWithoutSharingItsDeletionIsEmptiedAsBefore) {
  test_support::TempDir dir;
  const fs::path log = dir.path() / "zorel.log";
  const fs::path kept1 = dir.path() / "zorel.1.log", kept2 = dir.path() / "zorel.2.log";
  platform::write_file(log, "ultimo");
  platform::write_file(kept1, "anterior");

  // Another program reading the log as most do: it lets others read and
  // write, but not move or delete the file while it is open.
  const HANDLE reader = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  keep_earlier_logs(log);
  // Nothing has moved, and the start can empty the log as it always did.
  EXPECT_EQ(platform::read_file(kept1), "anterior");
  EXPECT_FALSE(fs::exists(kept2));
  EXPECT_FALSE(fs::exists(log.string() + ".tmp"));
  EXPECT_EQ(platform::read_file(log), "ultimo");
  platform::OutputFile(log).write("nuevo");
  EXPECT_EQ(platform::read_file(log), "nuevo");
  CloseHandle(reader);

  // Once the other program has let go, the next start keeps it.
  keep_earlier_logs(log);
  EXPECT_EQ(platform::read_file(kept1), "nuevo");
  EXPECT_EQ(platform::read_file(kept2), "anterior");
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace zorel

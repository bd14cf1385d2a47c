#include "process/pid_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

using test_support::TempDir;

// The file's text

struct PidCase {
  const char* name;
  std::string bytes;
  std::optional<int> pid;
};

TEST(ParsePidTextTest, Table) {
  const PidCase cases[] = {
      {"id and line end", "4321\n", 4321},
      {"id and CR LF", "4321\r\n", 4321},
      {"bare id", "7", 7},
      {"leading blanks and a second token", "  \t 4321 5678\n", 4321},
      {"second token on its own line", "4321\r\n99\r\n", 4321},
      {"plus sign", "+42", 42},
      {"non-ascii between digit groups", "12\xC3\xA9" "34\n", 1234},
      {"non-ascii around", "\xEF\xBB\xBF" "42\xE2\x82\xAC", 42},
      {"zero", "0\n", nullopt},
      {"negative", "-5\n", nullopt},
      {"letters after digits", "12ab\n", nullopt},
      {"letters first", "abc 42\n", nullopt},
      {"empty", "", nullopt},
      {"only blanks", " \r\n\t", nullopt},
      {"only non-ascii", "\xC3\xA9\xC3\xA9", nullopt},
      {"decimal point", "42.0", nullopt},
      {"two signs", "+-42", nullopt},
      // No process has such an id; it must not wrap round to a small one
      // (2^32 + 1 would become 1).
      {"beyond any id", "4294967297", nullopt},
  };
  for (const PidCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_pid_text(c.bytes), c.pid);
  }
}

// The same awkward numbers every reader of decimal text meets, as the only
// content of a pid file: bytes outside ASCII are dropped before the id is
// read, so a digit of another script leaves nothing.
TEST(ParsePidTextTest, AwkwardNumbers) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"+5", 5},         {"-0", nullopt},  {" 7", 7},          {"7 ", 7},
      {"007", 7},        {"", nullopt},    {"99999999999999999999", nullopt},
      {"\u0663", nullopt},  // Arabic-Indic three
      {"1e3", nullopt},  {"0x10", nullopt}, {"2147483647", 2147483647}, {"2147483648", nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_pid_text(text), expected);
  }
}

TEST(ReadPidTest, ReadsTheFileAndGivesNothingWhenItCannot) {
  TempDir tmp;
  const fs::path pid_file = tmp.path() / "zorel.pid";
  EXPECT_EQ(_read_pid(pid_file), nullopt);
  platform::write_file(pid_file, "  4321\r\n");
  EXPECT_EQ(_read_pid(pid_file), 4321);
  platform::write_file(pid_file, "-4321\r\n");
  EXPECT_EQ(_read_pid(pid_file), nullopt);
  // A folder in its place is unreadable, not a failure.
  EXPECT_EQ(_read_pid(tmp.path()), nullopt);
}

// What one launcher writes, the next one reads, and only the writer's own
// id removes it.
TEST(PidFileTest, WrittenIdIsReadBackAndRemovedOnlyByItsOwner) {
  TempDir tmp;
  const fs::path pid_file = tmp.path() / "zorel.pid";
  // A longer earlier content is replaced, not overwritten in part.
  platform::write_file(pid_file, "123456789 viejo\n");
  write_pid_file(pid_file, 4321);
  EXPECT_EQ(platform::read_file(pid_file), std::string("4321") + platform::kLineEnd);
  EXPECT_EQ(_read_pid(pid_file), 4321);

  remove_pid_file_if_ours(pid_file, 432);
  remove_pid_file_if_ours(pid_file, 43210);
  EXPECT_TRUE(fs::exists(pid_file)) << "another launcher's id removed the file";
  remove_pid_file_if_ours(pid_file, 4321);
  EXPECT_FALSE(fs::exists(pid_file));
  // Nothing left to remove is no failure.
  EXPECT_NO_THROW(remove_pid_file_if_ours(pid_file, 4321));
}

}  // namespace
}  // namespace zorel

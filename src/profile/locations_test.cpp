/*
 * Checks the identity key, the strict record reader and the path lookups, with real files in
 * temporary folders. The key and reader tests are mostly tables, while the lookup tests share a
 * fixture that points USERPROFILE and LOCALAPPDATA at folders of its own. A record written there
 * passes through read_json_object_strict and identity_key and comes out as the last component of
 * organism_state_dir. The environment and the working folder belong to the whole process, so a
 * test that changes them holds a guard object meanwhile.
 */
#include "profile/locations.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/system.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test_support::TempDir;

using test_support::EnvGuard;

// Remembers the working folder when built and returns to it when destroyed. The folder is shared
// by the whole process, so a test that left it changed would alter how later tests resolve
// relative paths.
class CwdGuard {
 public:
  CwdGuard() : saved_(fs::current_path()) {}
  ~CwdGuard() {
    // The overload with an error code does not throw when the old folder is gone; an exception
    // leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::current_path(saved_, ec);
  }

 private:
  fs::path saved_;
};

// ---------------------------------------------------------------------------
// identity_key

struct KeyCase {
  // Goes into the trace, so a failing row can be told from its neighbours.
  const char* name;
  Json record;
  std::string key;
};

// Each character that may not stay becomes one "_", and only then are the ends trimmed. So "..\x"
// turns into "___x" and ends as "x", while "C:\Windows" keeps both inner marks as "C__Windows".
TEST(IdentityKeyTest, Table) {
  const KeyCase cases[] = {
      {"generated uuid", {{"installation_id", "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"}},
       "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"},
      {"blank and dot", {{"installation_id", "Mi PC.01"}}, "Mi_PC_01"},
      {"unicode letters", {{"installation_id", "Ñandú-7"}}, "Ñandú-7"},
      {"other scripts and numerals", {{"installation_id", "中文٣²"}}, "中文٣²"},
      {"windows parent", {{"installation_id", "..\\x"}}, "x"},
      {"posix parent", {{"installation_id", "../x"}}, "x"},
      {"only underscores", {{"installation_id", "__"}}, "local"},
      {"only dots", {{"installation_id", "..."}}, "local"},
      {"text zero is a value", {{"installation_id", "0"}}, "0"},
      {"empty installation id", {{"installation_id", ""}, {"organism_id", "ZOREL_GHJK23456789"}},
       "ZOREL_GHJK23456789"},
      {"no members", Json::object(), "local"},
      {"other members only", {{"nombre", "Animalito"}}, "local"},
      {"only organism id", {{"organism_id", "ZOREL_GHJK23456789"}}, "ZOREL_GHJK23456789"},
      {"both empty", {{"installation_id", ""}, {"organism_id", ""}}, "local"},
      // The id is chosen before it is cleaned: one that cleans to nothing
      // gives "local", not the organism id.
      {"chosen id cleans to nothing", {{"installation_id", "..."}, {"organism_id", "ORG"}}, "local"},
      {"blank id is not empty", {{"installation_id", "   "}, {"organism_id", "ORG"}}, "local"},
      {"inner blanks kept apart", {{"installation_id", "Mi  PC"}}, "Mi__PC"},
      {"outer blanks", {{"installation_id", " ab "}}, "ab"},
      {"tab and no-break space", {{"installation_id", "a\tb\u00a0c"}}, "a_b_c"},
      // One "_" per character, not per byte of its encoding.
      {"emoji inside", {{"installation_id", "a🦊b"}}, "a_b"},
      {"emoji at the end", {{"installation_id", "Zorel🦊"}}, "Zorel"},
      {"drive and colon", {{"installation_id", "C:\\Windows"}}, "C__Windows"},
      {"invalid utf-8 byte", {{"installation_id", std::string("a\xff" "b")}}, "a_b"},
      {"number", {{"installation_id", 12345}}, "12345"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identity_key(c.record), c.key);
  }
}

// Null, false, zero, empty text and empty containers all count as no id. The number 0 is therefore
// passed over, although the text "0" in the table above is kept.
TEST(IdentityKeyTest, EmptyJsonValuesFallToOrganismId) {
  const Json empties[] = {nullptr, false, 0, 0.0, "", Json::array(), Json::object()};
  for (const Json& empty : empties) {
    SCOPED_TRACE(empty.dump());
    const Json record = {{"installation_id", empty}, {"organism_id", "ZOREL_GHJK23456789"}};
    EXPECT_EQ(identity_key(record), "ZOREL_GHJK23456789");
    // With no second member to turn to, the search ends with its starting value, "local".
    const Json alone = {{"installation_id", empty}};
    EXPECT_EQ(identity_key(alone), "local");
  }
  // Non-empty values of the same kinds are the installation's own.
  const Json values[] = {true, 7, Json::array({1}), Json::object({{"a", 1}})};
  // Values that are not text are dumped as JSON and then cleaned: [1] becomes "_1_" and ends as
  // "1", and {"a":1} ends as "a__1". The check asks only that the organism id was not used
  // instead.
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump());
    const Json record = {{"installation_id", value}, {"organism_id", "ZOREL_GHJK23456789"}};
    EXPECT_NE(identity_key(record), "ZOREL_GHJK23456789");
  }
}

// Whatever the id holds, the key must stay a single, non-empty path component. "CON.txt" gives
// "CON_txt", the number 3.25 gives "3_25", and an id of nothing but emoji is trimmed away and
// gives "local".
TEST(IdentityKeyTest, KeyIsAlwaysOneHarmlessFolderName) {
  const Json ids[] = {
      "..",          "/",          "\\\\server\\share\\x", "/etc/passwd", "a:b",     "CON.txt",
      "x/../../y",   ".hidden",    "C:",                   "a.b.c",       "\x7f\x01", "🦊🦊",
      std::string("\xc0\xaf..\xed\xa0\x80"),                 3.25,          -1,        true,
      Json::array({"a/b", ".."}), Json::object({{"k", "v:w"}}),
  };
  for (const Json& id : ids) {
    // One id holds ill-formed UTF-8, on which a plain dump() throws; the replace handler lets the
    // trace be built.
    SCOPED_TRACE(id.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    // Either member can supply the name, so both must go through the same cleaning.
    for (const char* member : {"installation_id", "organism_id"}) {
      const std::string key = identity_key(Json{{member, id}});
      EXPECT_FALSE(key.empty());
      EXPECT_EQ(key.find_first_of("/\\.:"), std::string::npos) << key;
      EXPECT_NE(key.front(), '_') << key;
      EXPECT_NE(key.back(), '_') << key;
    }
  }
}

// ---------------------------------------------------------------------------
// read_json_object_strict

struct StrictCase {
  const char* name;
  std::string bytes;
  // False means that the file is there but must count as having no record.
  bool readable;
};

// The refused rows fail on encoding, on syntax, on the top-level type or on depth, and each must
// give nothing rather than throw. For depth, 500 arrays inside the outer object make 501 levels,
// under the limit of 512; 2000 arrays go well past it.
TEST(ReadJsonObjectStrictTest, Table) {
  const StrictCase cases[] = {
      {"object", R"({"installation_id": "abc"})", true},
      {"object with line ends", "\r\n{\"installation_id\": \"abc\"}\r\n", true},
      {"non-ascii text", "{\"nombre\": \"Ñandú\"}", true},
      {"empty object", "{}", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"installation_id\": \"abc\"}", false},
      {"invalid utf-8 in a value", "{\"installation_id\": \"ab\xff\"}", false},
      {"overlong encoding", "{\"installation_id\": \"\xC0\xAF\"}", false},
      {"encoded surrogate", "{\"installation_id\": \"\xED\xA0\x80\"}", false},
      {"top-level array", R"([{"installation_id": "abc"}])", false},
      {"top-level text", R"("abc")", false},
      {"top-level number", "42", false},
      {"top-level null", "null", false},
      {"trailing garbage", R"({"installation_id": "abc"} x)", false},
      {"cut short", R"({"installation_id": "ab)", false},
      {"empty file", "", false},
      // The parser refuses an unpaired surrogate's escape, and these
      // records are not mended: the file counts as damaged.
      {"lone surrogate escape", R"({"installation_id": "ab\ud800"})", false},
      // Nesting far deeper than any record holds counts as damage.
      {"nested within the limit", R"({"installation_id": "abc", "x": )" + std::string(500, '[') +
                                      std::string(500, ']') + "}",
       true},
      {"deep nesting", R"({"installation_id": "abc", "x": )" + std::string(2000, '[') +
                           std::string(2000, ']') + "}",
       false},
  };
  TempDir tmp;
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = tmp.path() / "record.json";
    platform::write_file(file, c.bytes);
    const auto record = read_json_object_strict(file);
    // A mismatch here ends the test, so the rows after it are not tried.
    ASSERT_EQ(record.has_value(), c.readable);
    if (record) {
      EXPECT_TRUE(record->is_object());
      // The expected value is an ordinary parse of the same bytes, so an accepted record must
      // arrive with its content unchanged.
      EXPECT_EQ(*record, Json::parse(c.bytes));
    }
  }
}

// Neither case may throw: organism_state_dir reads the record without checking that it exists, and
// takes an empty object when it gets nothing.
TEST(ReadJsonObjectStrictTest, MissingOrFolderIsNothing) {
  TempDir tmp;
  EXPECT_FALSE(read_json_object_strict(tmp.path() / "missing.json"));
  EXPECT_FALSE(read_json_object_strict(tmp.path()));
}

// ---------------------------------------------------------------------------
// The path lookups

class LocationsTest : public ::testing::Test {
 protected:
  // Runs once the members below are built, so the paths are known and env_ exists before the
  // variables change. The .zorel folder is deliberately absent until a test writes a record.
  LocationsTest() {
    fs::create_directories(profile_);
    fs::create_directories(local_);
    platform::set_env("USERPROFILE", profile_.string());
    platform::set_env("LOCALAPPDATA", local_.string());
  }

  // Writes the record where organism_state_dir looks for it, replacing an earlier one. The path
  // comes from profile_ and not from the environment, so a test that moves USERPROFILE no longer
  // sees this record.
  void write_identity(std::string_view bytes) {
    fs::create_directories(profile_ / ".zorel");
    platform::write_file(profile_ / ".zorel" / "identity.json", bytes);
  }

  // The order of these members matters. env_ comes first, so it is built before the variables
  // change and destroyed after the folders; profile_ and local_ are computed from tmp_ and must
  // follow it.
  EnvGuard env_{{"USERPROFILE", "LOCALAPPDATA"}};
  TempDir tmp_;
  const fs::path profile_ = tmp_.path() / "perfil";
  const fs::path local_ = tmp_.path() / "local";
};

TEST_F(LocationsTest, PathsFollowTheProfileAndLocalFolders) {
  EXPECT_EQ(user_config_dir(), profile_ / ".config" / "zorel");
  EXPECT_EQ(user_id_dir(), profile_ / ".zorel");
  EXPECT_EQ(_desktop_port_file(), profile_ / ".zorel" / "desktop_port.json");
  // No identity record exists yet, so the key is the one for an empty object.
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "local");
  // Looking up computes paths only.
  EXPECT_FALSE(fs::exists(profile_ / ".zorel"));
  EXPECT_FALSE(fs::exists(profile_ / ".config"));
  EXPECT_FALSE(fs::exists(local_ / "ZOREL"));
}

// The installation id wins while it has a value; once it is empty, the organism id names the
// folder.
TEST_F(LocationsTest, StateFolderUsesTheIdentityRecord) {
  write_identity(R"({"installation_id": "Mi PC.01", "organism_id": "ZOREL_GHJK23456789"})");
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "Mi_PC_01");
  write_identity(R"({"installation_id": "", "organism_id": "ZOREL_GHJK23456789"})");
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "ZOREL_GHJK23456789");
}

// A lookup that remembered its first answer would still say "uno" after the second write.
TEST_F(LocationsTest, NothingIsCached) {
  write_identity(R"({"installation_id": "uno"})");
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "uno");
  write_identity(R"({"installation_id": "dos"})");
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "dos");

  // This folder is not created, since the lookups do not need the profile to exist.
  const fs::path other = tmp_.path() / "otro";
  platform::set_env("USERPROFILE", other.string());
  EXPECT_EQ(user_id_dir(), other / ".zorel");
  EXPECT_EQ(user_config_dir(), other / ".config" / "zorel");
  // The record is read from the new profile, which has none.
  EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "local");
}

// Every row carries "abc" somewhere, so a more lenient reader could give it away by returning that
// name. In the second row the id itself is well-formed, yet one bad byte in another member rules
// out the whole file.
TEST_F(LocationsTest, UnreadableRecordCountsAsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"installation_id\": \"abc\"}"},
      {"invalid utf-8", "{\"installation_id\": \"abc\", \"nombre\": \"\xff\"}"},
      {"top-level array", R"([{"installation_id": "abc"}])"},
      {"not json", "installation_id=abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_identity(c.bytes);
    EXPECT_EQ(organism_state_dir(), local_ / "ZOREL" / "data" / "local");
  }
}

// The identity folder replaces only the base; "ZOREL" and "data" are still added beneath it.
TEST_F(LocationsTest, WithoutLocalAppDataTheStateLivesInTheIdentityFolder) {
  platform::unset_env("LOCALAPPDATA");
  write_identity(R"({"installation_id": "abc"})");
  EXPECT_EQ(organism_state_dir(), profile_ / ".zorel" / "ZOREL" / "data" / "abc");
}

// A variable that is defined but empty does not trigger the fallback. The base is then an empty
// path, and joining ".zorel" to it gives just ".zorel".
TEST_F(LocationsTest, EmptyVariablesAreDefinedAndGiveRelativePaths) {
  // Must be built before the move below to hold the original folder. As a local it is destroyed
  // before the fixture, so the process has left tmp_ by then.
  CwdGuard cwd;
  fs::current_path(tmp_.path());
  platform::set_env("USERPROFILE", "");
  platform::set_env("LOCALAPPDATA", "");
  EXPECT_EQ(user_id_dir(), fs::path(".zorel"));
  EXPECT_EQ(user_config_dir(), fs::path(".config") / "zorel");
  EXPECT_EQ(_desktop_port_file(), fs::path(".zorel") / "desktop_port.json");
  EXPECT_EQ(organism_state_dir(), fs::path("ZOREL") / "data" / "local");

  // The record is then found relative to the working folder.
  fs::create_directories(tmp_.path() / ".zorel");
  platform::write_file(tmp_.path() / ".zorel" / "identity.json", R"({"installation_id": "rel"})");
  EXPECT_EQ(organism_state_dir(), fs::path("ZOREL") / "data" / "rel");

  // Undefined is not the same as empty: the base now becomes the identity folder, still relative
  // because USERPROFILE stays empty.
  platform::unset_env("LOCALAPPDATA");
  EXPECT_EQ(organism_state_dir(), fs::path(".zorel") / "ZOREL" / "data" / "rel");
}

// The expected paths are built from the same home folder the code asks for. Without one the
// lookups would throw, hence the skip. Only paths are compared, so nothing is written to the real
// home folder.
TEST_F(LocationsTest, WithoutUserProfileTheSystemHomeFolderIsUsed) {
  platform::unset_env("USERPROFILE");
  const auto home = platform::home_folder();
  if (!home) GTEST_SKIP() << "this system reports no home folder";
  EXPECT_EQ(user_id_dir(), *home / ".zorel");
  EXPECT_EQ(user_config_dir(), *home / ".config" / "zorel");
}

}  // namespace
}  // namespace zorel

/*
 * Checks the settings reader and writer first on texts in memory, then on real files in a
 * temporary folder, and last on the process's own environment. The in-memory tests are tables of
 * input and expected result, run through one assertion per table. Results are compared as ordered
 * pairs or as whole texts, so a key or line in the wrong place fails as surely as a wrong value.
 * The environment tests build on the file fixture and change state that the whole process shares,
 * so they guard and clear their variables before the test body runs.
 */
#include "profile/settings.h"

#include <gtest/gtest.h>

#include "support/text_files.h"

#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/text.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A plain vector makes the comparison depend on the order of the keys as well, and lets a table
// give its expectation as a braced list. The map stores its keys as const; the range constructor
// converts each pair.
Pairs pairs_of(const Settings& s) { return Pairs(s.begin(), s.end()); }

// Inserts one key at a time, so the map keeps the order of the list, which is the order in which
// the writer appends new keys. A repeated key would keep its first place and take its last value.
Settings settings_of(const Pairs& p) {
  Settings s;
  for (const auto& [k, v] : p) s[k] = v;
  return s;
}

using test_support::lines;
using test_support::read_bytes;

using test_support::EnvGuard;
using test_support::TempDir;

TEST(SettingsSplitLines, BreaksAtEveryLineBoundary) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // without the gap, the "d" after \x1c would become part of the number.
  const Case cases[] = {
      {"empty text has no line", "", {}},
      {"no line end", "a", {"a"}},
      {"final LF closes the last line only", "a\n", {"a"}},
      {"a lone LF is one empty line", "\n", {""}},
      {"blank line kept", "a\n\nb", {"a", "", "b"}},
      {"LF, CR LF and CR", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"CR before CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"control separators", "a\vb\fc\x1c" "d\x1d" "e\x1e" "f", {"a", "b", "c", "d", "e", "f"}},
      {"unit separator is no boundary", "a\x1f" "b", {"a\x1f" "b"}},
      {"NEL, U+2028, U+2029", "a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
      // "Å" is C3 85 and U+2027 is E2 80 A7: bytes of a line boundary inside
      // another character must not split it.
      {"continuation bytes are not boundaries", "\u00c5x\u2027y", {"\u00c5x\u2027y"}},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so only this name tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_lines(c.text), c.expected);
  }
}

TEST(SettingsReader, ParsesLinesAsTheFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    Pairs expected;
  };
  // The cases fix the order of the steps: trim the value first, then strip quotes at each end. So
  // K=  "x"  gives x, while K="  spaced  " keeps its inner spaces, because nothing trims again
  // once the quotes are gone. A byte order mark is not trimmed as white space: it stays in the
  // key, and a "#" behind it no longer starts the line.
  const Case cases[] = {
      {"spaces inside quotes stay", "K=\"  spaced  \"", {{"K", "  spaced  "}}},
      {"quote at the start only", "K=\"half", {{"K", "half"}}},
      {"quote at the end only", "K=half\"", {{"K", "half"}}},
      {"two quotes give empty", "K=\"\"", {{"K", ""}}},
      {"quotes stripped one by one at each end", "K=\"\"\"x\"", {{"K", "x"}}},
      {"inner quotes stay", "K=a\"b\"c", {{"K", "a\"b\"c"}}},
      {"trim before quotes go", "K=  \"x\"  ", {{"K", "x"}}},
      {"space between quotes", "K=\" \"", {{"K", " "}}},
      {"value keeps later equals", "K = a=b=c ", {{"K", "a=b=c"}}},
      {"line without equals ignored", "just words\nK=1", {{"K", "1"}}},
      {"comment even when a key line follows #", "  # K=1\nJ=2", {{"J", "2"}}},
      {"hash inside value is kept", "K=a # b", {{"K", "a # b"}}},
      {"empty value", "K=", {{"K", ""}}},
      {"empty key kept", "=orphan", {{"", "orphan"}}},
      {"second line wins", "K=1\nK=2", {{"K", "2"}}},
      {"first position, last value", "A=1\nB=2\nA=3", {{"A", "3"}, {"B", "2"}}},
      {"keys are case sensitive", "k=1\nK=2", {{"k", "1"}, {"K", "2"}}},
      {"unicode white space trimmed", "\u3000K\u00a0=\u2003v\u3000\t", {{"K", "v"}}},
      {"tabs trimmed", "\tK\t=\tv\t", {{"K", "v"}}},
      {"CR-only line ends", "A=1\rB=2", {{"A", "1"}, {"B", "2"}}},
      {"U+2028 ends a line", "A=x\u2028" "B=y", {{"A", "x"}, {"B", "y"}}},
      {"BOM joins the first key", "\xEF\xBB\xBFK=v\nJ=w", {{"\uFEFFK", "v"}, {"J", "w"}}},
      {"BOM turns a first comment into a key line", "\xEF\xBB\xBF# C=1",
       {{"\uFEFF# C", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairs_of(parse_env_text(c.text)), c.expected);
  }
}

TEST(SettingsReader, BomKeyIsNotFoundUnderItsPlainName) {
  const Settings s = parse_env_text("\xEF\xBB\xBFQOR_PUERTO=9150\n");
  EXPECT_EQ(s.count("QOR_PUERTO"), 0u);
}

// The framework builds a new fixture for each test, so every test has its own dir_ and none sees
// files of another.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path file(const char* name = "organismo.env") const { return dir_.path() / name; }
  // Creates the parent folders first, which does nothing where they already exist.
  void put(const fs::path& p, std::string_view bytes) const {
    fs::create_directories(p.parent_path());
    platform::write_file(p, bytes);
  }
  TempDir dir_;
};

TEST_F(SettingsFile, MissingOrFolderReadsEmpty) {
  EXPECT_TRUE(load_env_file(file()).empty());
  // Must come after the first check, which needs the path to be absent; from here on the same path
  // names a folder.
  fs::create_directories(file());
  EXPECT_TRUE(load_env_file(file()).empty());
}

TEST_F(SettingsFile, InvalidUtf8BecomesReplacementCharacter) {
  // \xC3 announces a two-byte character, but a line feed follows. Only the broken byte is
  // replaced; the line feed must survive as the line's end.
  put(file(), "K=a\xFF" "b\nJ=\xC3\n");
  EXPECT_EQ(pairs_of(load_env_file(file())), (Pairs{{"K", "a\uFFFD" "b"}, {"J", "\uFFFD"}}));
}

TEST_F(SettingsFile, ExistingUnreadableFileThrows) {
  // A regular file whose read fails even for the super-user.
  const fs::path unreadable = "/proc/self/mem";
  // The start of a process's own address space is not mapped, so the file opens but its first read
  // fails. Systems without this path skip the test.
  if (!fs::is_regular_file(unreadable)) GTEST_SKIP() << "no file that exists but cannot be read";
  EXPECT_THROW(load_env_file(unreadable), std::system_error);
}

TEST(SettingsWriterText, SetsKeysAsTheFormatSays) {
  struct Case {
    const char* name;
    std::string base;
    Pairs data;
    std::string expected;
  };
  // The writer replaces a line only when it starts with the exact key and "=", while the reader
  // also trims spaces around the key. The last case shows why that matters: "K=old" is replaced,
  // but " K = shadow" comes later and would win on reading, so K=new is appended too. In the line
  // break case CR LF turns into two spaces and a lone LF or U+2028 into one.
  const Case cases[] = {
      {"key on two lines: both replaced", "K=old\n# note\nK=older\n", {{"K", "new"}},
       "K=new\n# note\nK=new\n"},
      {"key only in a comment: appended", "# K=old\n", {{"K", "new"}}, "# K=old\nK=new\n"},
      {"space before equals: appended", "K =old\n", {{"K", "new"}}, "K =old\nK=new\n"},
      {"indented key line: appended", " K=old\n", {{"K", "new"}}, " K=old\nK=new\n"},
      {"longer key with the same start: appended", "KEY2=x\n", {{"KEY", "v"}},
       "KEY2=x\nKEY=v\n"},
      {"no final line end, new key", "A=1", {{"B", "2"}}, "A=1\nB=2\n"},
      {"no final line end, replaced key", "A=1\nB=2", {{"B", "3"}}, "A=1\nB=3\n"},
      {"empty base, new key: empty first line", "", {{"K", "v"}}, "\nK=v\n"},
      {"empty value", "A=1\n", {{"A", ""}}, "A=\n"},
      {"appended in the order given", "A=0\n", {{"X", "1"}, {"Y", "2"}}, "A=0\nX=1\nY=2\n"},
      {"values unchanged: no trim, no quoting", "A=0\n", {{"A", " \"q\" "}}, "A= \"q\" \n"},
      {"CR LF base read as lines", "A=1\r\nB=2\r\n", {{"B", "3"}}, "A=1\nB=3\n"},
      {"CR-only base gets its line end", "A=1\rB=2", {{"C", "3"}}, "A=1\nB=2\nC=3\n"},
      {"line breaks in a value become spaces", "", {{"K", "a\nb\r\nc\u2028" "d"}},
       "\nK=a b  c d\n"},
      {"line break in a key becomes a space", "", {{"K\nX", "v"}}, "\nK X=v\n"},
      {"a later hand-written line would win: appended as well", "K=old\n K = shadow\n",
       {{"K", "new"}}, "K=new\n K = shadow\nK=new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_env_settings(c.base, settings_of(c.data), "\n"), c.expected);
  }
}

TEST(SettingsWriterText, EveryLineEndsWithTheGivenLineEnd) {
  // A CR LF base gets CR LF throughout, never CR CR LF, on both paths.
  EXPECT_EQ(apply_env_settings("A=1\r\nB=2", settings_of({{"C", "3"}}), "\r\n"),
            "A=1\r\nB=2\r\nC=3\r\n");
  // Here a line is replaced, where the call above appends one; the mixed LF and CR LF of the base
  // come out uniform.
  EXPECT_EQ(apply_env_settings("A=1\nB=2\r\n", settings_of({{"A", "0"}}), "\r\n"),
            "A=0\r\nB=2\r\n");
}

TEST_F(SettingsFile, WithoutTargetOrTemplateWritesTheDataLines) {
  const fs::path target = dir_.path() / "a" / "b" / "organismo.env";
  write_env_file(target, settings_of({{"B", "2"}, {"A", "1"}}));
  // No file is not the same as an empty one: an empty base text gives a blank first line, a
  // missing file does not.
  EXPECT_EQ(read_bytes(target), lines({"B=2", "A=1"}));
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

TEST_F(SettingsFile, TemplateWinsOverTarget) {
  put(file(), "OLD=1\nK=target\n");
  put(file("template.env"), "# fabrica\nK=factory\nX=2\n");
  write_env_file(file(), settings_of({{"K", "v"}}), file("template.env"));
  // OLD=1 is gone: with a template, none of the target's own lines are carried over.
  EXPECT_EQ(read_bytes(file()), lines({"# fabrica", "K=v", "X=2"}));
  EXPECT_EQ(read_bytes(file("template.env")), "# fabrica\nK=factory\nX=2\n");
}

TEST_F(SettingsFile, MissingOrFolderTemplateFallsBackToTarget) {
  fs::create_directories(file("folder.env"));
  for (const char* tmpl : {"absent.env", "folder.env"}) {
    SCOPED_TRACE(tmpl);
    // Puts the target back for each pass; otherwise the second would start from a file that
    // already holds K=v and could not show that the key is added.
    put(file(), "OLD=1\n");
    write_env_file(file(), settings_of({{"K", "v"}}), file(tmpl));
    EXPECT_EQ(read_bytes(file()), lines({"OLD=1", "K=v"}));
  }
}

TEST_F(SettingsFile, TargetBomAndBadBytesSurviveAsText) {
  put(file(), "\xEF\xBB\xBF" "A=\xFF\n");
  write_env_file(file(), settings_of({{"B", "2"}}));
  // The mark stays in front of the first line, and the bad byte is replaced even though no key in
  // the data touches that line.
  EXPECT_EQ(read_bytes(file()), lines({"\xEF\xBB\xBF" "A=\uFFFD", "B=2"}));
}

TEST_F(SettingsFile, TempSiblingIsNotLeftBehind) {
  put(file(), "A=1\n");
  write_env_file(file(), settings_of({{"A", "2"}}));
  EXPECT_EQ(read_bytes(file()), lines({"A=2"}));
  EXPECT_FALSE(fs::exists(file("organismo.env.tmp")));
}

// The update writes over the bytes its caller read, and leaves a file that
// already says it all untouched (its old time stays).
TEST_F(SettingsFile, UpdateWritesOnlyAFileThatChanges) {
  // In "bad bytes mended" the key already has its value, yet the file is written: the whole
  // resulting text is compared with the bytes read, and \xFF has become U+FFFD.
  const struct {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    Pairs data;
    std::string after;
    bool written;
  } cases[] = {
      {"already says it", lines({"# mine", "A=1", "B=2"}), {{"A", "1"}}, lines({"# mine", "A=1", "B=2"}), false},
      {"another value", lines({"A=1", "B=2"}), {{"A", "3"}}, lines({"A=3", "B=2"}), true},
      {"key missing", lines({"B=2"}), {{"A", "1"}}, lines({"B=2", "A=1"}), true},
      {"bad bytes mended", lines({"A=1", "B=\xFF"}), {{"A", "1"}}, lines({"A=1", "B=\uFFFD"}), true},
      {"no file", std::nullopt, {{"A", "1"}}, lines({"A=1"}), true},
  };
  // An old date makes a write visible however coarse the file system's clock is; a write right
  // after put() might otherwise leave the same time.
  const auto a_year_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "no file" case would otherwise find the file of the case before it.
    fs::remove(file());
    // The time as the file system keeps it, which may be coarser.
    fs::file_time_type old_time{};
    if (c.before) {
      put(file(), *c.before);
      fs::last_write_time(file(), a_year_ago);
      old_time = fs::last_write_time(file());
    }
    update_env_file(file(), c.before, settings_of(c.data));
    EXPECT_EQ(read_bytes(file()), c.after);
    // Without an earlier file old_time keeps its default value, which differs from the time of a
    // file just created.
    EXPECT_EQ(fs::last_write_time(file()) != old_time, c.written);
  }
}

TEST_F(SettingsFile, WriteFailureGoesToTheCaller) {
  // A regular file stands where the parent folder should be, so the folder cannot be created
  // whatever rights the user has.
  put(file("blocker"), "not a folder");
  EXPECT_THROW(write_env_file(file("blocker") / "organismo.env", settings_of({{"A", "1"}})),
               std::system_error);
}

// Whatever the file held before, what was written is what is read back.
TEST_F(SettingsFile, WrittenValuesReadBack) {
  // Several bases hold lines that the reader takes for a key but the writer does not replace, such
  // as a space before "=". The written value must still be the last one for its key.
  const std::string bases[] = {
      "",
      "A=1",
      "\xEF\xBB\xBF# plantilla\r\nQOR_PUERTO=7788\r\n\r\n",
      "# QOR_ORGANISMO_NOMBRE=viejo\nQOR_ORGANISMO_NOMBRE = \"Otro\"\n",
      " ZOREL_CARA_TONO=negro\nZOREL_CARA_TONO=rosado\rZOREL_CARA_TONO =negro\n",
      "ZOREL_UI_PERFIL=\"x\"\u2028ZOREL_UI_PERFIL\n=\nEXTRA=1",
  };
  // No value begins or ends with white space or a quote, since the writer adds no quoting and the
  // reader would strip them. The inner quotes and the later "=" must come back unchanged.
  const Settings data = settings_of({
      {"QOR_ORGANISMO_NOMBRE", "Ñandú \"el grande\" II"},
      {"ZOREL_CARA_TONO", "cafe"},
      {"ZOREL_UI_PERFIL", ""},
      {"QOR_PUERTO", "a=b = c"},
      {"NUEVA", "con  dos  espacios"},
  });
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    platform::write_file(file(), base);
    write_env_file(file(), data);
    const Settings back = load_env_file(file());
    for (const auto& [key, value] : data) {
      SCOPED_TRACE(key);
      // Stops here when the key is missing, because at() would throw on the next line.
      ASSERT_EQ(back.count(key), 1u);
      EXPECT_EQ(back.at(key), value);
    }
  }
}

TEST_F(SettingsFile, LineBreaksInValuesReadBackAsSpaces) {
  put(file(), "K=old\nJ=1\n");
  write_env_file(file(), settings_of({{"K", "uno\r\ndos\nINYECTADA=1"}}));
  // Exactly two pairs: had the line feed got through, INYECTADA would be a setting of its own.
  EXPECT_EQ(pairs_of(load_env_file(file())),
            (Pairs{{"K", "uno  dos INYECTADA=1"}, {"J", "1"}}));
}

// The variables the loading tests set, in every spelling they use.
class SettingsIntoEnv : public SettingsFile {
 protected:
  // Members are built before this body runs, so env_ exists before the names are unset.
  SettingsIntoEnv() {
    for (const char* name : kNames) platform::unset_env(name);
  }
  // The guard and the constructor both work from this list, so a variable used by a new test has
  // to be added here.
  static constexpr const char* kNames[] = {"ZOREL_CARA_TONO", "zorel_cara_tono", "QOR_PUERTO",
                                           "ZOREL_TEST_GOOD", "ZOREL_TEST_BAD"};
  EnvGuard env_{std::vector<std::string>(std::begin(kNames), std::end(kNames))};
};

TEST_F(SettingsIntoEnv, SettingsKeyReplacesInheritedTwin) {
  platform::set_env("zorel_cara_tono", "negro");
  put(file(), "ZOREL_CARA_TONO=celeste\n");
  load_settings_into_env(file());
  const EnvBlock now = platform::current_env();
  std::vector<EnvBlock::Entry> matches;
  // Goes through all entries instead of asking for one name, so a twin left under another spelling
  // is not overlooked.
  for (const auto& e : now.entries())
    if (text::env_name_equal(e.first, "ZOREL_CARA_TONO")) matches.push_back(e);
  EXPECT_EQ(matches, (std::vector<EnvBlock::Entry>{{"ZOREL_CARA_TONO", "celeste"}}));
}

TEST_F(SettingsIntoEnv, EntriesTheEnvironmentCannotHoldAreSkipped) {
  using namespace std::string_literals;
  // The s suffix keeps the text's full length; as a plain literal it would end at the NUL and the
  // two good lines would never reach the file. They stand after the bad ones to show that loading
  // goes on past an entry it skips.
  put(file(), "=huerfano\nZOREL_TEST_BAD=a\0b\nZOREL_TEST_GOOD=1\nQOR_PUERTO=9150\n"s);
  load_settings_into_env(file());
  EXPECT_EQ(platform::get_env("ZOREL_TEST_GOOD"), "1");
  // Absent, not cut to "a": the entry is left out as a whole.
  EXPECT_EQ(platform::get_env("ZOREL_TEST_BAD"), std::nullopt);
  EXPECT_EQ(platform::get_env("QOR_PUERTO"), "9150");
}

}  // namespace
}  // namespace zorel

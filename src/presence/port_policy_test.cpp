/*
 * Checks how a public port is parsed, clamped, read from the engine's recorded file, rewritten in
 * a settings text and finally applied to the process environment. The plain tests feed tables of
 * input to functions that work on their arguments alone, while the PortPolicyApplyEnv tests use a
 * temporary profile, a temporary config folder and the real environment. Those tests first lay out
 * files and variables, then make the call, then compare the returned port, the variables and the
 * bytes left on disk. The environment is shared by the whole process, so EnvGuard must clear it
 * before a test and restore it afterwards.
 */
#include "presence/port_policy.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <chrono>
#include <climits>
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
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

using test_support::TempDir;

// Saves the named variables (in any letter case), clears them for the test
// and puts the saved values back afterwards.
class EnvGuard {
 public:
  // The loop walks names_, not the parameter, which has been moved from by then. The values have
  // to be saved before clear() erases them.
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) saved_.emplace_back(n, platform::get_env(n));
    clear();
  }
  // Clearing first removes what the test set, so a variable that was absent before ends up absent
  // again. The condition tests the optional and not the text: a variable saved as empty is put
  // back as empty.
  ~EnvGuard() {
    clear();
    for (const auto& [name, value] : saved_)
      if (value) platform::set_env(name, *value);
  }
  // Leaves saved_ alone, so a test may call it any number of times and the destructor still
  // restores the values from before the test.
  void clear() const {
    for (const std::string& n : names_) platform::unset_env(n);
  }
  // A copy would clear and restore the same variables a second time, whenever it happened to be
  // destroyed.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::string> names_;
  // nullopt marks a variable that was not set at all, as distinct from one set to an empty text.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Copies the UTF-8 code units one by one, because u8string() has its own character type in C++20.
// path::string() would give the native narrow encoding, which need not be UTF-8 on Windows.
std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Ends each line, the last one included, with the platform's line end. An expected text therefore
// closes with a line end even where the input had none.
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (std::string_view l : ls) {
    out += l;
    out += platform::kLineEnd;
  }
  return out;
}

// White space is trimmed on both sides, the Unicode kinds U+3000 and U+00A0 included, but a sign
// must touch its digits. Overflow gives nothing instead of the nearest limit: 9223372036854775807
// is read and 9223372036854775808 is not.
TEST(PortPolicyText, ParsesDecimalIntegers) {
  struct Case {
    std::string text;
    std::optional<long long> expected;
  };
  const Case cases[] = {
      {"9150", 9150},
      {" 9150 ", 9150},
      {"+9150", 9150},
      {"-5", -5},
      {"09150", 9150},
      {"\t\u3000 9150\u00a0\n", 9150},
      {"-9223372036854775808", LLONG_MIN},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", nullopt},
      {"99999999999999999999", nullopt},
      {"9_150", nullopt},
      {"9150.0", nullopt},
      {"9150x", nullopt},
      {"0x23ce", nullopt},
      {"", nullopt},
      {"   ", nullopt},
      {"+", nullopt},
      {"- 5", nullopt},
      {"+-5", nullopt},
      {"9 150", nullopt},
      {"\u0669\u0661\u0665\u0660", nullopt},  // Arabic-Indic digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_port_text(c.text), c.expected);
  }
}

// The clamp has a lower bound and two excluded ports but no upper bound, so 70000 passes
// unchanged. The rows 9119 and 9121 pin down that only 9120 itself is replaced, not its
// neighbours.
TEST(PortPolicyClamp, KeepsForbiddenPortsOut) {
  const std::pair<long long, long long> numbers[] = {
      {9099, 9100}, {9100, 9100}, {9101, 9100}, {9102, 9102}, {9119, 9119}, {9120, 9100},
      {9121, 9121}, {9199, 9199}, {70000, 70000}, {0, 9100},  {-9150, 9100}, {LLONG_MAX, LLONG_MAX},
  };
  for (const auto& [port, expected] : numbers) {
    SCOPED_TRACE(port);
    EXPECT_EQ(_clamp_public_port(port), expected);
  }
  // A text is parsed first and clamped afterwards: " 9120 " becomes 9120 and then 9100, while
  // "9150.0" fails to parse and gets 9100 directly.
  const std::pair<const char*, long long> texts[] = {
      {"9150", 9150}, {" 9120 ", 9100}, {"8080", 9100}, {"70000", 70000},
      {"abc", 9100},  {"", 9100},       {"9150.0", 9100},
  };
  for (const auto& [port, expected] : texts) {
    SCOPED_TRACE(port);
    EXPECT_EQ(_clamp_public_port(std::string_view(port)), expected);
  }
}

// Unlike the clamp, this reader answers nothing for a port below 9100 instead of substituting
// 9100, and it keeps 9120. A JSON number is cut toward zero (9150.9 gives 9150), but a JSON text
// must be an integer, so "9150.0" is refused.
TEST(PortPolicySticky, ReadsThePortMemberByItsNumberRules) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<long long> expected;
  };
  const Case cases[] = {
      {"integer", R"({"port": 9150})", 9150},
      {"lowest band port", R"({"port": 9100})", 9100},
      {"below the band", R"({"port": 9099})", nullopt},
      {"reserved port is not excluded", R"({"port": 9120})", 9120},
      {"no upper bound", R"({"port": 70000})", 70000},
      {"text", R"({"port": "9150"})", 9150},
      {"text with white space and sign", R"({"port": " +9150\n"})", 9150},
      {"negative text", R"({"port": "-9150"})", nullopt},
      {"fraction cut toward zero", R"({"port": 9150.9})", 9150},
      {"fraction text", R"({"port": "9150.0"})", nullopt},
      {"underscore text", R"({"port": "9_150"})", nullopt},
      {"true", R"({"port": true})", nullopt},
      {"empty text", R"({"port": ""})", nullopt},
      {"null", R"({"port": null})", nullopt},
      {"non-empty array", R"({"port": [9150]})", nullopt},
      {"non-empty object", R"({"port": {"n": 9150}})", nullopt},
      {"missing member", R"({"puerto": 9150})", nullopt},
      {"other members ignored", R"({"pid": 42, "port": 9150, "host": "x"})", 9150},
      {"last duplicate wins", R"({"port": 9000, "port": 9150})", 9150},
      {"array top level", R"([9150])", nullopt},
      {"number top level", R"(9150)", nullopt},
      {"byte-order mark skipped", "\xEF\xBB\xBF{\"port\": 9150}", 9150},
      {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{\"port\": 9150}", nullopt},
      {"invalid UTF-8", "{\"port\": 9150, \"n\": \"\xFF\"}", nullopt},
      {"lone surrogate escape", R"({"port": 9150, "n": "\ud800"})", nullopt},
      {"half-written file", R"({"port": 91)", nullopt},
      {"empty file", "", nullopt},
      {"too large for any integer", R"({"port": 1e300})", nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_sticky_port(c.content), c.expected);
  }
}

TEST(PortPolicySticky, DeepNestingIsRejectedShallowIsRead) {
  // Puts the port ahead of the nested arrays, so a refusal shows that the whole document is judged
  // and not just the part up to the port.
  const auto nested = [](std::size_t depth) {
    return R"({"port": 9150, "x": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(parse_sticky_port(nested(50)), 9150);
  // 256 levels with the top-level object, and one more.
  EXPECT_EQ(parse_sticky_port(nested(255)), 9150);
  EXPECT_EQ(parse_sticky_port(nested(256)), nullopt);
  // Depth must be refused while reading: a parser that recursed through a million levels could
  // exhaust the stack before any later check ran.
  EXPECT_EQ(parse_sticky_port(nested(1000000)), nullopt);
  // Brackets inside a text are no nesting.
  EXPECT_EQ(parse_sticky_port(R"({"s": ")" + std::string(100000, '[') + R"(", "port": 9150})"),
            9150);
}

// The trigger is a plain text match, so "QOR_PUERTO=77880" and a commented 7799 both count, while
// "QOR_PUERTO = 7788" does not. Once triggered, each QOR_PUERTO line that starts in the first
// column gets the new port, duplicates included. Missing keys are appended; a key with an empty
// value, or one that stands only in a comment such as "#ZOREL_BIND=::1", is not added again.
TEST(PortPolicyRewrite, RewritesOnlyFilesNamingALaboratoryPort) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no laboratory port", "QOR_PUERTO=9150\nQOR_PUERTO = 7788\n", nullopt},
      {"7788 with all port keys present",
       "QOR_PUERTO=7788\nZOREL_PORT_BASE=9200\nZOREL_PORT_SPAN=5\nZOREL_RESERVE_PORTS=\n"
       "ZOREL_BIND=127.0.0.1",
       lines({"QOR_PUERTO=9100", "ZOREL_PORT_BASE=9200", "ZOREL_PORT_SPAN=5",
              "ZOREL_RESERVE_PORTS=", "ZOREL_BIND=127.0.0.1"})},
      {"longer number still counts", "QOR_PUERTO=77880\n",
       lines({"QOR_PUERTO=9100", "ZOREL_PORT_BASE=9100", "ZOREL_PORT_SPAN=100",
              "ZOREL_RESERVE_PORTS=9101", "ZOREL_BIND=0.0.0.0"})},
      {"only indented and commented lines stay",
       "#QOR_PUERTO=7799\n QOR_PUERTO=1\nQOR_PUERTO=2\nQOR_PUERTO=3\n#ZOREL_BIND=::1\n",
       lines({"#QOR_PUERTO=7799", " QOR_PUERTO=1", "QOR_PUERTO=9100", "QOR_PUERTO=9100",
              "#ZOREL_BIND=::1", "ZOREL_PORT_BASE=9100", "ZOREL_PORT_SPAN=100",
              "ZOREL_RESERVE_PORTS=9101"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite_legacy_ports(c.text, 9100), c.expected);
  }
}

// A variable missing from this list would carry its value from one fixture test into the next.
// USERPROFILE is here so that the real profile comes back after each test.
const std::vector<std::string> kWatched = {
    "USERPROFILE",     "QOR_PUERTO",          "ZOREL_PORT_BASE", "ZOREL_PORT_SPAN",
    "ZOREL_RESERVE_PORTS", "ZOREL_BIND",      "ZOREL_UI_PERFIL", "ZOREL_CARA_TONO",
    "QOR_ORGANISMO_NOMBRE", "ZOREL_TEST_GOOD", "ZOREL_TEST_BAD",
};

// A profile and a config folder of our own; the sticky-port file lives in
// the profile, so USERPROFILE points there.
class PortPolicyApplyEnv : public ::testing::Test {
 protected:
  // env_ saves the real USERPROFILE before set_profile() replaces it; the other order would save
  // the temporary path.
  PortPolicyApplyEnv() : env_(kWatched) { set_profile(); }

  // Only names the folder. It is created by put_sticky, so the other tests run with a profile
  // folder that does not exist.
  void set_profile() const { platform::set_env("USERPROFILE", utf8(dir_.path() / "home")); }
  // The next start sees a fresh process environment.
  void next_start() const {
    // Clearing also removes USERPROFILE, so the profile must be set again afterwards or the sticky
    // file of this test would not be found.
    env_.clear();
    set_profile();
  }
  fs::path config() const { return dir_.path() / "config"; }
  fs::path settings() const { return config() / SETTINGS_FILE_NAME; }
  void put_settings(std::string_view bytes) const {
    fs::create_directories(config());
    platform::write_file(settings(), bytes);
  }
  void put_sticky(std::string_view json) const {
    const fs::path id_dir = dir_.path() / "home" / ".zorel";
    fs::create_directories(id_dir);
    platform::write_file(id_dir / "desktop_port.json", json);
  }
  // Turns a failed read into an ordinary mismatch in the comparison instead of dereferencing an
  // empty optional.
  std::string settings_bytes() const {
    auto b = platform::read_file(settings());
    return b ? *b : std::string("<missing>");
  }
  static std::optional<std::string> env(const char* name) { return platform::get_env(name); }

  // Declared before env_, so the folder exists before the environment points into it and outlives
  // the guard that restores the environment.
  TempDir dir_;
  EnvGuard env_;
};

TEST_F(PortPolicyApplyEnv, ReadStickyPortFollowsTheFile) {
  EXPECT_EQ(_read_sticky_port(), nullopt);
  put_sticky(R"({"port": 9150})");
  EXPECT_EQ(_read_sticky_port(), 9150);
  // The engine moved: the next reading sees it, nothing is kept.
  put_sticky(R"({"port": 9160})");
  EXPECT_EQ(_read_sticky_port(), 9160);
  // The file has to go first, since a directory cannot be created under the name of an existing
  // file. A directory there then stands for a path that exists but has no content to read.
  fs::remove(dir_.path() / "home" / ".zorel" / "desktop_port.json");
  fs::create_directories(dir_.path() / "home" / ".zorel" / "desktop_port.json");
  EXPECT_EQ(_read_sticky_port(), nullopt);
}

// With no sticky port, settings or inherited values, the defaults go to the environment only; no
// settings file is created.
TEST_F(PortPolicyApplyEnv, DefaultsWithNothingConfigured) {
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(env("QOR_PUERTO"), "9100");
  EXPECT_EQ(env("ZOREL_PORT_BASE"), "9100");
  EXPECT_EQ(env("ZOREL_PORT_SPAN"), "100");
  EXPECT_EQ(env("ZOREL_RESERVE_PORTS"), "9101");
  EXPECT_EQ(env("ZOREL_BIND"), "0.0.0.0");
  EXPECT_EQ(env("ZOREL_UI_PERFIL"), "limpio");
  EXPECT_FALSE(fs::exists(settings()));
}

// The recorded 9120 is returned although the clamp would turn it into 9100, and it replaces the
// 7788 loaded from the settings. The remaining port variables and the legacy rewrite belong to the
// configured path, so neither happens here.
TEST_F(PortPolicyApplyEnv, StickyPortWinsUnclampedAndStopsThere) {
  put_sticky(R"({"port": 9120})");
  put_settings("QOR_PUERTO=7788\n");
  EXPECT_EQ(apply_env(config()), 9120);
  EXPECT_EQ(env("QOR_PUERTO"), "9120");
  EXPECT_EQ(env("ZOREL_UI_PERFIL"), "limpio");
  for (const char* name : {"ZOREL_PORT_BASE", "ZOREL_PORT_SPAN", "ZOREL_RESERVE_PORTS",
                           "ZOREL_BIND"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(env(name), nullopt);
  }
  EXPECT_EQ(settings_bytes(), "QOR_PUERTO=7788\n");
}

// A non-empty QOR_PUERTO decides alone, even when it cannot be parsed: "abc" gives 9100 and not
// the base 9150. Only an empty or absent one falls back to ZOREL_PORT_BASE. Values from the
// settings file replace inherited ones, an empty value included.
TEST_F(PortPolicyApplyEnv, ConfiguredPortChoice) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> inherited;
    std::optional<std::string> settings;
    long long expected;
  };
  const Case cases[] = {
      {"unparsable port does not fall back to the base",
       {{"QOR_PUERTO", "abc"}, {"ZOREL_PORT_BASE", "9150"}}, nullopt, 9100},
      {"empty port falls back to the base",
       {{"QOR_PUERTO", ""}, {"ZOREL_PORT_BASE", "9150"}}, nullopt, 9150},
      {"base from the settings file", {}, "ZOREL_PORT_BASE=9150\n", 9150},
      {"observatory port", {{"QOR_PUERTO", "9101"}}, nullopt, 9100},
      {"update service port", {{"QOR_PUERTO", "9120"}}, nullopt, 9100},
      {"below the band", {{"QOR_PUERTO", "8080"}}, nullopt, 9100},
      {"no upper bound", {{"QOR_PUERTO", "70000"}}, nullopt, 70000},
      {"white space and sign", {{"QOR_PUERTO", " +9150 "}}, nullopt, 9150},
      {"settings file beats inheritance", {{"QOR_PUERTO", "9160"}}, "QOR_PUERTO=9150\n", 9150},
      {"inherited when the file lacks the key", {{"QOR_PUERTO", "9160"}}, "OTRA=1\n", 9160},
      {"empty in the file overrides inherited", {{"QOR_PUERTO", "9160"}}, "QOR_PUERTO=\n", 9100},
      {"inherited twin of another case", {{"qor_puerto", "9170"}}, nullopt, 9170},
      {"laboratory port", {}, "QOR_PUERTO=7788\n", 9100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: the previous row's variables and settings must be gone before this row's
    // are put in place, and next_start() would erase inherited values set ahead of it.
    next_start();
    std::error_code ec;
    fs::remove(settings(), ec);
    if (c.settings) put_settings(*c.settings);
    for (const auto& [name, value] : c.inherited) platform::set_env(name, value);
    // The stop's reading of the port: the same choice, with nothing written
    // and the environment as it was.
    const std::optional<std::string> before = platform::try_read_file(settings());
    // Must run before apply_env, which sets QOR_PUERTO and may rewrite the file; afterwards this
    // call would see the finished choice instead of the row's raw input.
    EXPECT_EQ(public_port(config()), c.expected);
    // Both sides are empty when there is no file, so this also catches a settings file created by
    // the call.
    EXPECT_EQ(platform::try_read_file(settings()), before);
    if (!c.settings) {
      EXPECT_EQ(env("ZOREL_PORT_SPAN"), nullopt);
    }
    EXPECT_EQ(apply_env(config()), c.expected);
    EXPECT_EQ(env("QOR_PUERTO"), std::to_string(c.expected));
  }
}

// For the port variables only absence brings the default, so an inherited empty ZOREL_BIND stays
// empty. For ZOREL_UI_PERFIL an empty value counts as missing: the file's empty line replaces
// "otro", and then "limpio" fills it.
TEST_F(PortPolicyApplyEnv, InheritedEmptyValuesStayWhereAbsenceIsMeant) {
  platform::set_env("ZOREL_BIND", "");
  platform::set_env("zorel_port_span", "50");
  platform::set_env("ZOREL_UI_PERFIL", "otro");
  put_settings("ZOREL_UI_PERFIL=\n");
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(env("ZOREL_BIND"), "");
  EXPECT_EQ(env("ZOREL_PORT_SPAN"), "50");
  EXPECT_EQ(env("ZOREL_PORT_BASE"), "9100");
  EXPECT_EQ(env("ZOREL_UI_PERFIL"), "limpio");
}

TEST_F(PortPolicyApplyEnv, ProfileFromTheSettingsIsKept) {
  put_settings("ZOREL_CARA_TONO=celeste\nZOREL_UI_PERFIL=kiosco\n");
  apply_env(config());
  EXPECT_EQ(env("ZOREL_UI_PERFIL"), "kiosco");
}

// The rewrite drops the byte-order mark and turns CRLF into the platform's line end, but keeps the
// blank line and the indented comment. The four missing keys go at the end.
TEST_F(PortPolicyApplyEnv, LegacyPortRewrittenOnceWithoutBom) {
  put_settings("\xEF\xBB\xBF# Ajustes\r\nQOR_ORGANISMO_NOMBRE=Lulu\r\nQOR_PUERTO=7788\r\n\r\n"
               "  # fin\r\n");
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(env("QOR_PUERTO"), "9100");
  const std::string expected =
      lines({"# Ajustes", "QOR_ORGANISMO_NOMBRE=Lulu", "QOR_PUERTO=9100", "", "  # fin",
             "ZOREL_PORT_BASE=9100", "ZOREL_PORT_SPAN=100", "ZOREL_RESERVE_PORTS=9101",
             "ZOREL_BIND=0.0.0.0"});
  EXPECT_EQ(settings_bytes(), expected);
  EXPECT_FALSE(fs::exists(config() / "organismo.env.tmp"));

  // The next start finds no laboratory port and leaves the file alone.
  next_start();
  // Moving the time back an hour makes any write visible, even where file times are coarse.
  const auto old_time = fs::last_write_time(settings()) - std::chrono::hours(1);
  fs::last_write_time(settings(), old_time);
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(settings_bytes(), expected);
  EXPECT_EQ(fs::last_write_time(settings()), old_time);
}

// Commented lines are kept, so the 7799 survives and triggers the rewrite again each time. The
// content settles after the first start, because the added keys are then present. The added base
// is the fixed 9100, not the chosen port 9150.
TEST_F(PortPolicyApplyEnv, CommentedLaboratoryPortRewritesAtEveryStart) {
  put_settings("# antes: QOR_PUERTO=7799\nQOR_PUERTO=9150\nZOREL_BIND=127.0.0.1\n");
  const std::string expected =
      lines({"# antes: QOR_PUERTO=7799", "QOR_PUERTO=9150", "ZOREL_BIND=127.0.0.1",
             "ZOREL_PORT_BASE=9100", "ZOREL_PORT_SPAN=100", "ZOREL_RESERVE_PORTS=9101"});
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    next_start();
    const auto old_time = fs::last_write_time(settings()) - std::chrono::hours(1);
    fs::last_write_time(settings(), old_time);
    EXPECT_EQ(apply_env(config()), 9150);
    EXPECT_EQ(env("ZOREL_BIND"), "127.0.0.1");
    EXPECT_EQ(settings_bytes(), expected);
    // The bytes are the same at the second start, so only the changed time shows that the file was
    // written again.
    EXPECT_NE(fs::last_write_time(settings()), old_time);
  }
}

// The rewrite gives up on invalid UTF-8 and leaves the bytes alone, since writing back replaced
// characters would lose the user's data. The port is still 9100, because the loaded 7788 is
// clamped.
TEST_F(PortPolicyApplyEnv, RewriteSkipsUndecodableFileSilently) {
  const std::string bytes = "QOR_PUERTO=7788\nQOR_ORGANISMO_NOMBRE=\xFF\n";
  put_settings(bytes);
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(settings_bytes(), bytes);
  // The settings themselves are still loaded, bad bytes replaced.
  EXPECT_EQ(env("QOR_ORGANISMO_NOMBRE"), "\uFFFD");
}

TEST_F(PortPolicyApplyEnv, RewriteFailureIsIgnored) {
  put_settings("QOR_PUERTO=7788\n");
  // The sibling the rewrite goes through cannot be created.
  fs::create_directories(config() / "organismo.env.tmp");
  // The rewrite only updates the file; the port and the variables do not depend on its success,
  // and the original text stays whole.
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_EQ(env("QOR_PUERTO"), "9100");
  EXPECT_EQ(env("ZOREL_BIND"), "0.0.0.0");
  EXPECT_EQ(settings_bytes(), "QOR_PUERTO=7788\n");
}

TEST_F(PortPolicyApplyEnv, UnreadableSettingsFileStillGivesAPort) {
  // A regular file whose read fails even for the super-user.
  const fs::path unreadable = "/proc/self/mem";
  if (!fs::is_regular_file(unreadable)) GTEST_SKIP() << "no file that exists but cannot be read";
  fs::create_directories(config());
  std::error_code ec;
  fs::create_symlink(unreadable, settings(), ec);
  if (ec) GTEST_SKIP() << "cannot link to it: " << ec.message();
  platform::set_env("QOR_PUERTO", "9150");
  // The port comes from the inherited variable, and the defaults are still filled in after the
  // failed load.
  EXPECT_EQ(apply_env(config()), 9150);
  EXPECT_EQ(env("ZOREL_UI_PERFIL"), "limpio");
  EXPECT_EQ(env("ZOREL_PORT_BASE"), "9100");
}

// A directory under the settings name counts as no settings, and it must neither be replaced nor
// make the call fail.
TEST_F(PortPolicyApplyEnv, SettingsFolderInsteadOfFile) {
  fs::create_directories(settings());
  EXPECT_EQ(apply_env(config()), 9100);
  EXPECT_TRUE(fs::is_directory(settings()));
}


// The same awkward numbers every reader of decimal text meets; a port the
// user writes is read as Python's int() reads it, minus underscores and
// other scripts' digits.
TEST(PortPolicyText, AwkwardNumbers) {
  // Leading zeros do not mean octal, so "007" is 7, and "-0" is plain 0. Exponent and hexadecimal
  // forms are refused whole, not read up to the first letter.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"+5", 5},          {"-0", 0},        {" 7", 7},         {"7 ", 7},
      {"007", 7},         {"", nullopt},    {"99999999999999999999", nullopt},
      {"\u0663", nullopt},  // Arabic-Indic three
      {"1e3", nullopt},   {"0x10", nullopt}, {"-5", -5},       {"+-5", nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_port_text(text), expected);
  }
}

}  // namespace
}  // namespace zorel

/*
 * Checks the start-up helpers against real files in temporary folders and against the test
 * process's own environment, mostly through tables whose rows name the layout or inherited values
 * and the expected result. The lookup tests build a small install root and compare the path
 * chosen. The environment tests share process-wide variables, so a guard clears them before each
 * test and restores them after it, and the profile variables are pointed into the temporary
 * folder. The log tests compare the whole content of a folder after one or more starts, so a stray
 * file fails them as surely as a missing one. The header and banner tests compare plain text and
 * touch no file.
 */
#include "launcher/engine_launch.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/text.h"
#include "presence/port_policy.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Saves the named variables (in any letter case), clears them for the test
// and puts the saved values back afterwards.
class EnvGuard {
 public:
  // Each value is read before its variable is cleared, and the name is moved into the list last
  // because both earlier calls still need it.
  explicit EnvGuard(std::vector<std::string> names) {
    for (std::string& n : names) {
      auto value = platform::get_env(n);
      platform::unset_env(n);
      saved_.emplace_back(std::move(n), std::move(value));
    }
  }
  // Every name is cleared before its value goes back, so a spelling in another letter case set by
  // the test does not survive beside the restored one. A variable that was absent stays absent,
  // while one that was present but empty is restored as empty.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      platform::unset_env(name);
      if (value) platform::set_env(name, *value);
    }
  }
  // A copy would write the saved values back a second time, at a moment when another test may have
  // set its own.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  // The name with its earlier value; no value means that the variable did not exist, which is
  // different from an empty one.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Copies the UTF-8 bytes of the path one by one into a plain string, so expected texts with
// letters such as Ñ do not depend on the system's narrow encoding.
std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Creates the parent folders first, so a table row can name a nested file without listing its
// folders. The content is a filler, as the lookups are tested on what exists and not on what is
// inside.
void make_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  platform::write_file(p, "x");
}

// ---------------------------------------------------------------------------
// Lookups in the install root

struct Layout {
  // Relative to the root of the case and written with forward slashes. A name that belongs to a
  // file can be listed here instead, to show that a folder does not count as one.
  std::vector<const char*> dirs;
  std::vector<const char*> files;
};

// Makes the folders and then the files below a root that the caller has just created empty.
void lay_out(const fs::path& root, const Layout& layout) {
  for (const char* d : layout.dirs) fs::create_directories(root / fs::path(d));
  for (const char* f : layout.files) make_file(root / fs::path(f));
}

// The folder under app wins over the one at the top level, and a plain file with the right name is
// passed over in both places.
TEST(FindSinternaTest, Table) {
  struct Case {
    const char* name;
    Layout layout;
    const char* expected;  // nullptr: not found
  };
  // In "file under app" the name app/sinterna exists but is a file, so the search must go on to
  // the top-level folder; in "files only" both names are files and the lookup throws.
  const Case cases[] = {
      {"both", {{"app/sinterna", "sinterna"}, {}}, "app/sinterna"},
      {"only app", {{"app/sinterna"}, {}}, "app/sinterna"},
      {"only top level", {{"sinterna"}, {}}, "sinterna"},
      {"file under app", {{"sinterna"}, {"app/sinterna"}}, "sinterna"},
      {"files only", {{}, {"app/sinterna", "sinterna"}}, nullptr},
      {"nothing", {{"app"}, {}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each row, so folders from an earlier row cannot satisfy a later one.
    TempDir tmp;
    lay_out(tmp.path(), c.layout);
    if (c.expected) {
      EXPECT_EQ(find_sinterna(tmp.path()), tmp.path() / fs::path(c.expected));
    } else {
      EXPECT_THROW(find_sinterna(tmp.path()), NotFound);
    }
  }
}

// The message is shown to the user as it stands, so its whole text is compared, including the line
// break and the root that was searched.
TEST(FindSinternaTest, NotFoundNamesTheRoot) {
  TempDir tmp;
  try {
    find_sinterna(tmp.path());
    // Reached when nothing was thrown; without it the test would pass without having checked any
    // message.
    ADD_FAILURE() << "found an engine folder in an empty root";
  } catch (const NotFound& e) {
    EXPECT_EQ(std::string(e.what()), "No se encuentra sinterna en " + tmp.path().string() +
                                         ".\nLa aplicación está incompleta o dañada.");
  }
}

// The candidates are tried in a fixed order: python/python.exe, then python/Scripts/python.exe,
// then runtime/python.exe.
TEST(FindPythonTest, Table) {
  struct Case {
    const char* name;
    Layout layout;
    const char* expected;  // nullptr: nothing
  };
  // Each row leaves out or spoils earlier candidates to show which comes next. In the last row
  // both parent folders exist and a similarly named pythonw.exe lies in one of them, yet nothing
  // is found.
  const Case cases[] = {
      {"all three", {{}, {"python/python.exe", "python/Scripts/python.exe", "runtime/python.exe"}},
       "python/python.exe"},
      {"scripts and runtime", {{}, {"python/Scripts/python.exe", "runtime/python.exe"}},
       "python/Scripts/python.exe"},
      {"python and runtime", {{}, {"python/python.exe", "runtime/python.exe"}}, "python/python.exe"},
      {"runtime only", {{}, {"runtime/python.exe"}}, "runtime/python.exe"},
      {"a folder is no interpreter", {{"python/python.exe"}, {"runtime/python.exe"}},
       "runtime/python.exe"},
      {"none", {{"python/Scripts", "runtime"}, {"python/pythonw.exe"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    lay_out(tmp.path(), c.layout);
    const auto found = find_python(tmp.path());
    if (c.expected) {
      // Compares the optional itself with the path, so an empty result is reported as a mismatch
      // and is not dereferenced.
      EXPECT_EQ(found, tmp.path() / fs::path(c.expected));
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

// The temporary folder plays the engine folder here, not the install root, so the scripts lie
// directly under its web folder.
TEST(FindEntryScriptTest, Table) {
  struct Case {
    const char* name;
    Layout layout;
    const char* expected;
    bool found;
  };
  // When neither script exists the path is still filled in with the second candidate and found is
  // false, which gives the caller a path to name in its message. The script lying outside web in
  // that row must not be picked up.
  const Case cases[] = {
      {"both", {{}, {"web/bootstrap_desktop.py", "web/QOR_Sinterna_WebLive_A.py"}},
       "web/bootstrap_desktop.py", true},
      {"bootstrap only", {{}, {"web/bootstrap_desktop.py"}}, "web/bootstrap_desktop.py", true},
      {"second only", {{}, {"web/QOR_Sinterna_WebLive_A.py"}}, "web/QOR_Sinterna_WebLive_A.py", true},
      {"folder named like the first", {{"web/bootstrap_desktop.py"}, {"web/QOR_Sinterna_WebLive_A.py"}},
       "web/QOR_Sinterna_WebLive_A.py", true},
      {"neither", {{"web"}, {"bootstrap_desktop.py"}}, "web/QOR_Sinterna_WebLive_A.py", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    lay_out(tmp.path(), c.layout);
    const EntryScript entry = find_entry_script(tmp.path());
    EXPECT_EQ(entry.path, tmp.path() / fs::path(c.expected));
    EXPECT_EQ(entry.found, c.found);
  }
}

// ---------------------------------------------------------------------------
// The engine's environment

// How many entries carry this name in any letter case.
int entries_named(const EnvBlock& env, std::string_view name) {
  // Goes through the raw entries because a lookup by name gives one value and would hide a second
  // entry that differs in letter case.
  int n = 0;
  for (const auto& entry : env.entries())
    if (text::env_name_equal(entry.first, name)) ++n;
  return n;
}

// Members are built in the order they are declared: the guard clears the variables, then the
// temporary folder and the paths derived from it are made, and then the constructor body sets the
// two profile variables. Destruction runs the other way, so the real environment comes back last.
class BuildEngineEnvTest : public ::testing::Test {
 protected:
  BuildEngineEnvTest() {
    // Both profile variables point into the temporary folder, which keeps the test away from the
    // profile of the user who runs it.
    platform::set_env("USERPROFILE", (tmp_.path() / "perfil").string());
    platform::set_env("LOCALAPPDATA", (tmp_.path() / "local").string());
    // The state folder is deliberately not made here, as the tests check that building the
    // environment creates it.
    fs::create_directories(sinterna_);
  }

  EnvBlock build() { return build_engine_env(root_, sinterna_, state_); }

  // The engine folder itself comes first, followed by six of its subfolders in this order, which
  // makes seven entries. The subfolders do not exist in the fixture, so the list cannot depend on
  // their presence.
  std::string expected_pythonpath() const {
    std::string out = sinterna_.string();
    for (const char* sub : {"organelos", "audio", "web", "genoma", "campo", "diada"})
      out += platform::kPathListSeparator + (sinterna_ / sub).string();
    return out;
  }

  // A variable that a test sets must be listed here or in a guard of its own; otherwise its value
  // leaks into the tests that run later in the same process.
  EnvGuard env_{{"USERPROFILE", "LOCALAPPDATA", "PYTHONPATH", "PYTHONUNBUFFERED", "PYTHONIOENCODING",
                 "PYTHONUTF8", "ZOREL_INSTALL_ROOT", "ZOREL_ESTADO_DIR", "ZOREL_VOCES_CREADAS_DIR",
                 "ZOREL_UI_PERFIL", "ZOREL_BIND", "ZOREL_TEST_HEREDADA"}};
  TempDir tmp_;
  const fs::path root_ = tmp_.path() / "raiz";
  const fs::path sinterna_ = root_ / "app" / "sinterna";
  const fs::path state_ = tmp_.path() / "local" / "ZOREL" / "data" / "abc";
};

// An inherited search path must be replaced, not extended, whatever letter case its name has.
TEST_F(BuildEngineEnvTest, PythonPathIsExactlyTheSevenFolders) {
  const char* inherited[] = {nullptr, "PYTHONPATH", "pythonpath", "PythonPath"};
  for (const char* name : inherited) {
    SCOPED_TRACE(name ? name : "none");
    // Removes what the previous round set, in whichever spelling, so each round starts with at
    // most one inherited entry.
    platform::unset_env("PYTHONPATH");
    if (name) {
      // If the variable could not be set, the round would check the same thing as the one without
      // an inherited value, so the test stops.
      ASSERT_TRUE(platform::set_env(name, "/heredado/uno:/heredado/dos"));
    }
    const EnvBlock env = build();
    EXPECT_EQ(entries_named(env, "PYTHONPATH"), 1);
    // Exact-case lookup: the engine's interpreter asks for this spelling.
    bool found = false;
    for (const auto& [k, v] : env.entries()) {
      if (k != "PYTHONPATH") continue;
      found = true;
      EXPECT_EQ(v, expected_pythonpath());
    }
    // The loop skips other spellings without complaint; this flag makes a block that holds just
    // "pythonpath" fail.
    EXPECT_TRUE(found);
  }
}

// One of the inherited names is in lower case on purpose: the engine's value must take its place
// instead of standing beside it as a second entry.
TEST_F(BuildEngineEnvTest, EngineVariablesReplaceInheritedOnes) {
  platform::set_env("PYTHONUNBUFFERED", "0");
  platform::set_env("pythonioencoding", "latin-1");
  platform::set_env("PYTHONUTF8", "0");
  platform::set_env("ZOREL_INSTALL_ROOT", "/otra/raiz");
  platform::set_env("ZOREL_ESTADO_DIR", "/otro/estado");
  platform::set_env("ZOREL_TEST_HEREDADA", "sí");
  const EnvBlock env = build();

  // The last row is a variable the engine has no value for, so it must pass through unchanged,
  // accent included.
  const std::pair<const char*, std::string> expected[] = {
      {"PYTHONUNBUFFERED", "1"},
      {"PYTHONIOENCODING", "utf-8"},
      {"PYTHONUTF8", "1"},
      {"ZOREL_INSTALL_ROOT", root_.string()},
      {"ZOREL_ESTADO_DIR", state_.string()},
      {"ZOREL_VOCES_CREADAS_DIR", (state_ / "voces_creadas").string()},
      {"ZOREL_TEST_HEREDADA", "sí"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(env.get(name), value);
    // The value alone is not enough, since an inherited duplicate could still sit in the block
    // next to the right one.
    EXPECT_EQ(entries_named(env, name), 1);
  }
  EXPECT_TRUE(fs::is_directory(state_));
  // The variable names this folder, but building the environment leaves it uncreated.
  EXPECT_FALSE(fs::exists(state_ / "voces_creadas"));
  // The block is a copy: the launcher's own environment is left as it was.
  EXPECT_EQ(platform::get_env("PYTHONIOENCODING"), "latin-1");
  // The default for this key goes into the block without being set in the launcher's environment.
  EXPECT_EQ(platform::get_env("ZOREL_BIND"), std::nullopt);
}

// An empty inherited value counts as present and is kept, so a default is filled in just where the
// key is missing in every letter case.
TEST_F(BuildEngineEnvTest, DefaultsOnlyForAbsentKeys) {
  struct Case {
    const char* key;
    const char* inherited_name;  // nullptr: absent
    const char* inherited_value;
    const char* expected;
  };
  // For example, zorel_bind set to an empty text yields an empty ZOREL_BIND and not 0.0.0.0.
  const Case cases[] = {
      {"ZOREL_BIND", nullptr, nullptr, "0.0.0.0"},
      {"ZOREL_BIND", "ZOREL_BIND", "", ""},
      {"ZOREL_BIND", "ZOREL_BIND", "127.0.0.1", "127.0.0.1"},
      {"ZOREL_BIND", "zorel_bind", "", ""},
      {"ZOREL_UI_PERFIL", nullptr, nullptr, "limpio"},
      {"ZOREL_UI_PERFIL", "ZOREL_UI_PERFIL", "", ""},
      {"ZOREL_UI_PERFIL", "ZOREL_UI_PERFIL", "completo", "completo"},
      {"ZOREL_UI_PERFIL", "Zorel_Ui_Perfil", "completo", "completo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " inherited as " +
                 (c.inherited_name ? std::string(c.inherited_name) + "=\"" + c.inherited_value + "\""
                                   : std::string("nothing")));
    // Clears what the previous row set; both keys go because consecutive rows may be about
    // different ones.
    platform::unset_env("ZOREL_BIND");
    platform::unset_env("ZOREL_UI_PERFIL");
    if (c.inherited_name) {
      ASSERT_TRUE(platform::set_env(c.inherited_name, c.inherited_value));
    }
    const EnvBlock env = build();
    EXPECT_EQ(env.get(c.key), std::string(c.expected));
    EXPECT_EQ(entries_named(env, c.key), 1);
  }
}

// The start loads the settings (apply_env) and then builds the engine's
// environment: whatever the source of ZOREL_UI_PERFIL and ZOREL_BIND, and
// whether or not the engine recorded a port, the engine gets the value set
// or the default, and the launcher's own environment holds ZOREL_BIND only
// when no recorded port cut the port choice short.
TEST_F(BuildEngineEnvTest, DefaultsAfterTheSettingsWithOrWithoutARecordedPort) {
  // The loop below also clears these four names, which the fixture's guard does not cover.
  EnvGuard port_keys{{"QOR_PUERTO", "ZOREL_PORT_BASE", "ZOREL_PORT_SPAN", "ZOREL_RESERVE_PORTS"}};
  using std::nullopt;
  struct Case {
    const char* key;
    // No value means the variable or the settings line is absent; an empty text means it is there
    // with nothing after the equals sign. The rows depend on that difference.
    std::optional<std::string> inherited, in_settings;
    bool sticky;
    // What the launcher's own environment must hold once the settings are loaded and before the
    // block is built; no value means the key must be absent.
    std::optional<std::string> launcher;
    std::string engine;
  };
  // The settings win over an inherited value: "completo" with "kiosco" in the settings gives
  // "kiosco". The two keys treat an empty value differently: an empty ZOREL_UI_PERFIL has become
  // "limpio" by the time the settings are loaded, while an empty ZOREL_BIND stays empty. With a
  // recorded port and no ZOREL_BIND set anywhere, the launcher has none and the block still gets
  // 0.0.0.0.
  const Case cases[] = {
      {"ZOREL_UI_PERFIL", nullopt, nullopt, false, "limpio", "limpio"},
      {"ZOREL_UI_PERFIL", nullopt, nullopt, true, "limpio", "limpio"},
      {"ZOREL_UI_PERFIL", "completo", nullopt, false, "completo", "completo"},
      {"ZOREL_UI_PERFIL", "completo", nullopt, true, "completo", "completo"},
      {"ZOREL_UI_PERFIL", "", nullopt, true, "limpio", "limpio"},
      {"ZOREL_UI_PERFIL", "completo", "kiosco", false, "kiosco", "kiosco"},
      {"ZOREL_UI_PERFIL", nullopt, "kiosco", true, "kiosco", "kiosco"},
      {"ZOREL_UI_PERFIL", "completo", "", false, "limpio", "limpio"},
      {"ZOREL_UI_PERFIL", nullopt, "", true, "limpio", "limpio"},
      {"ZOREL_BIND", nullopt, nullopt, false, "0.0.0.0", "0.0.0.0"},
      {"ZOREL_BIND", nullopt, nullopt, true, nullopt, "0.0.0.0"},
      {"ZOREL_BIND", "127.0.0.1", nullopt, false, "127.0.0.1", "127.0.0.1"},
      {"ZOREL_BIND", "127.0.0.1", nullopt, true, "127.0.0.1", "127.0.0.1"},
      {"ZOREL_BIND", "", nullopt, false, "", ""},
      {"ZOREL_BIND", "", nullopt, true, "", ""},
      {"ZOREL_BIND", "10.0.0.1", "127.0.0.1", false, "127.0.0.1", "127.0.0.1"},
      {"ZOREL_BIND", nullopt, "127.0.0.1", true, "127.0.0.1", "127.0.0.1"},
      {"ZOREL_BIND", "127.0.0.1", "", false, "", ""},
      {"ZOREL_BIND", nullopt, "", true, "", ""},
  };
  const fs::path cfg = tmp_.path() / "config";
  // Lies below the folder that the fixture set as USERPROFILE, which is where the recorded port is
  // looked for.
  const fs::path sticky = tmp_.path() / "perfil" / ".zorel" / "desktop_port.json";
  fs::create_directories(cfg);
  fs::create_directories(sticky.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " inherited " + (c.inherited ? "\"" + *c.inherited + "\"" : "-") +
                 ", in the settings " + (c.in_settings ? "\"" + *c.in_settings + "\"" : "-") +
                 (c.sticky ? ", port recorded" : ", no port recorded"));
    // Loading the settings writes into the process environment, so values from the previous row
    // would otherwise look inherited in this one.
    for (const char* name : {"ZOREL_UI_PERFIL", "ZOREL_BIND", "QOR_PUERTO", "ZOREL_PORT_BASE",
                             "ZOREL_PORT_SPAN", "ZOREL_RESERVE_PORTS"})
      platform::unset_env(name);
    if (c.inherited) {
      ASSERT_TRUE(platform::set_env(c.key, *c.inherited));
    }
    // A row without a setting gets an empty file, which also overwrites the line left by the
    // previous row.
    platform::write_file(cfg / SETTINGS_FILE_NAME,
                         c.in_settings ? std::string(c.key) + "=" + *c.in_settings + "\n" : "");
    std::error_code ec;
    // The record may not exist, as in the first round, so the outcome of the removal is not
    // examined.
    fs::remove(sticky, ec);
    if (c.sticky) platform::write_file(sticky, R"({"port": 9150})");

    // The returned port shows which way the choice went: 9150 comes from the record, 9100 is the
    // result without one. It also has to run before the block is built, because the block starts
    // from the environment it leaves behind.
    EXPECT_EQ(apply_env(cfg), c.sticky ? 9150 : 9100);
    EXPECT_EQ(platform::get_env(c.key), c.launcher);
    const EnvBlock env = build();
    EXPECT_EQ(env.get(c.key), c.engine);
    EXPECT_EQ(entries_named(env, c.key), 1);
  }
}

// The content of estado_persistente lands directly in the state folder, without that folder's own
// name: estado_persistente/memoria/dia1.json becomes memoria/dia1.json there.
TEST_F(BuildEngineEnvTest, LegacyStateIsCopiedIntoTheStateFolder) {
  fs::create_directories(sinterna_ / "estado_persistente" / "memoria");
  platform::write_file(sinterna_ / "estado_persistente" / "memoria" / "dia1.json", "{}");
  const EnvBlock env = build();
  EXPECT_TRUE(fs::is_regular_file(state_ / "memoria" / "dia1.json"));
  EXPECT_EQ(env.get("ZOREL_ESTADO_DIR"), state_.string());
}

// Links to a target that does not exist serve as items that cannot be copied.
TEST_F(BuildEngineEnvTest, FailingLegacyCopyIsOneLineAndTheStartGoesOn) {
  fs::create_directories(sinterna_ / "estado_persistente" / "sub");
  std::error_code ec;
  // One link at the top and one in a subfolder, so more than one item can fail and the single-line
  // rule is really put to the test.
  for (const fs::path& link : {fs::path("roto"), fs::path("sub") / "roto"}) {
    fs::create_symlink(tmp_.path() / "no_existe", sinterna_ / "estado_persistente" / link, ec);
    // Some systems or accounts may not create symbolic links; the test is then skipped, not
    // failed.
    if (ec) GTEST_SKIP() << "cannot make a symbolic link here: " << ec.message();
  }

  ::testing::internal::CaptureStderr();
  const EnvBlock env = build();
  // Ends the capture before the checks start, so their own output is not mixed into the text under
  // test.
  const std::string err = ::testing::internal::GetCapturedStderr();

  const std::string prefix = "No se pudo migrar la memoria histórica de ZOREL: ";
  // A search that may match at position 0 alone, which makes it a test for how the text begins.
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
  // Anything longer than the prefix and the line end together means that a reason was printed
  // between them.
  EXPECT_GT(err.size(), prefix.size() + std::string(platform::kLineEnd).size()) << "no reason given";
  // However many items failed, the warning is a single line.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_TRUE(err.ends_with(platform::kLineEnd)) << err;

  // The failed copy must cost nothing else: the state folder exists and the variables that point
  // to it are set as usual.
  EXPECT_TRUE(fs::is_directory(state_));
  EXPECT_EQ(env.get("ZOREL_ESTADO_DIR"), state_.string());
  EXPECT_EQ(env.get("ZOREL_VOCES_CREADAS_DIR"), (state_ / "voces_creadas").string());
}

// ---------------------------------------------------------------------------
// Earlier logs kept beside the log

class KeptLogsTest : public ::testing::Test {
 protected:
  fs::path log() const { return dir_.path() / "zorel.log"; }
  // Spells the name out instead of calling kept_log_path, so a change in the naming scheme makes
  // these tests fail.
  fs::path kept(int n) const { return dir_.path() / ("zorel." + std::to_string(n) + ".log"); }
  // A file that cannot be read gives a marker text, which then shows up in the comparison instead
  // of stopping the test.
  std::string read(const fs::path& p) const { return platform::read_file(p).value_or("<missing>"); }
  // Every name in the folder with its content ("<folder>" for a folder).
  std::map<std::string, std::string> folder() const {
    // Holds the top level of the folder; what lies inside a subfolder is not looked at.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      out[utf8(e.path().filename())] = e.is_directory() ? "<folder>" : read(e.path());
    return out;
  }
  void clear() const {
    // Removes folders with their content too, since some tests put a filled folder where a log
    // would be.
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
  }
  // One start: the earlier logs are kept, then the log is emptied and
  // written as the launcher does.
  void start(const std::string& text) {
    // Must come first, because opening the log for writing empties it and the text of the previous
    // start would be lost.
    keep_earlier_logs(log());
    platform::OutputFile(log()).write(text);
  }

 private:
  TempDir dir_;
};

// After six starts the oldest kept log holds "start 1"; the seventh pushes it out and moves the
// others up by one, so "start 6" becomes number 1 and "start 2" number 5.
TEST_F(KeptLogsTest, SevenStartsKeepTheFiveBeforeTheLastInOrder) {
  keep_earlier_logs(log());  // the very first start has nothing to keep
  EXPECT_TRUE(folder().empty());
  for (int k = 1; k <= 7; ++k) start("start " + std::to_string(k));
  const std::map<std::string, std::string> expected = {
      {"zorel.log", "start 7"},   {"zorel.1.log", "start 6"}, {"zorel.2.log", "start 5"},
      {"zorel.3.log", "start 4"}, {"zorel.4.log", "start 3"}, {"zorel.5.log", "start 2"}};
  EXPECT_EQ(folder(), expected);
}

TEST_F(KeptLogsTest, FreeNumbersAreFilledNotKeptFree) {
  // Numbers left free by a start whose keeping stopped half-way, or by a
  // user who deleted a log: only the logs below the first free number move.
  struct Case {
    const char* name;
    // The kept numbers that exist beforehand. Each file contains its own number, so the result
    // shows where every log went: with 1, 2, 4 and 5 present, 1 moves to 2, 2 moves to the free 3,
    // and 4 and 5 stay.
    std::vector<int> present;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"first number free",
       {2, 3, 4, 5},
       {{"zorel.1.log", "last"}, {"zorel.2.log", "2"}, {"zorel.3.log", "3"}, {"zorel.4.log", "4"},
        {"zorel.5.log", "5"}}},
      {"middle number free",
       {1, 2, 4, 5},
       {{"zorel.1.log", "last"}, {"zorel.2.log", "1"}, {"zorel.3.log", "2"}, {"zorel.4.log", "4"},
        {"zorel.5.log", "5"}}},
      {"only the oldest",
       {5},
       {{"zorel.1.log", "last"}, {"zorel.5.log", "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one folder, so it is emptied before each.
    clear();
    for (int n : c.present) platform::write_file(kept(n), std::to_string(n));
    platform::write_file(log(), "last");
    keep_earlier_logs(log());
    EXPECT_EQ(folder(), c.expected);
  }
}

TEST_F(KeptLogsTest, LogStillOpenForWritingIsKeptAndGoesOnGrowingThere) {
  // The engine of the last start may still run (or a program it started),
  // writing through the handle it inherited: that is the launcher's own
  // kind of handle, which lets the file be moved while open.
  platform::OutputFile engine_output(log());
  engine_output.write("antes\n");
  // Number 1 is taken, so the open log can move there after this one has gone up to number 2.
  platform::write_file(kept(1), "older");
  keep_earlier_logs(log());
  platform::OutputFile(log()).write("nuevo\n");
  // Written through the old handle after a new log exists under the old name: the text must follow
  // the moved file and not end up in the new one.
  engine_output.write("despues\n");
  engine_output.close();
  EXPECT_EQ(read(log()), "nuevo\n");
  EXPECT_EQ(read(kept(1)), "antes\ndespues\n");
  EXPECT_EQ(read(kept(2)), "older");
}

TEST_F(KeptLogsTest, WhatCannotBeMovedLeavesEverythingAsItWas) {
  // The oldest log cannot go (a folder with something in it stands in for
  // any file the system refuses to remove): the log stays where it is,
  // and nothing of the earlier logs has moved.
  for (int n = 1; n <= 4; ++n) platform::write_file(kept(n), std::to_string(n));
  // With all five numbers taken, number 5 has to go before anything can move. A folder with
  // content resists that removal, so the attempt stops before the first move.
  fs::create_directories(kept(5) / "dentro");
  platform::write_file(log(), "last");
  const auto before = folder();
  keep_earlier_logs(log());
  // Equality with the earlier picture covers the log, the four kept files and the blocking folder
  // at once.
  EXPECT_EQ(folder(), before);

  // A log that is not a file is not touched either.
  clear();
  fs::create_directories(log() / "dentro");
  keep_earlier_logs(log());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"zorel.log", "<folder>"}}));
}

// The leftover has the log's name with .tmp added. Its text must not reach a kept log, and the
// file itself must be gone afterwards.
TEST_F(KeptLogsTest, LeftoverFromAnInterruptedKeepingIsReplaced) {
  platform::write_file(log().string() + ".tmp", "from a start cut short");
  platform::write_file(log(), "last");
  keep_earlier_logs(log());
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"zorel.1.log", "last"}}));
}

// ---------------------------------------------------------------------------
// Log header and banner

TEST(LogHeaderTest, SixLinesWithTheGivenTime) {
  // These paths need not exist, as the header just prints them. The accented letters check that
  // they come out as UTF-8.
  const fs::path root = fs::path(u8"/instalación/ZOREL");
  const fs::path py = root / "python" / "python.exe";
  const fs::path entry = root / "app" / "sinterna" / "web" / "bootstrap_desktop.py";
  const fs::path state = fs::path(u8"/perfil/Ñandú") / "ZOREL" / "data" / "abc";
  // The header takes the platform's line end by itself, whereas the banner is given one by its
  // caller.
  const std::string nl = platform::kLineEnd;
  // The sixth line is the empty one that closes the header, hence the two line ends after the
  // state folder.
  EXPECT_EQ(log_header("2024-03-05 07:08:09", py, entry, 9137, state),
            "ZOREL start 2024-03-05 07:08:09" + nl + "python=" + utf8(py) + nl + "entry=" +
                utf8(entry) + nl + "port=9137" + nl + "state=" + utf8(state) + nl + nl);
}

// The count of six includes both rules: a rule, the title, the address with the port, the log
// path, the hint on how to stop, and the closing rule.
TEST(BannerTest, SixLinesBetweenTwoRules) {
  const fs::path log = fs::path(u8"/perfil/Ñandú") / ".zorel" / "zorel.log";
  const std::string rule(60, '=');
  const std::string expected = rule + "\n" + "  ZOREL Desktop\n" + "  -> http://localhost:9123/\n" +
                               "  Log: " + utf8(log) + "\n" +
                               "  Cierra esta ventana o Ctrl+C para detener.\n" + rule + "\n";
  EXPECT_EQ(banner(9123, log, "\n"), expected);

  // The line end is the caller's: CR LF for the log on Windows.
  std::string crlf;
  // Derives the second expectation from the first by turning each line feed into CR LF, so the two
  // differ in nothing but their line ends.
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(banner(9123, log, "\r\n"), crlf);
}

}  // namespace
}  // namespace zorel

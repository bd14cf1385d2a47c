/*
 * Runs migrate_legacy_state on real folder trees and checks what is copied, what is left alone and
 * when the marker appears. A test lays out old files under cm with put, sometimes adds files to
 * state, migrates, and reads the result back with get. The marker decides whether a later run does
 * anything, so it must follow a complete copy and stay absent after a failed one.
 */
#include "profile/preparation.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/file.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The stream is a temporary and closes at the end of its statement, so the file is complete before
// the migration reads it.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so a missing copy shows up as a failed
// comparison.
std::string get(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class LegacyMigrationTest : public ::testing::Test {
 protected:
  // Must stay first, as the two paths below are built from it. Neither folder is created here; the
  // migration has to make the state folder and its parents itself.
  TempDir tmp;
  fs::path cm = tmp.path() / "sinterna";
  fs::path state = tmp.path() / "local" / "ZOREL" / "data" / "clave";
  fs::path marker() const { return state / LEGACY_MARKER; }
};

TEST_F(LegacyMigrationTest, NothingToCopyStillCreatesTheFolderAndTheMarker) {
  migrate_legacy_state(cm, state);
  EXPECT_TRUE(fs::is_directory(state));
  EXPECT_EQ(get(marker()), std::string("Migrado por ZOREL Desktop.") + platform::kLineEnd);
}

// Only the marker's presence counts, not its text, so "x" is enough.
TEST_F(LegacyMigrationTest, MarkerPresentMeansNothingIsCopiedAgain) {
  put(marker(), "x");
  put(cm / "estado_persistente" / "memoria.json", "nueva");
  put(cm / "voces_creadas" / "voz.wav", "voz");
  migrate_legacy_state(cm, state);
  EXPECT_FALSE(fs::exists(state / "memoria.json"));
  EXPECT_FALSE(fs::exists(state / "voces_creadas"));
}

TEST_F(LegacyMigrationTest, StateIsMergedKeepingTimesAndFilesOfItsOwn) {
  put(cm / "estado_persistente" / "memoria.json", "antigua");
  put(cm / "estado_persistente" / "sub" / "dato.txt", "dato");
  // About 400 days back, so a copy stamped with the current time could not pass for the original.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(cm / "estado_persistente" / "sub" / "dato.txt", stamp);
  put(state / "memoria.json", "reciente");
  put(state / "propio.txt", "mío");
  migrate_legacy_state(cm, state);
  EXPECT_EQ(get(state / "memoria.json"), "antigua");  // the legacy copy overwrites
  EXPECT_EQ(get(state / "propio.txt"), "mío");        // what the source lacks stays
  EXPECT_EQ(get(state / "sub" / "dato.txt"), "dato");
  // The copy carries the source's time, not the time of copying.
  EXPECT_EQ(fs::last_write_time(state / "sub" / "dato.txt"),
            fs::last_write_time(cm / "estado_persistente" / "sub" / "dato.txt"));
  EXPECT_TRUE(fs::exists(marker()));
}

// Voices are looked for only after the legacy state has been merged. In the last row that merge
// brings "del estado", so the separate voices folder with "legado" is skipped.
TEST_F(LegacyMigrationTest, VoicesAreCopiedOnlyWhereNoneExistYet) {
  struct Case {
    const char* name;
    bool state_has_voices, legacy_state_has_voices;
    const char* expected;  // content of voces_creadas/voz.wav afterwards
  } cases[] = {
      {"plain copy", false, false, "legado"},
      {"the state folder already has voices", true, false, "propia"},
      {"the legacy state brought its own voices first", false, true, "del estado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the marker of the previous row, which would otherwise stop this row's migration
    // at once.
    fs::remove_all(tmp.path());
    put(cm / "voces_creadas" / "voz.wav", "legado");
    if (c.state_has_voices) put(state / "voces_creadas" / "voz.wav", "propia");
    if (c.legacy_state_has_voices) put(cm / "estado_persistente" / "voces_creadas" / "voz.wav", "del estado");
    migrate_legacy_state(cm, state);
    EXPECT_EQ(get(state / "voces_creadas" / "voz.wav"), c.expected);
    EXPECT_TRUE(fs::exists(marker()));
  }
}

// Links in the legacy state are followed; a loop of them or a dangling one
// is reported once the rest has been copied, and the marker stays unwritten
// so that the next start tries again.
TEST_F(LegacyMigrationTest, LinksAreFollowedAndBadOnesReportedAfterTheRest) {
  const fs::path legacy = cm / "estado_persistente";
  put(tmp.path() / "fuera.txt", "enlazado");
  put(legacy / "a.txt", "a");
  std::error_code ec;
  fs::create_symlink(tmp.path() / "fuera.txt", legacy / "enlace.txt", ec);
  if (ec) GTEST_SKIP() << "this system cannot create symbolic links here: " << ec.message();
  fs::create_symlink(tmp.path() / "no-existe", legacy / "roto.txt");
  // The link resolves to the folder that is being copied, so it is reported instead of being
  // entered again without end.
  fs::create_directory_symlink(legacy, legacy / "bucle");
  try {
    migrate_legacy_state(cm, state);
    FAIL() << "the dangling link and the loop must be reported";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("roto.txt"), std::string::npos) << what;
    EXPECT_NE(what.find("enlace en bucle"), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;  // one line
  }
  // The two failures must not cost the good entries, whatever order the folder lists them in.
  EXPECT_EQ(get(state / "enlace.txt"), "enlazado");
  EXPECT_EQ(get(state / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace zorel

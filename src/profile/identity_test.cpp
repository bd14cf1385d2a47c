/*
 * Pins down which organism ids may be kept, what a newly made id looks like, and how a start
 * reconciles identity.json with the settings file. The fixture points the profile variables into a
 * temporary folder; a test then plants a record, a settings file or both, calls run() and compares
 * the result with what is on disk. A usable id in the record wins, one in the settings comes next,
 * and a fresh one is made last. Table tests share one profile across their cases, so leftovers
 * have to be removed or counted on.
 */
#include "profile/identity.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test_support::TempDir;

using test_support::EnvGuard;

// The alphabet has 18 letters and the digits 2 to 9, 26 symbols in all. A to F are left out, so a
// letter in the id breaks a run of hexadecimal digits. Twelve digits still match this form, and
// such an id counts as sensitive, so a match alone does not make an id usable.
const std::regex kOpaqueForm("ZOREL_[GHJKLMNPQRSTUVWXYZ2-9]{12}");
// A version 4 UUID in lower case: the third group starts with the version digit 4, and the fourth
// with 8, 9, a or b, which carry the variant bits.
const std::regex kUuidForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// ---------------------------------------------------------------------------
// _oid_sensible

TEST(OidSensibleTest, Table) {
  // The near misses matter as much as the hits. ZOREL_ABCDEF12345 has eleven hexadecimal digits
  // and passes, while one more digit makes an id sensitive. A change to the rule should add a row
  // on both sides of its limit.
  struct Case {
    std::string id;
    bool sensitive;
  } cases[] = {
      // Shared by older versions, and the empty id; compared trimmed and in
      // upper case.
      {"", true},
      {"   ", true},
      {"ZOREL_A", true},
      {"ZOREL_B", true},
      {"zorel_b", true},
      {" ZOREL_A\t", true},
      {"ZOREL_LOCAL_PC", true},
      {"zorel_local_pc", true},
      {"ZOREL_AB", false},
      {"ZOREL_LOCAL", false},
      // Desktop ids of older versions.
      {"ZOREL_DESKTOP_ABC", true},
      {"zorel_desktop_x", true},
      {"ZOREL_DESKTOP_", true},
      {"ZOREL_DESKTOP", false},
      {"XZOREL_DESKTOP_A", false},
      // Twelve hexadecimal digits in a row after the prefix, anywhere.
      {"ZOREL_0123456789AB", true},
      {"ZOREL_ABCDEF12345", false},
      {"ZOREL_X_0123456789AB", true},
      {"ZOREL_0123-456789ABCDEF", false},
      {"XZOREL_ABCDEF123456", true},
      {"0123456789ABCDEF0123", false},
      {"ORG_0123456789ABCDEF", false},
      {"zorel_0123456789ab", true},
      {"ZOREL_GHJ_0123456789ABCDEF_XYZ", true},
      {"ZOREL_0123456789A_0123456789A", false},  // two runs of eleven
      {"ZOREL_0123456789AG0123456789A", false},
      {"0123456789ABZOREL_", false},             // the digits come before
      {"ZOREL_012345Ñ6789AB", false},            // a non-ASCII letter breaks the run
      {"ZOREL_G.ZOREL_0123456789AB", true},      // the second prefix counts
      {"ZOREL_ZOREL_0123456789AB", true},
      // Fresh opaque ids: sensitive only when all twelve are digits.
      {"ZOREL_GHJK23456789", false},
      {"ZOREL_ZZZZZZZZZZZZ", false},
      {"ZOREL_234567892345", true},
      {"mi-organismo", false},
      {"Ñandú", false},
  };
  for (const Case& c : cases) {
    // The quotes make blanks visible in a failure message; the empty id and the one of three
    // spaces would otherwise look the same.
    SCOPED_TRACE("\"" + c.id + "\"");
    EXPECT_EQ(_oid_sensible(c.id), c.sensitive);
  }
}

TEST(OidSensibleTest, LongIdsAreJudgedWhole) {
  // The id comes from files a user can edit; a very long one is judged
  // like a short one.
  const std::string filler(200000, 'G');
  // G is not a hexadecimal digit, so the sole run in this text is the twelve digits at its very
  // end. The id is sensitive only if the search gets past 200000 characters.
  EXPECT_TRUE(_oid_sensible("ZOREL_" + filler + "0123456789AB"));
  // One digit fewer: the run of eleven stays below the limit however long the text before it is.
  EXPECT_FALSE(_oid_sensible("ZOREL_" + filler + "0123456789A"));
  std::string prefixes;
  // 20000 prefixes make 120000 characters in which no run reaches twelve: the E of the prefix is
  // hexadecimal, but its neighbours are not. A search that went from each prefix to the end of the
  // text would have the most work here.
  for (int i = 0; i < 20000; ++i) prefixes += "ZOREL_";
  EXPECT_FALSE(_oid_sensible(prefixes));
  EXPECT_TRUE(_oid_sensible(prefixes + "FEDCBA987654"));
}

// ---------------------------------------------------------------------------
// _asa_opaca

TEST(AsaOpacaTest, PrefixAndTwelveCharactersOfTheAlphabet) {
  // A set drops duplicates, so its final size tells how many distinct ids were drawn.
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string id = _asa_opaca();
    // An assertion and not an expectation, so a broken generator is reported once instead of up to
    // 500 times.
    ASSERT_TRUE(std::regex_match(id, kOpaqueForm)) << id;
    seen.insert(id);
  }
  // With 26 to the power of 12 possible ids, about 9.5e16, two equal ones among 500 even draws are
  // practically ruled out. A smaller count points to a generator that repeats itself.
  EXPECT_EQ(seen.size(), 500u);
}

// ---------------------------------------------------------------------------
// ensure_installation_identity

class IdentityTest : public ::testing::Test {
 protected:
  // Both variables are set before user_config_dir() is called, so that a path taken from them lies
  // in the temporary folder and not in the profile of whoever runs the tests.
  void SetUp() override {
    platform::set_env("USERPROFILE", path_utf8(tmp_.path() / "perfil"));
    platform::set_env("LOCALAPPDATA", path_utf8(tmp_.path() / "local"));
    cfg_ = user_config_dir();
    fs::create_directories(cfg_);
  }

  fs::path env_path() const { return cfg_ / SETTINGS_FILE_NAME; }
  fs::path record_path() const { return user_id_dir() / "identity.json"; }

  // Relies on the settings folder that SetUp made. The text replaces the whole file, including an
  // organism id that an earlier run() put there.
  void write_settings(const std::string& text) { platform::write_file(env_path(), text); }
  // Makes the folder first, because several tables delete the identity folder between cases. The
  // bytes go in unchecked, so damaged records can be planted as well.
  void write_record(const std::string& bytes) {
    fs::create_directories(user_id_dir());
    platform::write_file(record_path(), bytes);
  }
  // A file that cannot be read gives an empty text, which Json::parse then rejects with an
  // exception. A missing record therefore fails a test that calls record_on_disk().
  std::string record_text() const { return platform::read_file(record_path()).value_or(""); }
  Json record_on_disk() const { return Json::parse(record_text()); }
  Settings settings() const { return load_env_file(env_path()); }

  Json run() { return ensure_installation_identity(cfg_); }

  // Members are built in this order and before SetUp runs, so the guard exists before the
  // variables change. Destruction goes the other way: the temporary folder goes first, the guard
  // after it.
  EnvGuard env_{{"USERPROFILE", "LOCALAPPDATA"}};
  TempDir tmp_;
  fs::path cfg_;
};

// Stands in the table for an id that cannot be known beforehand. The angle brackets keep it apart
// from real ids; the test then checks the form in place of the value.
const char* const kFresh = "<fresh>";

// A usable id in the record beats a usable one in the settings, and a fresh id is made when
// neither is usable. The legacy id is set only when a fresh id replaces a sensitive one, and the
// record's comes before the settings': ZOREL_DESKTOP_ABC stored and ZOREL_B configured leave
// ZOREL_DESKTOP_ABC as legacy.
TEST_F(IdentityTest, OrganismIdDecisionTable) {
  struct Case {
    const char* name;
    // Without a value the key is missing from the record. A nullptr in a row is a value, namely
    // JSON null, so the key is then present.
    std::optional<Json> stored;                // "organism_id" of the record
    // Without a value there is no settings file, while an empty string writes the key with nothing
    // after the equals sign.
    std::optional<std::string> configured;     // QOR_ORGANISMO_ID
    std::string organism;                      // or kFresh
    std::optional<std::string> legacy;         // "legacy_organism_id" afterwards
    // The default lets rows leave out this last member; those that set it start with a legacy id
    // already in the record.
    std::optional<std::string> earlier_legacy = std::nullopt;
  } cases[] = {
      {"usable stored wins over usable configured", "ZOREL_GHJKLMNPQRST", "ZOREL_23456789GHJK",
       "ZOREL_GHJKLMNPQRST", std::nullopt},
      {"usable stored, sensitive configured", "ZOREL_GHJKLMNPQRST", "ZOREL_A", "ZOREL_GHJKLMNPQRST",
       std::nullopt},
      {"usable stored is trimmed", " mi-organismo\t", std::nullopt, "mi-organismo", std::nullopt},
      {"sensitive stored, usable configured", "ZOREL_LOCAL_PC", "ZOREL_23456789GHJK",
       "ZOREL_23456789GHJK", std::nullopt},
      {"no stored, usable configured", std::nullopt, " ZOREL_23456789GHJK ", "ZOREL_23456789GHJK",
       std::nullopt},
      {"empty stored, usable configured", "", "ZOREL_23456789GHJK", "ZOREL_23456789GHJK", std::nullopt},
      {"null stored, usable configured", nullptr, "ZOREL_23456789GHJK", "ZOREL_23456789GHJK",
       std::nullopt},
      {"sensitive stored, nothing configured", "zorel_local_pc", std::nullopt, kFresh, "zorel_local_pc"},
      {"sensitive stored, sensitive configured", "ZOREL_DESKTOP_ABC", "ZOREL_B", kFresh,
       "ZOREL_DESKTOP_ABC"},
      {"hexadecimal stored, empty configured", "ZOREL_0123456789AB", "", kFresh, "ZOREL_0123456789AB"},
      {"all-digit opaque id stored", "ZOREL_234567892345", std::nullopt, kFresh, "ZOREL_234567892345"},
      {"no stored, sensitive configured", std::nullopt, "ZOREL_A", kFresh, "ZOREL_A"},
      {"blank stored, sensitive configured", "   ", "ZOREL_DESKTOP_1", kFresh, "ZOREL_DESKTOP_1"},
      {"false stored, sensitive configured", false, "ZOREL_B", kFresh, "ZOREL_B"},
      {"nothing anywhere", std::nullopt, std::nullopt, kFresh, std::nullopt},
      {"empty stored, empty configured", "", "", kFresh, std::nullopt},
      {"earlier legacy id stays", "ZOREL_GHJKLMNPQRST", std::nullopt, "ZOREL_GHJKLMNPQRST", "ZOREL_VIEJO",
       "ZOREL_VIEJO"},
      {"earlier legacy id stays when nothing is replaced", std::nullopt, std::nullopt, kFresh,
       "ZOREL_VIEJO", "ZOREL_VIEJO"},
      {"earlier legacy id overwritten", "ZOREL_B", std::nullopt, kFresh, "ZOREL_B", "ZOREL_VIEJO"},
      {"number stored counts as its text", 20240501, std::nullopt, "20240501", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Record and settings both go, since an id left in either place by the case before would take
    // part in the next decision.
    fs::remove_all(user_id_dir());
    fs::remove(env_path());
    // A fixed installation id shows at the end of the case that changing the organism id leaves it
    // alone.
    Json before = {{"installation_id", "inst-1"}};
    if (c.stored) before["organism_id"] = *c.stored;
    if (c.earlier_legacy) before["legacy_organism_id"] = *c.earlier_legacy;
    write_record(before.dump());
    if (c.configured) write_settings("QOR_ORGANISMO_ID=" + *c.configured + "\n");

    const Json record = run();
    // Objects of ordered_json compare as sequences, so this also requires the same key order in
    // the file.
    EXPECT_EQ(record, record_on_disk());
    const std::string organism = record.at("organism_id").get<std::string>();
    if (c.organism == kFresh) {
      EXPECT_TRUE(std::regex_match(organism, kOpaqueForm)) << organism;
    } else {
      EXPECT_EQ(organism, c.organism);
    }
    if (c.legacy) {
      // The null default turns a missing key into a failed comparison, where at() would throw and
      // end the whole table.
      EXPECT_EQ(record.value("legacy_organism_id", Json()), *c.legacy);
    } else {
      EXPECT_FALSE(record.contains("legacy_organism_id")) << record.dump();
    }
    // The engine receives the organism id through the settings file.
    EXPECT_EQ(settings().at("QOR_ORGANISMO_ID"), organism);
    EXPECT_EQ(record.at("installation_id"), "inst-1");
  }
}

TEST_F(IdentityTest, ReplacedIdIsNeverChosenAgain) {
  write_settings("QOR_ORGANISMO_ID=ZOREL_A\n");
  const Json first = run();
  const std::string fresh = first.at("organism_id").get<std::string>();
  // The rest of the test compares against this id, so there is no point in going on with a
  // malformed one.
  ASSERT_TRUE(std::regex_match(fresh, kOpaqueForm)) << fresh;
  EXPECT_EQ(first.at("legacy_organism_id"), "ZOREL_A");
  EXPECT_EQ(settings().at("QOR_ORGANISMO_ID"), fresh);

  // Later runs keep the new id and still remember the old one.
  const Json second = run();
  EXPECT_EQ(second.at("organism_id"), fresh);
  EXPECT_EQ(second.at("legacy_organism_id"), "ZOREL_A");
  EXPECT_EQ(second.at("installation_id"), first.at("installation_id"));
  // With a usable id in both places a further run changes nothing, neither values nor key order.
  EXPECT_EQ(second, first);
}

// The first run copies the organism id into the settings, and the second finds it there. The
// installation id has no such copy, so losing the record means a new one. No legacy id appears,
// because nothing sensitive was replaced.
TEST_F(IdentityTest, LostRecordKeepsOrganismIdThroughSettings) {
  const Json first = run();
  fs::remove(record_path());
  const Json second = run();
  EXPECT_EQ(second.at("organism_id"), first.at("organism_id"));
  EXPECT_NE(second.at("installation_id"), first.at("installation_id"));
  EXPECT_FALSE(second.contains("legacy_organism_id"));
}

// Text is trimmed and kept whatever its form; null, false, 0, blank text and empty containers
// count as no id. Other values become their JSON text, so 42 gives "42". A record that is not an
// object, or not clean UTF-8 JSON, loses its id altogether.
TEST_F(IdentityTest, InstallationIdKeptOrMadeAfresh) {
  struct Case {
    const char* name;
    std::string record;  // the bytes of identity.json; empty: no file
    std::optional<std::string> kept;
  } cases[] = {
      {"no record", "", std::nullopt},
      {"kept", R"({"installation_id": "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"})",
       "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"},
      {"any text kept, trimmed", R"({"installation_id": "  Mi PC  "})", "Mi PC"},
      {"only spaces", R"({"installation_id": "   "})", std::nullopt},
      {"empty text", R"({"installation_id": ""})", std::nullopt},
      {"null", R"({"installation_id": null})", std::nullopt},
      {"false", R"({"installation_id": false})", std::nullopt},
      {"zero", R"({"installation_id": 0})", std::nullopt},
      {"empty array", R"({"installation_id": []})", std::nullopt},
      {"empty object", R"({"installation_id": {}})", std::nullopt},
      {"number as its text", R"({"installation_id": 42})", "42"},
      {"true as its text", R"({"installation_id": true})", "true"},
      {"record is an array", R"([{"installation_id": "abc"}])", std::nullopt},
      {"record is text", R"("abc")", std::nullopt},
      {"invalid json", R"({"installation_id": "abc")", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"installation_id\": \"abc\"}", std::nullopt},
      {"invalid utf-8", "{\"installation_id\": \"abc\", \"x\": \"\xff\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings file stays from case to case. It supplies the organism id but holds no
    // installation id, so that one still has to come from the record or be made.
    fs::remove_all(user_id_dir());
    if (!c.record.empty()) write_record(c.record);
    const Json record = run();
    const std::string id = record.at("installation_id").get<std::string>();
    if (c.kept) {
      EXPECT_EQ(id, *c.kept);
    } else {
      EXPECT_TRUE(std::regex_match(id, kUuidForm)) << id;
    }
    // The state folder is named by the id just written.
    EXPECT_EQ(organism_state_dir().filename(), utf8_path(identity_key(record)));
  }
}

TEST_F(IdentityTest, UnreadableRecordStartsAfresh) {
  // A record with a byte-order mark is not read at all: none of its keys
  // survive, not even the unknown ones.
  write_record("\xEF\xBB\xBF{\"zz\": 1, \"installation_id\": \"abc\", \"organism_id\": \"ZOREL_GHJKLMNPQRST\"}");
  write_settings("QOR_ORGANISMO_ID=ZOREL_A\n");
  const Json record = run();
  EXPECT_FALSE(record.contains("zz"));
  EXPECT_NE(record.at("installation_id"), "abc");
  // Proof that the record was ignored: had its usable ZOREL_GHJKLMNPQRST been read, it would have
  // won and no legacy id would have been set.
  EXPECT_EQ(record.at("legacy_organism_id"), "ZOREL_A");
  // Searching backwards from position 0 can match only at the start of the text, so npos means
  // that the rewritten file has no byte-order mark.
  EXPECT_EQ(record_text().rfind("\xEF\xBB\xBF", 0), std::string::npos);
}

TEST_F(IdentityTest, RecordNestedBeyondAnyStackStartsAfresh) {
  // The record is written back at every start; one this deep used to end
  // every start on the stack's limit until the user removed the file.
  constexpr std::size_t kLevels = 200000;
  // The brackets balance, so the text is well-formed JSON and its depth alone is the reason to
  // turn it down.
  write_record(R"({"installation_id": "abc", "x": )" + std::string(kLevels, '[') +
               std::string(kLevels, ']') + "}");
  const Json record = run();
  EXPECT_FALSE(record.contains("x"));
  EXPECT_NE(record.at("installation_id"), "abc");
  EXPECT_EQ(record_on_disk(), record);
}

// Keys already in the record keep their position even when their value is rewritten. Missing ones
// are appended as schema, installation_id, organism_id, name, cara_genero and cara_tono, with a
// new legacy id after them. So organism_id, b becomes organism_id, b, schema, installation_id and
// so on.
TEST_F(IdentityTest, RecordKeysKeepTheirPlace) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> keys;
  } cases[] = {
      {"new record", "", {"schema", "installation_id", "organism_id", "name", "cara_genero", "cara_tono"}},
      {"unknown key first",
       R"({"a": 1, "organism_id": "ZOREL_GHJKLMNPQRST"})",
       {"a", "organism_id", "schema", "installation_id", "name", "cara_genero", "cara_tono"}},
      {"known keys out of order",
       R"({"cara_tono": "negro", "zz": [1, {"b": null}], "schema": "viejo", "legacy_organism_id": "ZOREL_B"})",
       {"cara_tono", "zz", "schema", "legacy_organism_id", "installation_id", "organism_id", "name",
        "cara_genero"}},
      {"legacy id added last", R"({"organism_id": "ZOREL_A", "b": "x"})",
       {"organism_id", "b", "schema", "installation_id", "name", "cara_genero", "cara_tono",
        "legacy_organism_id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user_id_dir());
    // Needed for the last row: with a usable id left in the settings, ZOREL_A would be replaced by
    // that one and no legacy key would be added.
    fs::remove(env_path());
    if (!c.before.empty()) write_record(c.before);
    run();
    const Json on_disk = record_on_disk();
    std::vector<std::string> keys;
    for (const auto& [k, v] : on_disk.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(on_disk.at("schema"), "zorel.identity.v1");
    // Unknown values stay exactly as they were.
    if (!c.before.empty()) {
      const Json before = Json::parse(c.before);
      for (const auto& [k, v] : before.items()) {
        // These keys may be rewritten by the run, so their old values are not expected back. No
        // row supplies installation_id, name or cara_genero; one that did would have them compared
        // as well.
        if (k != "schema" && k != "organism_id" && k != "cara_tono" && k != "legacy_organism_id") {
          EXPECT_EQ(on_disk.at(k), v) << k;
        }
      }
    }
  }
}

// The record stays between cases, and that is part of the test: after the row that leaves the name
// Etiqueta, the next one expects Animalito. The three values are thus worked out from the settings
// at each run and not kept from the record. Unlike the installer's selection, a name is not cut
// here and an unknown gender is accepted.
TEST_F(IdentityTest, AppearanceMirroredFromSettings) {
  struct Case {
    const char* name;
    std::string settings;
    std::string nombre, genero, tono;
  } cases[] = {
      {"no settings file", "", "Animalito", "masculino", "blanco"},
      {"long name in full", "QOR_ORGANISMO_NOMBRE=  Ñandú del monte grande 🦊 \nQOR_ORGANISMO_LABEL=Otro\n",
       "Ñandú del monte grande 🦊", "masculino", "blanco"},
      {"label when the name is empty", "QOR_ORGANISMO_NOMBRE=\nQOR_ORGANISMO_LABEL=Etiqueta\n", "Etiqueta",
       "masculino", "blanco"},
      {"label alone", "QOR_ORGANISMO_LABEL=Etiqueta\n", "Etiqueta", "masculino", "blanco"},
      {"any gender, lower-cased", "ZOREL_CARA_GENERO=Otro\n", "Animalito", "otro", "blanco"},
      {"gender in capitals", "ZOREL_CARA_GENERO= FEMENINO \n", "Animalito", "femenino", "blanco"},
      {"non-ASCII gender", "ZOREL_CARA_GENERO=ÉLITE\n", "Animalito", "élite", "blanco"},
      {"empty gender", "ZOREL_CARA_GENERO=\n", "Animalito", "masculino", "blanco"},
      {"tone normalised", "ZOREL_CARA_TONO= Rosado\n", "Animalito", "masculino", "rosado"},
      {"old tone name", "ZOREL_CARA_TONO=moreno\n", "Animalito", "masculino", "cafe"},
      {"unknown tone", "ZOREL_CARA_TONO=violeta\n", "Animalito", "masculino", "blanco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(env_path());
    if (!c.settings.empty()) write_settings(c.settings);
    const Json record = run();
    EXPECT_EQ(record.at("name"), c.nombre);
    EXPECT_EQ(record.at("cara_genero"), c.genero);
    EXPECT_EQ(record.at("cara_tono"), c.tono);
    EXPECT_EQ(record_on_disk(), record);
  }
}

TEST_F(IdentityTest, RecordTextFormAndNoTemporaryLeft) {
  write_settings("QOR_ORGANISMO_NOMBRE=Ñandú\n");
  // A temporary left by a crash is simply overwritten.
  write_record("{\"organism_id\": \"ZOREL_GHJKLMNPQRST\"}");
  platform::write_file(user_id_dir() / "identity.json.tmp", "{ half");
  run();

  const std::string nl = platform::kLineEnd;
  const std::string text = record_text();
  // The search from position 0 makes this a test of how the text begins. The organism id comes
  // first because the planted record already had that key; schema is the first one appended.
  EXPECT_EQ(text.rfind("{" + nl + "  \"organism_id\": \"ZOREL_GHJKLMNPQRST\"," + nl +
                           "  \"schema\": \"zorel.identity.v1\"," + nl,
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("  \"name\": \"Ñandú\"," + nl), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\"" + nl + "}" + nl)) << text;
  // Every line ends alike, the platform's way.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lines;
    // Compares the characters that end at this line feed with the platform's line end. The text
    // begins with a brace, so the first line feed is at index 1 or later and a line end of two
    // characters does not reach before the start.
    EXPECT_TRUE(text.compare(i + 1 - nl.size(), nl.size(), nl) == 0) << "line " << lines;
  }
  // Two lines for the braces and six for organism_id, schema, installation_id, name, cara_genero
  // and cara_tono.
  EXPECT_EQ(lines, 8u);
  EXPECT_FALSE(fs::exists(user_id_dir() / "identity.json.tmp"));
  // The settings file got its line in the platform's line ends as well.
  EXPECT_EQ(platform::read_file(env_path()).value_or(""),
            "QOR_ORGANISMO_NOMBRE=Ñandú" + nl + "QOR_ORGANISMO_ID=ZOREL_GHJKLMNPQRST" + nl);
}

TEST_F(IdentityTest, SettingsFileMadeWithTheSingleLineAndOthersKept) {
  const Json record = run();
  EXPECT_TRUE(fs::is_directory(user_id_dir()));
  const std::string nl = platform::kLineEnd;
  EXPECT_EQ(platform::read_file(env_path()).value_or(""),
            "QOR_ORGANISMO_ID=" + record.at("organism_id").get<std::string>() + nl);

  // The settings now name a sensitive id while the record holds a usable one. The record wins and
  // its id replaces the value on the same line, with the comment and the port around it untouched.
  write_settings("# mis ajustes\nQOR_ORGANISMO_ID=ZOREL_B\nQOR_PUERTO=9105\n");
  const Json again = run();
  EXPECT_EQ(again.at("organism_id"), record.at("organism_id"));
  EXPECT_EQ(platform::read_file(env_path()).value_or(""),
            "# mis ajustes" + nl + "QOR_ORGANISMO_ID=" + record.at("organism_id").get<std::string>() + nl +
                "QOR_PUERTO=9105" + nl);
}

TEST_F(IdentityTest, FailedRecordWriteLeavesRecordAndSettingsAlone) {
  const std::string before = R"({"installation_id": "inst-1", "organism_id": "ZOREL_A"})";
  write_record(before);
  write_settings("QOR_ORGANISMO_ID=ZOREL_A\n");
  // The temporary cannot be created where a folder of its name stands.
  fs::create_directories(user_id_dir() / "identity.json.tmp" / "x");
  EXPECT_THROW(run(), std::system_error);
  EXPECT_EQ(record_text(), before);
  // The record has to be written before the settings. Otherwise a failure here would leave a new
  // id in the settings and no trace of ZOREL_A as its legacy id.
  EXPECT_EQ(settings().at("QOR_ORGANISMO_ID"), "ZOREL_A");
}

TEST_F(IdentityTest, IdentityFolderThatCannotBeMadeGoesToTheCaller) {
  // A file where the identity folder should be.
  fs::create_directories(user_id_dir().parent_path());
  // Creating a folder fails where a regular file has the same name, so the run stops before there
  // is a record.
  platform::write_file(user_id_dir(), "no es una carpeta");
  EXPECT_THROW(run(), std::system_error);
  // No settings file appears either, so no organism id is handed on without a record behind it.
  EXPECT_FALSE(fs::exists(env_path()));
}

}  // namespace
}  // namespace zorel

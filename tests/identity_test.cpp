// The installation identity as a real start makes and keeps it.
#include <regex>

#include <nlohmann/json.hpp>

#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace test_support;

using Json = nlohmann::ordered_json;

// The set leaves out A to F, I, O, 0 and 1, and exactly twelve characters must follow the prefix.
// An old shared id such as "ZOREL_A" therefore cannot match.
const std::regex kOpaqueForm("ZOREL_[GHJKLMNPQRSTUVWXYZ2-9]{12}");
// A version 4 UUID in lower case: the third group starts with the version digit 4, the fourth with
// 8, 9, a or b for the variant.
const std::regex kUuidForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class IdentityStartTest : public LauncherTest {
 protected:
  fs::path dump() const { return dir / "env.json"; }
  fs::path record_path() const { return id_dir() / "identity.json"; }

  // One start whose engine records its environment and ends at once.
  Json start_and_dump(std::vector<std::string> arguments = {}) {
    // A dump left by an earlier start would pass for this one's, even if the engine never ran.
    fs::remove(dump());
    env["DEMO_ENV_DUMP"] = dump().string();
    env["DEMO_EXIT_CODE"] = "0";
    const RunResult r = run(std::move(arguments));
    EXPECT_EQ(r.code, 0) << r.err;
    // ASSERT macros cannot be used in a function that returns a value. The empty object lets the
    // caller's value() lookups fall back to their defaults, where a null would throw.
    if (!fs::exists(dump())) {
      ADD_FAILURE() << "the engine did not run";
      return Json::object();
    }
    return Json::parse(read_file(dump()));
  }
};

TEST_F(IdentityStartTest, InstallerRunMakesTheIdentityAndStartsKeepIt) {
  // Written first so that the wizard has nothing to ask. The 22-character name shows that the
  // record does not apply the wizard's limit of 14, while gender and tone are normalised.
  write_file(config_dir() / "organismo.env",
             "QOR_ORGANISMO_NOMBRE=Ñandú del monte grande\nZOREL_CARA_GENERO=Otro\nZOREL_CARA_TONO=moreno\n");
  const RunResult installer = run({"--apply-install-selection"});
  ASSERT_EQ(installer.code, 0) << installer.err;
  const Json record = Json::parse(read_file(record_path()));
  // A missing key gives "", which fails the pattern below with a readable message instead of
  // throwing.
  const std::string installation = record.value("installation_id", "");
  const std::string organism = record.value("organism_id", "");
  EXPECT_TRUE(std::regex_match(installation, kUuidForm)) << installation;
  EXPECT_TRUE(std::regex_match(organism, kOpaqueForm)) << organism;
  EXPECT_EQ(record.value("name", ""), "Ñandú del monte grande");
  EXPECT_EQ(record.value("cara_genero", ""), "otro");
  EXPECT_EQ(record.value("cara_tono", ""), "cafe");
  EXPECT_FALSE(fs::exists(id_dir() / "identity.json.tmp"));

  // The engine receives the organism id, and its state lives in the folder
  // named by the installation id.
  const fs::path state = local / "ZOREL" / "data" / installation;
  // The installer run has already made the identity. Two starts show that neither the first nor a
  // later one replaces it.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const Json e = start_and_dump();
    EXPECT_EQ(e.value("QOR_ORGANISMO_ID", ""), organism);
    EXPECT_EQ(e.value("ZOREL_ESTADO_DIR", ""), state.string());
    EXPECT_TRUE(fs::is_directory(state));
    const Json again = Json::parse(read_file(record_path()));
    // Compares the whole record, so no field may change; ordered_json makes the order of the keys
    // count too.
    EXPECT_EQ(again, record);
  }
}

TEST_F(IdentityStartTest, SharedIdOfAnOlderVersionNeverReachesTheEngine) {
  write_file(config_dir() / "organismo.env", "QOR_ORGANISMO_NOMBRE=Luna\nQOR_ORGANISMO_ID=ZOREL_A\n");
  const Json e = start_and_dump();
  const Json record = Json::parse(read_file(record_path()));
  const std::string organism = record.value("organism_id", "");
  EXPECT_TRUE(std::regex_match(organism, kOpaqueForm)) << organism;
  EXPECT_EQ(record.value("legacy_organism_id", ""), "ZOREL_A");
  EXPECT_EQ(e.value("QOR_ORGANISMO_ID", ""), organism);
  EXPECT_EQ(e.value("QOR_ORGANISMO_NOMBRE", ""), "Luna");
  // The line end in the searched text makes sure the id is the complete value and not the
  // beginning of a longer one.
  EXPECT_NE(read_file(config_dir() / "organismo.env").find("QOR_ORGANISMO_ID=" + organism + "\n"),
            std::string::npos);
  EXPECT_EQ(e.value("ZOREL_ESTADO_DIR", ""),
            (local / "ZOREL" / "data" / record.value("installation_id", "")).string());
}

TEST_F(IdentityStartTest, PlainStartWithoutInstallerRunMakesTheIdentity) {
  // A settings file without any appearance: the record takes the defaults.
  write_file(config_dir() / "organismo.env", "ZOREL_UI_PERFIL=\n");
  const Json e = start_and_dump();
  const Json record = Json::parse(read_file(record_path()));
  // The two fallbacks differ on purpose: if the id were missing on both sides, equal fallbacks
  // would let the check pass.
  EXPECT_EQ(e.value("QOR_ORGANISMO_ID", ""), record.value("organism_id", "x"));
  EXPECT_TRUE(std::regex_match(record.value("installation_id", ""), kUuidForm));
  EXPECT_EQ(record.value("name", ""), "Animalito");
}

}  // namespace
}  // namespace zorel

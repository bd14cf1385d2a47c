// The profile preparation run for real: the installer's run, the first
// start's questions and what reaches the organism.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "presence/probe.h"
#include "profile/settings.h"
#include "support/eventually.h"
#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kHeader = "=== ZOREL — Primer arranque ===\n";
const std::string kAskName = "Nombre del animalito [Animalito]: ";
const std::string kAskGender = "Género [masculino/femenino] [masculino]: ";
const std::string kAskTone =
    "Tono de piel ['blanco', 'celeste', 'rosado', 'amarillo', 'cafe', 'negro'] [blanco]: ";
const std::string kBanner = std::string(60, '=') + "\n  ZOREL Desktop\n";

// The whole answer to one plain HTTP/1.0 request; empty when nothing
// answered in time.
std::string http_get(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

class ProfileTest : public LauncherTest {
 protected:
  fs::path factory() const { return root / "app" / "config"; }
  fs::path settings() const { return config_dir() / "organismo.env"; }
  fs::path selection_record() const { return id_dir() / "installer_selection.json"; }

  // The demo's factory configuration, as an installation ships it.
  void copy_factory(const fs::path& to) {
    fs::create_directories(to);
    for (const char* name : {"organismo.env", "organelos.yml", "hardware.yml"})
      fs::copy_file(fs::path(ZOREL_SOURCE_DIR) / "demo" / "config" / name, to / name,
                    fs::copy_options::overwrite_existing);
  }
  std::string factory_template() { return read_file(fs::path(ZOREL_SOURCE_DIR) / "demo" / "config" / "organismo.env"); }

  nlohmann::json identity() { return nlohmann::json::parse(read_file(id_dir() / "identity.json")); }

  // Each case of a table starts from an empty profile.
  void empty_profile() {
    fs::remove_all(profile);
    fs::create_directories(profile);
  }
};

// `text` with the line "{key}=..." set to "{key}={value}".
std::string with_line(std::string text, const std::string& key, const std::string& value) {
  const std::size_t at = text.find("\n" + key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at + 1);
  return text.replace(at + 1, end - at - 1, key + "=" + value);
}

TEST_F(ProfileTest, InstallerSelectionIsAppliedOncePerDistinctSelection) {
  copy_factory(factory());
  // An old factory time, so that a copy that did not keep it shows.
  const auto old_time = fs::last_write_time(factory() / "organelos.yml") - std::chrono::hours(24 * 400);
  fs::last_write_time(factory() / "hardware.yml", old_time);
  write_file(root / "install_meta.json",
             R"({"nombre": "  Ñandú del río grande ", "genero": "FEMENINO ", "tono": "moreno", "version": "2.1"})");

  RunResult r = run({"--apply-install-selection"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The selection wrote the settings file, so the wizard asked nothing.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(log_path()));

  // The template's own lines stay, the selection's keys replace its values
  // in place, and the identity's organism id comes last.
  std::string expected = factory_template();
  expected = with_line(expected, "QOR_ORGANISMO_NOMBRE", "Ñandú del río ");
  expected = with_line(expected, "QOR_ORGANISMO_LABEL", "Ñandú del río ");
  expected = with_line(expected, "ZOREL_CARA_GENERO", "femenino");
  expected = with_line(expected, "ZOREL_CARA_TONO", "cafe");
  const std::string organism_id = identity()["organism_id"];
  expected += "QOR_ORGANISMO_ID=" + organism_id + "\n";
  EXPECT_EQ(read_file(settings()), expected);
  const std::string record =
      "{\n  \"version\": \"2.1\",\n  \"nombre\": \"Ñandú del río \",\n  \"genero\": \"femenino\",\n"
      "  \"tono\": \"cafe\"\n}\n";
  EXPECT_EQ(read_file(selection_record()), record);
  EXPECT_FALSE(fs::exists(id_dir() / "installer_selection.json.tmp"));
  // The identity ran last and mirrors the selection.
  EXPECT_EQ(identity()["name"], "Ñandú del río");
  EXPECT_EQ(identity()["cara_genero"], "femenino");
  EXPECT_EQ(identity()["cara_tono"], "cafe");
  for (const char* name : {"organelos.yml", "hardware.yml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(config_dir() / name), read_file(factory() / name));
    EXPECT_EQ(fs::last_write_time(config_dir() / name), fs::last_write_time(factory() / name));
  }

  // The same selection again: the user's own change to those keys stays.
  const std::string edited = with_line(read_file(settings()), "ZOREL_CARA_TONO", "negro");
  write_file(settings(), edited);
  const auto record_time = fs::last_write_time(selection_record());
  r = run({"--apply-install-selection"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(settings()), edited);
  EXPECT_EQ(read_file(selection_record()), record);
  EXPECT_EQ(fs::last_write_time(selection_record()), record_time);

  // A new installer with the same look applies the selection again.
  write_file(root / "install_meta.json",
             R"({"nombre": "  Ñandú del río grande ", "genero": "FEMENINO ", "tono": "moreno", "version": "2.2"})");
  r = run({"--apply-install-selection"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(settings()), expected);
  EXPECT_THAT(read_file(selection_record()), HasSubstr("\"version\": \"2.2\""));
}

TEST_F(ProfileTest, FirstStartAsksOnTheConsoleAndThePageShowsTheAnswers) {
  copy_factory(factory());
  stdin_text = "  Ñandú\nF\nCafe\n";
  const pid_t launcher = start();
  ASSERT_TRUE(eventually([] { return http_ready(9100, std::chrono::milliseconds(300)); }, 30s));
  const std::string page = http_get(9100, "/");
  EXPECT_THAT(page, HasSubstr("¡Hola! Soy Ñandú</h1>"));
  EXPECT_THAT(page, HasSubstr("#b07a52"));  // the "cafe" skin
  EXPECT_THAT(page, HasSubstr("#e64980"));  // the bow of the female face
  ::kill(launcher, SIGTERM);
  const RunResult r = finish(launcher, 30s);
  EXPECT_THAT(r.out, StartsWith(kHeader + kAskName + kAskGender + kAskTone + kBanner));
  const Settings s = load_env_file(settings());
  EXPECT_EQ(s.at("QOR_ORGANISMO_NOMBRE"), "Ñandú");
  EXPECT_EQ(s.at("ZOREL_CARA_GENERO"), "femenino");
  EXPECT_EQ(s.at("ZOREL_CARA_TONO"), "cafe");
  // The wizard started from the factory template.
  EXPECT_THAT(read_file(settings()), StartsWith("# Ajustes de fábrica del organismo ZOREL.\n"));
}

TEST_F(ProfileTest, ShortcutAndShortInputReachTheOrganism) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    std::map<std::string, std::string> vars;
    std::string shown;
    const char *nombre, *genero, *tono;
  };
  const Case cases[] = {
      {"input ends after the name", "Pepe\n", {}, kHeader + kAskName + kAskGender, "Pepe", "masculino", "blanco"},
      {"input at its end", std::nullopt, {}, kHeader + kAskName, "Animalito", "masculino", "blanco"},
      {"environment shortcut",
       std::nullopt,
       {{"ZOREL_NOMBRE", " Ñandú🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙 "}, {"ZOREL_CARA_GENERO", "Otro"}, {"ZOREL_CARA_TONO", " MORENO "}},
       "",
       "Ñandú🦙🦙🦙🦙🦙🦙🦙🦙🦙",
       "otro",
       "cafe"},
  };
  const fs::path dump = dir / "env.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    empty_profile();
    stdin_text = c.input;
    env = c.vars;
    env["DEMO_ENV_DUMP"] = dump.string();
    env["DEMO_EXIT_CODE"] = "0";
    const RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(c.shown + kBanner));
    // Without a factory template the file holds the six answers in order,
    // then the identity's organism id.
    const auto e = nlohmann::json::parse(read_file(dump));
    const std::string nombre = c.nombre;
    EXPECT_EQ(read_file(settings()),
              "QOR_ORGANISMO_NOMBRE=" + nombre + "\nQOR_ORGANISMO_LABEL=" + nombre +
                  "\nZOREL_UI_PERFIL=limpio\nZOREL_CARA_GENERO=" + c.genero + "\nZOREL_CARA_TONO=" + c.tono +
                  "\nZOREL_DISPLAY=desktop\nQOR_ORGANISMO_ID=" + e.value("QOR_ORGANISMO_ID", "?") + "\n");
    // The settings file's values win over the variables the launcher got.
    EXPECT_EQ(e["QOR_ORGANISMO_NOMBRE"], c.nombre);
    EXPECT_EQ(e["ZOREL_CARA_GENERO"], c.genero);
    EXPECT_EQ(e["ZOREL_CARA_TONO"], c.tono);
  }
}

// Without any standard input nobody can answer the questions: the start
// stops before anything of the profile is written but its folders.
TEST_F(ProfileTest, NoStandardInputStopsThePreparation) {
  // The launcher behind a shell that closes only its standard input; the
  // install root is still the folder of the real executable.
  fs::rename(root / "ZOREL", root / "ZOREL.bin");
  write_file(root / "ZOREL", "#!/bin/sh\nexec \"$(dirname \"$0\")/ZOREL.bin\" \"$@\" 0<&-\n");
  fs::permissions(root / "ZOREL", fs::perms::owner_all);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {"installer's run", {"--apply-install-selection"}, "No se pudo aplicar la selección del instalador: "},
      {"start", {}, "ERROR: No se pudo preparar la configuración:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    empty_profile();
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, StartsWith(c.err_start + "No hay entrada estándar"));
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_FALSE(fs::exists(id_dir() / "identity.json"));
    EXPECT_FALSE(fs::exists(log_path()));
  }

  // Started with no standard stream at all, the same.
  fs::rename(root / "ZOREL.bin", root / "ZOREL");
  empty_profile();
  std_streams_closed = true;
  const RunResult r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(ProfileTest, FactoryFilesAreCopiedOnceFromOneFactoryFolder) {
  struct Case {
    const char* name;
    bool app_config, config, app_hardware, user_organelos;
    bool organelos_copied, hardware_copied;
    const char* factory;  // whose template started the settings file
  };
  const Case cases[] = {
      {"app/config complete", true, false, true, false, true, true, "app/config"},
      {"a user copy is kept", true, false, true, true, false, true, "app/config"},
      // Only one factory folder is consulted, even for a file it lacks.
      {"app/config without hardware.yml", true, true, false, false, true, false, "app/config"},
      {"config alone", false, true, true, false, true, true, "config"},
      {"no factory folder", false, false, true, false, false, false, nullptr},
  };
  const std::string user_organelos = "# mis organelos\n";
  env["ZOREL_NOMBRE"] = "Luna";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    empty_profile();
    fs::remove_all(root / "app" / "config");
    fs::remove_all(root / "config");
    for (const auto& [present, folder] : {std::pair{c.app_config, "app/config"}, std::pair{c.config, "config"}}) {
      if (!present) continue;
      copy_factory(root / folder);
      // Each folder's template says where it comes from.
      write_file(root / folder / "organismo.env", std::string("# plantilla de ") + folder + "\n");
      fs::last_write_time(root / folder / "hardware.yml",
                          fs::last_write_time(root / folder / "hardware.yml") - std::chrono::hours(24 * 30));
    }
    if (c.app_config && !c.app_hardware) fs::remove(root / "app" / "config" / "hardware.yml");
    if (c.user_organelos) write_file(config_dir() / "organelos.yml", user_organelos);

    RunResult r = run({"--apply-install-selection"});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path from = c.app_config ? root / "app" / "config" : root / "config";
    for (const auto& [name, copied] : {std::pair{"organelos.yml", c.organelos_copied},
                                       std::pair{"hardware.yml", c.hardware_copied}}) {
      SCOPED_TRACE(name);
      if (copied) {
        EXPECT_EQ(read_file(config_dir() / name), read_file(from / name));
        EXPECT_EQ(fs::last_write_time(config_dir() / name), fs::last_write_time(from / name));
      } else if (c.user_organelos && std::string(name) == "organelos.yml") {
        EXPECT_EQ(read_file(config_dir() / name), user_organelos);
      } else {
        EXPECT_FALSE(fs::exists(config_dir() / name));
      }
    }
    const std::string s = read_file(settings());
    if (c.factory)
      EXPECT_THAT(s, StartsWith(std::string("# plantilla de ") + c.factory + "\n"));
    else
      EXPECT_THAT(s, StartsWith("QOR_ORGANISMO_NOMBRE=Luna\n"));

    // A newer factory file never replaces the user's copy.
    if (c.hardware_copied) {
      const std::string copy = read_file(config_dir() / "hardware.yml");
      write_file(from / "hardware.yml", "# nueva versión de fábrica\n");
      r = run({"--apply-install-selection"});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(read_file(config_dir() / "hardware.yml"), copy);
    }
  }
}

}  // namespace
}  // namespace zorel

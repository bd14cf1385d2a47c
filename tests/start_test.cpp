// The launcher run for real on a temporary install root and profile.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "presence/probe.h"
#include "support/eventually.h"
#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kPrompt = "\nPulsa Enter para cerrar...";

class StartTest : public LauncherTest {
 protected:
  // Enter for the first start's three questions, then for the report's
  // prompt: a failing start ends at once instead of pausing for an input
  // that never comes (a test of its own checks that pause).
  void answer_every_prompt() { stdin_text = "\n\n\n\n"; }
};

TEST_F(StartTest, ApplyInstallSelectionPreparesTheProfileOnly) {
  const RunResult r = run({"--background", "--apply-install-selection", "ignored=1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(config_dir()));
  EXPECT_TRUE(fs::is_directory(id_dir()));
  EXPECT_FALSE(fs::exists(log_path()));
  EXPECT_TRUE(browser_urls().empty());
}

// `--help` and `--version` only tell: nothing of the profile is touched
// and nothing is started, whatever other flag comes with them.
TEST_F(StartTest, HelpAndVersionTellAndStartNothing) {
  const std::string version = "ZOREL " ZOREL_VERSION_TEXT "\n";
  struct Case {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"--version"}, false},
      {{"--background", "--version", "ignored"}, false},
      {{"--help"}, true},
      {{"--version", "--help", "--apply-install-selection"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    if (c.help) {
      EXPECT_THAT(r.out, StartsWith("Uso: zorel [opción]\n"));
      for (const char* flag : {"--background", "--stop", "--enable-autostart", "--disable-autostart",
                               "--apply-install-selection", "--print-profile", "--help", "--version",
                               "Códigos de salida"})
        EXPECT_THAT(r.out, HasSubstr(flag));
    } else {
      EXPECT_EQ(r.out, version);
    }
    EXPECT_TRUE(fs::is_empty(profile));
    EXPECT_TRUE(browser_urls().empty());
  }
}

// What an installer asks before it offers the creature again: one line of
// JSON, everything beyond ASCII escaped (an installer reads it in whatever
// code page its system has), and nothing of the profile written.
TEST_F(StartTest, PrintProfileTellsAndTouchesNothing) {
  const RunResult empty = run({"--print-profile"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "{\"autostart\":false,\"running\":false}\n");
  EXPECT_TRUE(fs::is_empty(profile));

  fs::create_directories(config_dir());
  const std::string settings = "QOR_ORGANISMO_NOMBRE=Ñandú 😀\nZOREL_CARA_GENERO=femenino\n";
  write_file(config_dir() / "organismo.env", settings);
  const RunResult r = run({"--print-profile"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.value("nombre", ""), "Ñandú 😀");
  EXPECT_EQ(j.value("genero", ""), "femenino");
  EXPECT_EQ(j.value("tono", ""), "blanco");
  EXPECT_EQ(read_file(config_dir() / "organismo.env"), settings);
  EXPECT_FALSE(fs::exists(profile / ".zorel"));
}

// Anything else that looks like them is an ordinary argument: the start
// goes on (and here stops at the missing engine folder).
TEST_F(StartTest, LookalikesOfHelpAndVersionAreIgnored) {
  fs::remove_all(root / "app");
  stdin_text = "\n";
  for (const char* arg : {"-h", "--HELP", "--version=1", "-v", "help"}) {
    SCOPED_TRACE(arg);
    const RunResult r = run({arg});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, StartsWith("ERROR: No se encuentra sinterna en "));
  }
}

TEST_F(StartTest, MissingEngineFolderIsOneReportBeforeAnyProfileFile) {
  fs::remove_all(root / "app");
  const RunResult r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "ERROR: No se encuentra sinterna en " + fs::canonical(root).string() +
                       ".\nLa aplicación está incompleta o dañada.\n");
  EXPECT_EQ(r.out, kPrompt);
  EXPECT_TRUE(fs::is_empty(profile));
}

TEST_F(StartTest, MissingPiecesAreReportedEntryScriptFirst) {
  answer_every_prompt();
  const fs::path web = root / "app" / "sinterna" / "web";
  struct Case {
    const char* name;
    bool entry, python;
    std::string report;
  } cases[] = {
      {"both missing", false, false, "Falta el punto de entrada:\n" + (web / "QOR_Sinterna_WebLive_A.py").string()},
      {"entry missing", false, true, "Falta el punto de entrada:\n" + (web / "QOR_Sinterna_WebLive_A.py").string()},
      {"python missing", true, false, "No se encuentra Python embebido:\n" + (root / "python" / "python.exe").string()},
  };
  const std::string engine = read_file(entry_path());
  const fs::path python_target = fs::read_symlink(root / "python" / "python.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(entry_path());
    fs::remove(root / "python" / "python.exe");
    if (c.entry) write_engine(engine);
    if (c.python) fs::create_symlink(python_target, root / "python" / "python.exe");
    const RunResult r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: " + c.report + "\n");
    EXPECT_FALSE(fs::exists(log_path()));
  }
}

TEST_F(StartTest, FatalReportWithoutInputPausesEightSeconds) {
  fs::remove_all(root / "app");
  stdin_text.reset();
  const RunResult r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kPrompt);
  EXPECT_GE(r.seconds, 7.5);
}

// On a console without a window toolkit the report waits at its prompt.
// Whatever ends that wait (Enter, Ctrl+C typed there, the system asking the
// launcher to end) ends the launcher at once with the report's exit code,
// before the launch and after it, when the interrupt handling has been set
// up for the organism.
TEST_F(StartTest, FatalReportPromptEndsAtOnceWithTheReportsCode) {
  const fs::path py = root / "python" / "python.exe", kept_py = dir / "python.exe";
  const fs::path kept_entry = dir / "entry.py";
  struct Failure {
    const char* name;
    std::function<void()> cause, undo;
    int code;
    std::string report;
  } failures[] = {
      {"no entry script", [&] { fs::rename(entry_path(), kept_entry); },
       [&] { fs::rename(kept_entry, entry_path()); }, 1, "ERROR: Falta el punto de entrada:\n"},
      {"engine cannot start",
       [&] {
         fs::rename(py, kept_py);
         write_file(py, "not a program");
       },
       [&] { fs::rename(kept_py, py); }, 1, "ERROR: No se pudo arrancar el organismo:\n"},
      {"engine ends with code 3", [this] { env["DEMO_EXIT_CODE"] = "3"; }, [this] { env.clear(); }, 3,
       "ERROR: ZOREL se detuvo con código 3.\n"},
  };
  struct Answer {
    const char* name;
    std::function<void(pid_t)> act;
  } answers[] = {
      {"Enter", [this](pid_t pid) { type(pid, "\n"); }},
      {"Ctrl+C", [this](pid_t pid) { type(pid, "\x03"); }},
      {"SIGTERM", [](pid_t pid) { ::kill(pid, SIGTERM); }},
  };
  // The first-run questions come before any of these reports.
  ASSERT_EQ(run({"--apply-install-selection"}).code, 0);
  ASSERT_TRUE(fs::exists(config_dir() / "organismo.env"));
  on_terminal = true;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    for (const auto& a : answers) {
      SCOPED_TRACE(a.name);
      f.cause();
      const pid_t pid = start();
      ASSERT_TRUE(terminal_shows(pid, "Pulsa Enter para cerrar...", 30s));
      const auto asked = std::chrono::steady_clock::now();
      a.act(pid);
      const RunResult r = finish(pid, 20s);
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      EXPECT_EQ(r.code, f.code);
      EXPECT_LT(waited, 2.0);  // not after the 8 s pause, nor never
      EXPECT_THAT(r.err, StartsWith(f.report));
      EXPECT_THAT(r.out, HasSubstr(kPrompt));
      f.undo();
    }
  }
}

TEST_F(StartTest, EngineGetsItsEnvironmentFolderAndLog) {
  const fs::path dump = dir / "env.json";
  env["DEMO_ENV_DUMP"] = dump.string();
  env["DEMO_EXIT_CODE"] = "0";
  env["pythonpath"] = "/somewhere/else";
  env["ZOREL_BIND"] = "";
  env["Qor_Puerto"] = "7788";
  write_file(config_dir() / "organismo.env", "QOR_ORGANISMO_NOMBRE=Ñandú\nZOREL_UI_PERFIL=\n");
  const RunResult r = run();
  // No console and no window toolkit: the launcher waits on its child.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto e = nlohmann::json::parse(read_file(dump));
  const std::string cm = (root / "app" / "sinterna").string();
  EXPECT_EQ(e["PYTHONPATH"], cm + ":" + cm + "/organelos:" + cm + "/audio:" + cm + "/web:" + cm +
                                 "/genoma:" + cm + "/campo:" + cm + "/diada");
  EXPECT_FALSE(e.contains("pythonpath"));
  EXPECT_FALSE(e.contains("Qor_Puerto"));
  EXPECT_EQ(e["QOR_PUERTO"], "9100");
  EXPECT_EQ(e["QOR_ORGANISMO_NOMBRE"], "Ñandú");
  EXPECT_EQ(e["ZOREL_UI_PERFIL"], "limpio");
  EXPECT_EQ(e["ZOREL_BIND"], "");
  EXPECT_EQ(e["PYTHONUNBUFFERED"], "1");
  EXPECT_EQ(e["PYTHONIOENCODING"], "utf-8");
  EXPECT_EQ(e["PYTHONUTF8"], "1");
  EXPECT_EQ(e["ZOREL_INSTALL_ROOT"], fs::canonical(root).string());
  const fs::path state = state_dir();
  EXPECT_EQ(e["ZOREL_ESTADO_DIR"], state.string());
  EXPECT_EQ(e["ZOREL_VOCES_CREADAS_DIR"], (state / "voces_creadas").string());
  EXPECT_TRUE(fs::is_directory(state));
  EXPECT_EQ(e["cwd"], fs::canonical(root).string());

  // The log: the header, the engine's output, then the banner.
  const std::string log = read_file(log_path());
  EXPECT_THAT(log, StartsWith("ZOREL start "));
  EXPECT_THAT(log, HasSubstr("\npython=" + (fs::canonical(root) / "python" / "python.exe").string() +
                             "\nentry=" + (fs::canonical(root) / "app/sinterna/web/bootstrap_desktop.py").string() +
                             "\nport=9100\nstate=" + state.string() + "\n\n"));
  EXPECT_THAT(log, HasSubstr("  -> http://localhost:9100/\n"));
  EXPECT_THAT(r.out, StartsWith(std::string(60, '=') + "\n  ZOREL Desktop\n"));
  // The child ended with 0: its pid file is gone.
  EXPECT_FALSE(fs::exists(pid_path()));
}

// Started with no standard streams at all (as some desktops do), the
// launcher's own files must not take their numbers: a log on descriptor 1
// would receive the banner twice, and the launcher's internal pipes there
// would turn a print into a spurious interrupt.
TEST_F(StartTest, StartWithoutStandardStreamsBehavesAsUsual) {
  std_streams_closed = true;
  env["ZOREL_NOMBRE"] = "Sinconsola";  // nothing to ask on a console that is not there
  const RunResult r = run({"--background"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(browser_urls(1), std::vector<std::string>{"http://localhost:9100/"});
  const auto pid = engine_pid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(pid_alive(*pid));
  const std::string log = read_file(log_path());
  const std::string banner_start = std::string(60, '=') + "\n  ZOREL Desktop";
  EXPECT_EQ(log.find(banner_start), log.rfind(banner_start));
}

TEST_F(StartTest, EngineFailureIsReportedWithItsCode) {
  answer_every_prompt();
  env["DEMO_EXIT_CODE"] = "3";
  const RunResult r = run();
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "ERROR: ZOREL se detuvo con código 3.\nRevisa el log:\n" + log_path().string() + "\n");
  EXPECT_FALSE(fs::exists(pid_path()));
}

TEST_F(StartTest, HeadlessWaitReportsAnEngineThatEndsBeforeAnswering) {
  answer_every_prompt();
  struct Case {
    const char* code;
    int exit;
    std::string report;
  } cases[] = {
      {"3", 3, "ZOREL no pudo iniciar (código 3).\nRevisa el log:\n"},
      {"0", 1, "ZOREL no respondió por HTTP dentro de 60 segundos.\nRevisa el log:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    env["DEMO_EXIT_CODE"] = c.code;
    const RunResult r = run({"--background"});
    EXPECT_EQ(r.code, c.exit);
    EXPECT_EQ(r.err, "ERROR: " + c.report + log_path().string() + "\n");
    EXPECT_LT(r.seconds, 30);  // at once, not after the 60 s deadline
    EXPECT_TRUE(browser_urls().empty());
  }
}

TEST_F(StartTest, EngineThatCannotStartLeavesHeaderOnlyAndOldPidFile) {
  answer_every_prompt();
  fs::remove(root / "python" / "python.exe");
  write_file(root / "python" / "python.exe", "not a program");
  write_file(pid_path(), "4242\n");
  const RunResult r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("ERROR: No se pudo arrancar el organismo:\n"));
  EXPECT_EQ(read_file(pid_path()), "4242\n");
  const std::string log = read_file(log_path());
  EXPECT_THAT(log, StartsWith("ZOREL start "));
  EXPECT_THAT(log, ::testing::EndsWith("\n\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
}

TEST_F(StartTest, FailingLegacyCopyIsPrintedAndTheStartGoesOn) {
  const fs::path legacy = root / "app" / "sinterna" / "estado_persistente";
  fs::create_directories(legacy);
  write_file(legacy / "memoria.json", "{}");
  fs::create_symlink(dir / "nowhere", legacy / "roto.json");
  env["DEMO_EXIT_CODE"] = "0";
  const RunResult r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.err, StartsWith("No se pudo migrar la memoria histórica de ZOREL: "));
  const fs::path state = state_dir();
  EXPECT_TRUE(fs::exists(state / "memoria.json"));
  EXPECT_FALSE(fs::exists(state / ".legacy-state-migrated"));
  EXPECT_THAT(read_file(log_path()), StartsWith("ZOREL start "));
}

// The whole life of a background start, then the starts that find it.
TEST_F(StartTest, BackgroundStartLeavesOrganismRunningAndLaterStartsFindIt) {
  RunResult r = run({"--background"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(browser_urls(1), std::vector<std::string>{"http://localhost:9100/"});
  const auto pid = engine_pid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(pid_alive(*pid));
  EXPECT_TRUE(http_ready(9100));
  const std::string log = read_file(log_path());

  // A second background start finds it: nothing opened, nothing written.
  r = run({"--background"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(browser_urls().size(), 1u);

  // A start from the console: the browser first, then the line.
  stdout_on_terminal = true;
  r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ZOREL ya está en marcha en http://localhost:9100/\n");
  EXPECT_EQ(browser_urls(2).size(), 2u);

  // Without a console and without a window toolkit: the page opens and the
  // found organism is left running.
  stdout_on_terminal = false;
  r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(browser_urls(3).size(), 3u);
  EXPECT_TRUE(pid_alive(*pid));
  // The log belongs to the running engine now: the later starts only added
  // the engine's own lines for their probes, never a header of their own.
  EXPECT_THAT(read_file(log_path()), StartsWith(log));
  EXPECT_EQ(engine_pid(), pid);
}

TEST_F(StartTest, InterruptDuringConsoleWaitStopsTheOrganism) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    stdout_on_terminal = true;
    const pid_t launcher = start();
    ASSERT_TRUE(eventually([] { return http_ready(9100, std::chrono::milliseconds(300)); }, 20s));
    // A console start opens the browser itself once the organism answers.
    ASSERT_TRUE(eventually([&] { return !browser_urls().empty(); }, 10s));
    EXPECT_EQ(browser_urls(), std::vector<std::string>{"http://localhost:9100/"});
    const auto pid = engine_pid();
    ASSERT_TRUE(pid);
    ::kill(launcher, sig);
    const RunResult r = finish(launcher, 20s);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, ::testing::EndsWith(std::string(60, '=') + "\n\n  detenido.\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(pid_alive(*pid));
    EXPECT_FALSE(fs::exists(pid_path()));
    fs::remove(dir / "browser.log");
  }
}

}  // namespace
}  // namespace zorel

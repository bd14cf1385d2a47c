// The launcher under faults: killed at any moment while it rewrites the
// profile's records, started on a profile it cannot use, and started twice
// at the same moment.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "launcher/engine_launch.h"
#include "platform/file.h"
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

const std::vector<std::string> kApply = {"--background", "--apply-install-selection"};

// Every key the settings file held before, and a final line end: the
// checks a half-written file would fail.
std::string env_problem(const std::string& text, const std::vector<std::string>& keys) {
  if (text.empty()) return "empty";
  if (text.back() != '\n') return "no final line end";
  const Settings s = parse_env_text(text);
  for (const auto& k : keys)
    if (s.find(k) == s.end()) return "key " + k + " missing";
  return {};
}

std::string json_problem(const std::string& text, const std::vector<std::string>& keys) {
  if (text.empty()) return "empty";
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "no JSON object";
  for (const auto& k : keys)
    if (!j.contains(k) || !j[k].is_string()) return "key " + k + " missing";
  return {};
}

// The settings file as the selection leaves it: the identity adds the
// organism's id afterwards, a fresh one on every fresh profile.
std::string without_organism_id(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("QOR_ORGANISMO_ID=")) out += line + "\n";
  return out;
}

const std::vector<std::string> kIdentityKeys = {"schema",    "installation_id", "organism_id",
                                                "name",      "cara_genero",     "cara_tono"};
const std::vector<std::string> kSelectionKeys = {"version", "nombre", "genero", "tono"};
const std::vector<std::string> kSettingsKeys = {"QOR_ORGANISMO_NOMBRE", "QOR_ORGANISMO_LABEL", "ZOREL_CARA_GENERO",
                                                "ZOREL_CARA_TONO",      "ZOREL_UI_PERFIL",     "ZOREL_DISPLAY"};

// The processes started from this test's own install root (engines run in
// their own session, out of the launcher's process group).
std::vector<int> engines_of(const fs::path& entry) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "cmdline", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    if (s.str().find(entry.string()) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

class ReliabilityTest : public LauncherTest {
 protected:
  // How long one run really lasts, from its start until it has ended (a
  // zombie waiting to be collected), so that random kills can be spread
  // over exactly that.
  double run_length(const std::vector<std::string>& arguments) {
    const auto at = std::chrono::steady_clock::now();
    const pid_t pid = start(arguments);
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    // Finer steps than the usual wait's: a run lasts a few hundredths of a
    // second.
    eventually(
        [&] {
          const std::string text = read_file(stat);
          const auto close = text.rfind(')');
          return close == std::string::npos || text.compare(close, 3, ") Z") == 0;
        },
        10s, 500us);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    finish(pid);
    return seconds;
  }

  fs::path settings() const { return config_dir() / "organismo.env"; }
  fs::path selection() const { return id_dir() / "installer_selection.json"; }
  fs::path identity() const { return id_dir() / "identity.json"; }
  fs::path meta() const { return root / "install_meta.json"; }

  void TearDown() override {
    for (int pid : engines_of(entry_path())) ::kill(pid, SIGKILL);
    if (mounted_) ::umount2(profile.c_str(), MNT_DETACH);
    LauncherTest::TearDown();
  }

  // A fresh tmpfs with `options` as the profile folder, taken down when the
  // test ends; the system's reason when mounting is not allowed here.
  std::optional<std::string> mount_profile(const char* options) {
    if (::mount("tmpfs", profile.c_str(), "tmpfs", 0, options) != 0) return std::string(std::strerror(errno));
    mounted_ = true;
    return std::nullopt;
  }
  bool mounted_ = false;

  // The profile's files and their bytes (folders as a mark), to show a
  // failed start changed nothing.
  std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(top, ec)) return files;
    fs::recursive_directory_iterator it(top, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string rel = it->path().lexically_relative(top).string();
      if (it->is_symlink()) {
        // Not followed: a link may lead nowhere or to itself.
        it.disable_recursion_pending();
        files[rel] = "<link to " + fs::read_symlink(it->path()).string() + ">";
      } else {
        files[rel] = it->is_directory() ? "<folder>" : read_file(it->path());
      }
    }
    return files;
  }
};

// Killed at random moments of the profile preparation (a first start that
// writes the identity, or an installer selection that changes and so
// rewrites the settings, the selection record and the identity), each
// record is afterwards the old or the new one whole, and the next run
// finishes the work.
TEST_F(ReliabilityTest, KilledDuringPreparationLeavesEveryRecordWhole) {
  const std::string metas[2] = {R"({"version":"1.0","nombre":"Luna","genero":"femenino","tono":"rosado"})",
                                R"({"version":"1.1","nombre":"Sol","genero":"masculino","tono":"cafe"})"};
  const std::string factory = "# fábrica\nQOR_PUERTO=9100\nZOREL_EXTRA=1\n";
  write_file(root / "app" / "config" / "organismo.env", factory);

  // The complete contents of both selections, and how long a run takes.
  std::map<std::string, std::set<std::string>> complete;
  for (int k = 0; k < 2; ++k) {
    write_file(meta(), metas[k % 2]);
    const RunResult r = run(kApply);
    ASSERT_EQ(r.code, 0) << r.err;
    complete["settings"].insert(without_organism_id(read_file(settings())));
    complete["selection"].insert(read_file(selection()));
  }
  for (const auto& [path, contents] : complete) ASSERT_EQ(contents.size(), 2u) << path;
  // The kills are spread over the length of a typical run.
  std::vector<double> took;
  for (int k = 0; k < 5; ++k) {
    write_file(meta(), metas[k % 2]);
    took.push_back(run_length(kApply));
  }
  std::sort(took.begin(), took.end());
  const double longest = took[took.size() / 2];

  std::mt19937 rng(std::random_device{}());
  std::uniform_real_distribution<double> delay(0, longest * 1.2);
  std::uniform_int_distribution<int> coin(0, 3);
  // Some kills come too late, after the run ended: the loop goes on until
  // enough have landed.
  int fresh_profiles = 0, killed = 0, left_new = 0, rounds = 0;
  for (int round = 0; killed < 150 && round < 600; ++round, ++rounds) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool fresh = coin(rng) == 0;
    if (fresh) {
      fs::remove_all(profile);
      fs::create_directories(profile);
      ++fresh_profiles;
    }
    const std::string before = fresh ? "" : read_file(selection());
    write_file(meta(), metas[round % 2]);
    const pid_t pid = start(kApply);
    std::this_thread::sleep_for(std::chrono::duration<double>(delay(rng)));
    ::kill(pid, SIGKILL);
    const RunResult r = finish(pid);
    const bool landed = r.code == 128 + SIGKILL;
    if (landed) ++killed;

    const std::pair<fs::path, std::vector<std::string>> records[] = {
        {identity(), kIdentityKeys}, {selection(), kSelectionKeys}};
    for (const auto& [path, keys] : records) {
      if (!fs::exists(path)) {
        EXPECT_TRUE(fresh) << path << " vanished";
        continue;
      }
      const std::string text = read_file(path);
      EXPECT_EQ(json_problem(text, keys), "") << path << ":\n" << text;
    }
    if (fs::exists(settings())) {
      const std::string text = read_file(settings());
      EXPECT_EQ(env_problem(text, kSettingsKeys), "") << text;
      EXPECT_TRUE(complete["settings"].contains(without_organism_id(text))) << text;
    } else {
      EXPECT_TRUE(fresh) << "the settings file vanished";
    }
    if (fs::exists(selection())) {
      EXPECT_TRUE(complete["selection"].contains(read_file(selection())));
      if (landed && read_file(selection()) != before) ++left_new;
    }

    // Whatever the kill left behind, the next run completes the selection.
    const RunResult again = run(kApply);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(json_problem(read_file(identity()), kIdentityKeys), "");
    EXPECT_EQ(json_problem(read_file(selection()), kSelectionKeys), "");
    EXPECT_EQ(parse_env_text(read_file(settings())).at("QOR_ORGANISMO_NOMBRE"), round % 2 ? "Sol" : "Luna");
    EXPECT_EQ(read_file(root / "app" / "config" / "organismo.env"), factory);
  }
  // The kills must have landed both before and after the records were
  // replaced, or the loop tried nothing.
  EXPECT_EQ(killed, 150);
  EXPECT_GT(left_new, 0);
  EXPECT_LT(left_new, killed);
  std::cout << "[ stats    ] " << rounds << " rounds, " << killed << " kills, " << fresh_profiles
            << " rounds on a fresh profile, " << left_new
            << " after the selection was replaced; one run takes " << longest << " s\n";
}

// The same while a start brings a settings file from the laboratory days
// (port 7788) up to date. The engine cannot start here, so each start ends
// right after the rewrite.
TEST_F(ReliabilityTest, KilledDuringLegacyPortRewriteLeavesTheSettingsWhole) {
  fs::remove(root / "python" / "python.exe");
  write_file(root / "python" / "python.exe", "not a program");
  // The first start also adds the organism's id to the file; from then on
  // only the port lines change.
  write_file(settings(), "# laboratorio\nQOR_ORGANISMO_NOMBRE=Nube\nQOR_PUERTO=7788\nZOREL_UI_PERFIL=limpio\n");
  RunResult r = run();
  ASSERT_EQ(r.code, 1);
  const std::string rewritten = read_file(settings());
  ASSERT_THAT(rewritten, HasSubstr("\nQOR_PUERTO=9100\n"));
  ASSERT_THAT(rewritten, HasSubstr("\nZOREL_BIND=0.0.0.0\n"));
  std::string legacy = rewritten;
  legacy.replace(legacy.find("QOR_PUERTO=9100"), 15, "QOR_PUERTO=7788");
  legacy.erase(legacy.find("ZOREL_PORT_BASE="));
  const std::string identity_text = read_file(identity());

  std::vector<double> took;
  for (int k = 0; k < 5; ++k) {
    write_file(settings(), legacy);
    took.push_back(run_length({}));
  }
  std::sort(took.begin(), took.end());
  const double longest = took[took.size() / 2];
  std::mt19937 rng(std::random_device{}());
  std::uniform_real_distribution<double> delay(0, longest * 1.2);
  int left_new = 0, killed = 0, rounds = 0;
  for (int round = 0; killed < 100 && round < 400; ++round, ++rounds) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(settings(), legacy);
    const pid_t pid = start();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay(rng)));
    ::kill(pid, SIGKILL);
    const bool landed = finish(pid).code == 128 + SIGKILL;
    if (landed) ++killed;
    const std::string text = read_file(settings());
    EXPECT_TRUE(text == legacy || text == rewritten) << text;
    if (landed && text == rewritten) ++left_new;
    EXPECT_EQ(read_file(identity()), identity_text);
    r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, StartsWith("ERROR: No se pudo arrancar el organismo:\n"));
    EXPECT_EQ(read_file(settings()), rewritten);
  }
  EXPECT_EQ(killed, 100);
  EXPECT_GT(left_new, 0);
  EXPECT_LT(left_new, killed);
  std::cout << "[ stats    ] " << rounds << " rounds, " << killed << " kills, " << left_new << " after the rewrite; one run takes " << longest << " s\n";
}

// A profile the launcher cannot use ends the start with one report and
// code 1, and whatever existed stays as it was.
TEST_F(ReliabilityTest, UnusableProfileIsReportedAndNothingIsLost) {
  write_file(meta(), R"({"nombre":"Luna","genero":"femenino","tono":"rosado"})");
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"the profile is a regular file",
       [this] {
         fs::remove_all(profile);
         write_file(profile, "no soy una carpeta\n");
       }},
      {"the settings file is a folder", [this] { fs::create_directories(settings() / "dentro"); }},
      {"the identity folder is a regular file",
       [this] {
         fs::remove_all(id_dir());
         write_file(id_dir(), "no soy una carpeta\n");
       }},
      {"the identity record is a folder", [this] { fs::create_directories(identity() / "dentro"); }},
      // Unreadable also for root, whom no permission bits stop.
      {"the settings file cannot be read (a link to itself)",
       [this] { fs::create_symlink("organismo.env", settings()); }},
  };
  // The installer's run prints one plain line; a start reports it as fatal.
  const std::pair<std::vector<std::string>, std::string> modes[] = {
      {kApply, "No se pudo aplicar la selección del instalador: "},
      {{"--background"}, "ERROR: No se pudo preparar la configuración:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [arguments, report] : modes) {
      SCOPED_TRACE(arguments.size());
      fs::remove_all(profile);
      fs::create_directories(profile);
      write_file(config_dir() / "organelos.yml", "mio: 1\n");
      write_file(config_dir() / "hardware.yml", "gpu: 0\n");
      c.damage();
      const auto before = snapshot(dir / "profile");
      const std::string profile_bytes = fs::is_regular_file(profile) ? read_file(profile) : "";
      const RunResult r = run(arguments);
      EXPECT_EQ(r.code, 1);
      EXPECT_THAT(r.err, StartsWith(report));
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), report.ends_with("\n") ? 2 : 1) << r.err;
      // Folders may have been made on the way; nothing that was there
      // changed.
      const auto after = snapshot(dir / "profile");
      for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        EXPECT_TRUE(it != after.end() && it->second == bytes) << name;
      }
      if (fs::is_regular_file(profile)) {
        EXPECT_EQ(read_file(profile), profile_bytes);
      }
      EXPECT_TRUE(browser_urls().empty());
      EXPECT_FALSE(fs::exists(log_path()));
    }
  }
}

// A profile folder that does not exist yet is created, with every record.
TEST_F(ReliabilityTest, MissingProfileFolderIsCreated) {
  write_file(meta(), R"({"nombre":"Luna"})");
  const fs::path deep = dir / "nuevo" / "usuario";
  env["USERPROFILE"] = deep.string();
  const RunResult r = run(kApply);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json_problem(read_file(deep / ".zorel" / "identity.json"), kIdentityKeys), "");
  EXPECT_EQ(json_problem(read_file(deep / ".zorel" / "installer_selection.json"), kSelectionKeys), "");
  EXPECT_EQ(env_problem(read_file(deep / ".config" / "zorel" / "organismo.env"), kSettingsKeys), "");
}

// A profile on a full disk: the records that cannot be replaced keep their
// old content, and the start says why it stopped.
TEST_F(ReliabilityTest, FullDiskKeepsTheOldRecords) {
  if (auto refused = mount_profile("size=256k,nr_inodes=64"))
    GTEST_SKIP() << "no small filesystem can be mounted here (" << *refused
                 << "); run as root with mounting allowed to check a full disk";
  write_file(meta(), R"({"nombre":"Luna","genero":"femenino","tono":"rosado"})");
  ASSERT_EQ(run(kApply).code, 0);
  // Fill what is left, to the last byte.
  {
    std::ofstream filler(profile / "relleno", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  {
    std::ofstream filler(profile / "relleno2", std::ios::binary);
    while (filler.put('x')) {
    }
  }
  write_file(meta(), R"({"nombre":"Sol","genero":"masculino","tono":"cafe"})");
  const auto before = snapshot(profile);
  const RunResult r = run(kApply);
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("No se pudo aplicar la selección del instalador: "));
  EXPECT_THAT(r.err, HasSubstr(std::strerror(ENOSPC)));
  EXPECT_EQ(snapshot(profile), before);
  // A start says the same as a fatal report.
  const RunResult start_run = run({"--background"});
  EXPECT_EQ(start_run.code, 1);
  EXPECT_THAT(start_run.err, StartsWith("ERROR: No se pudo preparar la configuración:\n"));
  EXPECT_EQ(snapshot(profile), before);

  // Once there is room again, the next run applies the new selection.
  fs::remove(profile / "relleno");
  fs::remove(profile / "relleno2");
  const RunResult again = run(kApply);
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(parse_env_text(read_file(settings())).at("QOR_ORGANISMO_NOMBRE"), "Sol");
}

// A profile on a file system that has turned read-only: the installer's
// run and every start report the system's reason as the preparation's
// failure, and nothing is lost.
TEST_F(ReliabilityTest, ReadOnlyProfileIsReportedAndNothingIsLost) {
  if (auto refused = mount_profile("size=1m"))
    GTEST_SKIP() << "no filesystem can be mounted here (" << *refused
                 << "); run as root with mounting allowed to check a read-only profile";
  write_file(meta(), R"({"nombre":"Luna","genero":"femenino","tono":"rosado"})");
  ASSERT_EQ(run(kApply).code, 0);
  ASSERT_EQ(::mount(nullptr, profile.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const auto before = snapshot(profile);

  // Every start keeps the identity record up to date, so a start fails in
  // the preparation as well, with or without a new selection.
  for (const bool new_selection : {false, true}) {
    SCOPED_TRACE(new_selection ? "new selection" : "same selection");
    if (new_selection) write_file(meta(), R"({"nombre":"Sol","genero":"masculino","tono":"cafe"})");
    const RunResult apply = run(kApply);
    if (new_selection) {
      EXPECT_EQ(apply.code, 1);
      EXPECT_THAT(apply.err, StartsWith("No se pudo aplicar la selección del instalador: "));
      EXPECT_THAT(apply.err, HasSubstr(std::strerror(EROFS)));
    }
    const RunResult start_run = run({"--background"});
    EXPECT_EQ(start_run.code, 1);
    EXPECT_THAT(start_run.err, StartsWith("ERROR: No se pudo preparar la configuración:\n"));
    EXPECT_THAT(start_run.err, HasSubstr(std::strerror(EROFS)));
  }
  EXPECT_EQ(snapshot(profile), before);
  EXPECT_TRUE(browser_urls().empty());
  EXPECT_TRUE(engines_of(entry_path()).empty());
}

// Earlier logs on a full disk: the moves need no room, but the new log
// needs what emptying the last one used to give it. The oldest kept logs
// give it back, down to none (as before logs were kept).
TEST_F(ReliabilityTest, FullDiskKeepsEarlierLogsOnlyWhileTheNewLogHasRoom) {
  if (auto refused = mount_profile("size=256k,nr_inodes=64"))
    GTEST_SKIP() << "no small filesystem can be mounted here (" << *refused
                 << "); run as root with mounting allowed to check a full disk";
  const std::string output(20480, 'o');  // what one engine wrote
  const auto kept = [this](int n) { return id_dir() / ("zorel." + std::to_string(n) + ".log"); };
  struct Case {
    int kept_before;
    std::vector<std::string> kept_after;  // contents of zorel.1.log, zorel.2.log...
  } cases[] = {
      {3, {"last", "1", "2"}},  // zorel.4.log (the old 3) went to make room
      {0, {}},                  // the log itself could not be kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept_before);
    fs::remove_all(id_dir());
    fs::remove(profile / "relleno");
    fs::create_directories(id_dir());
    write_file(log_path(), "last" + output.substr(4));
    for (int n = 1; n <= c.kept_before; ++n) write_file(kept(n), std::to_string(n) + output.substr(1));
    {
      std::ofstream filler(profile / "relleno", std::ios::binary);
      while (filler.put('x')) {
      }
    }
    keep_earlier_logs(log_path());
    // The new start empties the log and its engine writes as much as the
    // last one did.
    EXPECT_NO_THROW(platform::OutputFile(log_path()).write(output));
    EXPECT_EQ(read_file(log_path()), output);
    for (int n = 1; n <= 5; ++n) {
      SCOPED_TRACE(n);
      const std::size_t k = static_cast<std::size_t>(n);
      if (k <= c.kept_after.size()) {
        EXPECT_THAT(read_file(kept(n)), StartsWith(c.kept_after[k - 1]));
      } else {
        EXPECT_FALSE(fs::exists(kept(n)));
      }
    }
  }
}

// Earlier logs on a read-only profile: nothing moves, nothing is thrown.
TEST_F(ReliabilityTest, ReadOnlyProfileLeavesEarlierLogsAsTheyWere) {
  if (auto refused = mount_profile("size=1m"))
    GTEST_SKIP() << "no filesystem can be mounted here (" << *refused
                 << "); run as root with mounting allowed to check a read-only profile";
  write_file(log_path(), "last");
  write_file(id_dir() / "zorel.1.log", "1");
  ASSERT_EQ(::mount(nullptr, profile.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const auto before = snapshot(profile);
  keep_earlier_logs(log_path());
  EXPECT_EQ(snapshot(profile), before);
}

// A pid file left behind by an organism that ended, its id since given to
// another program of the user: a start that finds no organism neither
// waits for that program nor touches it, and starts its own.
TEST_F(ReliabilityTest, ForeignProcessInThePidFileIsLeftAlone) {
  const pid_t foreign = ::fork();
  if (foreign == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(foreign, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{foreign};
  write_file(pid_path(), std::to_string(foreign) + "\n");
  fs::last_write_time(pid_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  env["ZOREL_NOMBRE"] = "Luna";
  // Taken for a starting organism, it would hold the start for a minute.
  const RunResult r = run({"--background"}, /*timeout=*/30s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(browser_urls(1), std::vector<std::string>{"http://localhost:9100/"});
  EXPECT_TRUE(pid_alive(foreign));
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  EXPECT_NE(*engine, foreign);

  // A second start finds the organism and attaches: the foreign process is
  // still untouched.
  const RunResult second = run({"--background"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(pid_alive(foreign));
  EXPECT_TRUE(pid_alive(*engine));
}

// Two launchers started at the same moment on one fresh profile: every
// record stays whole, both starts end well, and one organism serves them.
TEST_F(ReliabilityTest, TwoLaunchersAtOnceKeepEveryRecordWholeAndStartOneOrganism) {
  write_file(meta(), R"({"version":"2","nombre":"Luna","genero":"femenino","tono":"rosado"})");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(profile);
    fs::create_directories(profile);
    env["ZOREL_NOMBRE"] = "Luna";
    const pid_t a = start({"--background"});
    const pid_t b = start({"--background"});
    const RunResult ra = finish(a), rb = finish(b);
    EXPECT_EQ(ra.code, 0) << ra.err;
    EXPECT_EQ(rb.code, 0) << rb.err;
    EXPECT_EQ(ra.err + rb.err, "");

    EXPECT_EQ(json_problem(read_file(identity()), kIdentityKeys), "");
    EXPECT_EQ(json_problem(read_file(selection()), kSelectionKeys), "");
    EXPECT_EQ(env_problem(read_file(settings()), kSettingsKeys), "");
    EXPECT_FALSE(fs::exists(id_dir() / "desktop_port.json")) << "the organism had to move";
    const auto engines = engines_of(entry_path());
    EXPECT_EQ(engines.size(), 1u);
    const auto engine = engine_pid();
    ASSERT_TRUE(engine) << read_file(pid_path());
    EXPECT_EQ(engines, std::vector<int>{*engine});
    EXPECT_THAT(read_file(pid_path()), ::testing::EndsWith("\n"));

    for (int pid : engines) ::kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return engines_of(entry_path()).empty(); }, 10s));
    EXPECT_TRUE(eventually([] { return !port_open("127.0.0.1", 9100, std::chrono::milliseconds(100)); }, 10s));
  }
}

// A second start while the organism of the first is still getting ready
// (a second click on the icon) waits for it instead of launching another;
TEST_F(ReliabilityTest, StartDuringTheFirstOrganismsStartFindsIt) {
  env["ZOREL_NOMBRE"] = "Luna";
  env["DEMO_START_DELAY"] = "2";
  const pid_t first = start({"--background"});
  ASSERT_TRUE(eventually([&] { return engine_pid().has_value(); }, 10s));
  const RunResult second = run({"--background"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_TRUE(port_open("127.0.0.1", 9100, std::chrono::milliseconds(500))) << "the second start ended before the organism answered";
  const RunResult first_result = finish(first);
  EXPECT_EQ(first_result.code, 0) << first_result.err;
  const auto engines = engines_of(entry_path());
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(engine_pid(), engines.front());
  for (int pid : engines) ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] { return engines_of(entry_path()).empty(); }, 10s));

}

}  // namespace
}  // namespace zorel

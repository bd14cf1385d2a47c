#include "launcher/owner.h"
#include "support/launcher_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/text.h"
#include "presence/probe.h"
#include "process/pid_file.h"
#include "profile/locations.h"
#include "support/eventually.h"

extern char** environ;

namespace zorel::test_support {

// A child that has ended is reaped here, and its exit status is lost: asking about a launcher that
// finish() has yet to collect would leave finish() waiting for a status it can no longer get. For
// a process that isn't our child waitpid() fails, and signal 0 then tests for existence without
// sending anything. Zero and negative values are refused because kill() would take them as process
// groups.
bool pid_alive(int pid) {
  if (pid <= 0) return false;
  // A zombie child of ours counts as gone.
  int status;
  if (::waitpid(pid, &status, WNOHANG) == pid) return false;
  return ::kill(pid, 0) == 0;
}

void LauncherTest::SetUp() {
  // Beside the built launcher, so that a hard link can stand in for a copy.
  const fs::path base = fs::path(ZOREL_BINARY).parent_path() / "test-roots";
  fs::create_directories(base);
  std::string tmpl = (base / "run-XXXXXX").string();
  // mkdtemp() writes the final name over the X's in place, hence the writable string. On failure
  // SetUp() ends here with `dir` still empty, which TearDown() checks before it deletes anything.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  root = dir / "root";
  profile = dir / "profile";
  local = dir / "local";
  fs::create_directories(root / "app" / "sinterna" / "web");
  fs::create_directories(root / "python");
  fs::create_directories(profile);

  // The launcher, its windows' module and the product's picture, which it
  // looks for beside itself.
  for (const auto& [built, name] : {std::pair<fs::path, const char*>{ZOREL_BINARY, "ZOREL"},
                                    {ZOREL_GTK_MODULE, "zorel-gtk.so"},
                                    {fs::path(ZOREL_DEMO_ROOT) / "zorel.png", "zorel.png"}}) {
    std::error_code ec;
    fs::create_hard_link(built, root / name, ec);
    // A hard link can't cross file systems, so a failed link falls back to a real copy.
    if (ec) fs::copy_file(built, root / name);
  }
  const fs::path demo = ZOREL_DEMO_ROOT;
  fs::copy_file(demo / "app" / "sinterna" / "web" / "bootstrap_desktop.py", entry_path());
  fs::create_symlink(fs::read_symlink(demo / "python" / "python.exe"), root / "python" / "python.exe");
  // Appends one address per line, the form browser_urls() splits again.
  write_file(dir / "browser.sh",
             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir / "browser.log").string() + "'\n");
  fs::permissions(dir / "browser.sh", fs::perms::owner_all);

  // Discovery scans the whole band: a foreign organism there would be found
  // instead of ours.
  if (auto found = discover_running_port(std::nullopt, std::chrono::milliseconds(500))) {
    GTEST_SKIP() << "an organism already answers on port " << *found
                 << "; these tests need the band 9100-9199 to themselves";
  }
}

void LauncherTest::TearDown() {
  // Whatever a test left running (launchers, engines in their process
  // groups, an engine left behind by a background start) goes now.
  if (auto pid = engine_pid(); pid && pid_alive(*pid)) ::kill(*pid, SIGKILL);
  // The presence a background start leaves on a display runs in a session
  // of its own; the profile's owner says who it is.
  if (auto owner = ask_owner_status(id_dir()); owner && owner->owner_pid > 0) ::kill(owner->owner_pid, SIGKILL);
  for (auto& [pid, s] : started_) {
    ::kill(-pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
    if (s.pty_master >= 0) ::close(s.pty_master);
  }
  eventually([] { return !zorel::port_open("127.0.0.1", 9100, std::chrono::milliseconds(100)); }, std::chrono::seconds(5));
  if (!HasFailure() && !dir.empty()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

void LauncherTest::write_engine(const std::string& python_source) { write_file(entry_path(), python_source); }

void LauncherTest::write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string LauncherTest::read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// With `expected` 0 the wait is over at once and the result is whatever has been logged so far.
// The list can also be longer or, after the timeout, shorter than `expected`.
std::vector<std::string> LauncherTest::browser_urls(std::size_t expected) {
  const auto read = [this] {
    std::vector<std::string> urls;
    std::error_code ec;
    if (!fs::exists(dir / "browser.log", ec)) return urls;
    std::istringstream in(read_file(dir / "browser.log"));
    for (std::string line; std::getline(in, line);) urls.push_back(line);
    return urls;
  };
  // The browser is started fully detached: the launcher may end before it
  // has written anything.
  eventually([&] { return read().size() >= expected; }, std::chrono::seconds(10));
  return read();
}

fs::path LauncherTest::state_dir() const {
  const auto record = read_json_object_strict(id_dir() / "identity.json");
  return local / "ZOREL" / "data" / identity_key(record ? *record : nlohmann::ordered_json::object());
}

std::optional<int> LauncherTest::engine_pid() { return zorel::_read_pid(pid_path()); }

pid_t LauncherTest::start(std::vector<std::string> arguments) {
  // Numbers the files of each start (out1, err1, in1, then out2), so several launchers in one test
  // don't overwrite each other.
  const int n = ++runs_;
  const fs::path out = dir / ("out" + std::to_string(n)), err = dir / ("err" + std::to_string(n));
  const fs::path in = dir / ("in" + std::to_string(n));
  if (stdin_text) write_file(in, *stdin_text);

  // The launcher's environment: ours, without anything that would reach a
  // real display, profile or organism setting, plus the test's own.
  std::vector<std::string> envs;
  const auto dropped = [this](std::string_view name) {
    for (const char* exact : {"USERPROFILE", "LOCALAPPDATA", "BROWSER", "DISPLAY", "WAYLAND_DISPLAY",
                              "PYTHONPATH", "HOME_OVERRIDE",
                              // nor a real desktop's tray
                              "DBUS_SESSION_BUS_ADDRESS"})
      if (text::env_name_equal(name, exact)) return true;
    // What the test sets replaces what we inherit (HOME among them).
    for (const auto& [set, value] : env)
      if (text::env_name_equal(name, set)) return true;
    const std::string upper = text::to_upper(name);
    return upper.starts_with("QOR_") || upper.starts_with("ZOREL_") || upper.starts_with("DEMO_");
  };
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos && !dropped(entry.substr(0, eq))) envs.emplace_back(entry);
  }
  std::map<std::string, std::string> all = {{"USERPROFILE", profile.string()},
                                            {"LOCALAPPDATA", local.string()},
                                            {"BROWSER", (dir / "browser.sh").string()}};
  // Applied last, so a test's own value wins over the three defaults, e.g. its own BROWSER over
  // browser.sh.
  for (const auto& [k, v] : env) all[k] = v;
  for (const auto& [k, v] : all) envs.push_back(k + "=" + v);

  std::vector<std::string> argv_s{(root / "ZOREL").string()};
  argv_s.insert(argv_s.end(), arguments.begin(), arguments.end());
  // These arrays point into the strings of `argv_s` and `envs`, so neither vector may change from
  // here until execve(). Both end with the null pointer that execve() requires.
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);

  int master = -1, slave = -1;
  if (stdout_on_terminal || on_terminal) {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (on_terminal) {
      // A session of its own with the terminal as its controlling one: the
      // terminal's Ctrl+C goes to the launcher's process group.
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
    } else {
      ::setpgid(0, 0);
    }
    const int i = on_terminal ? slave : stdin_text ? ::open(in.c_str(), O_RDONLY) : ::open("/dev/null", O_RDONLY);
    const int o = stdout_on_terminal || on_terminal ? slave : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error goes to a file even when the rest is on a terminal, which keeps it apart in
    // RunResult.
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (std_streams_closed)
      for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    if (master >= 0) ::close(master);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(126);
  }
  // With our copy closed, only the launcher's side holds the terminal open, so reads from the
  // master end once that side is gone.
  if (slave >= 0) ::close(slave);
  started_[pid] = Started{pid, out, err, master, {}, std::chrono::steady_clock::now()};
  return pid;
}

void LauncherTest::drain_terminal(Started& s) {
  if (s.pty_master < 0) return;
  pollfd p{s.pty_master, POLLIN, 0};
  // A zero timeout takes only what is already there and never waits for more.
  while (::poll(&p, 1, 0) > 0) {
    char buf[4096];
    const ssize_t n = ::read(s.pty_master, buf, sizeof buf);
    if (n <= 0) break;
    s.terminal.append(buf, static_cast<std::size_t>(n));
  }
}

void LauncherTest::type(pid_t pid, std::string_view keys) {
  const Started& s = started_.at(pid);
  ASSERT_GE(s.pty_master, 0) << "the launcher has no terminal";
  ASSERT_EQ(::write(s.pty_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Searches everything shown since the start, so text that appeared before the call counts too.
// Line ends are still CR LF here; only finish() converts them.
bool LauncherTest::terminal_shows(pid_t pid, std::string_view text, std::chrono::milliseconds limit) {
  Started& s = started_.at(pid);
  return eventually(
      [&] {
        drain_terminal(s);
        return s.terminal.find(text) != std::string::npos;
      },
      limit);
}

RunResult LauncherTest::finish(pid_t pid, std::chrono::milliseconds timeout) {
  RunResult r;
  auto& s = started_.at(pid);
  int status = 0;
  std::string& terminal = s.terminal;
  const bool ended = eventually(
      [&] {
        // Keep draining the terminal so the launcher never blocks on it.
        drain_terminal(s);
        return ::waitpid(pid, &status, WNOHANG) == pid;
      },
      timeout);
  // Taken before any forced kill, so it measures the run itself, to the precision of the polling.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.at).count();
  if (!ended) {
    ADD_FAILURE() << "the launcher did not end within " << std::chrono::duration<double>(timeout).count()
                  << " s";
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // An exit with 3 gives 3; a launcher killed by SIGKILL (9), as after a timeout, gives 128 + 9 =
  // 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (s.pty_master >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(s.pty_master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<std::size_t>(n));
    ::close(s.pty_master);
    // The terminal turns line ends into CR LF.
    std::string plain;
    // Drops a CR only directly before an LF: "a\r\nb\r" becomes "a\nb\r".
    for (std::size_t k = 0; k < terminal.size(); ++k)
      if (!(terminal[k] == '\r' && k + 1 < terminal.size() && terminal[k + 1] == '\n')) plain += terminal[k];
    r.out = plain;
  } else {
    r.out = read_file(s.out);
  }
  r.err = read_file(s.err);
  // Ends the life of `s` and `terminal`, which refer into this entry.
  started_.erase(pid);
  return r;
}

}  // namespace zorel::test_support

// One fixture for the tests that run the real launcher: a temporary install
// root beside the built launcher (the demo engine, the system Python as the
// embedded interpreter), a temporary profile, and a browser that only notes
// the address it was asked to open.
#ifndef ZOREL_TESTS_SUPPORT_LAUNCHER_FIXTURE_H_
#define ZOREL_TESTS_SUPPORT_LAUNCHER_FIXTURE_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zorel::test_support {

namespace fs = std::filesystem;

struct RunResult {
  int code = -1;  // 128+N when ended by signal N
  std::string out, err;
  double seconds = 0;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the next start gets.
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to the launcher's environment
  std::optional<std::string> stdin_text = "\n";  // nothing: standard input at its end
  bool stdout_on_terminal = false;
  // Standard input and output on a terminal that is the launcher's own, as
  // in a console window: what is typed there (type()) reaches it, Ctrl+C as
  // the terminal's interrupt.
  bool on_terminal = false;
  bool std_streams_closed = false;  // started without any standard stream

  /// Starts the launcher and returns its pid; finish() collects it.
  pid_t start(std::vector<std::string> arguments = {});
  RunResult finish(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(90));
  /// Types `keys` on the launcher's terminal (on_terminal).
  void type(pid_t pid, std::string_view keys);
  /// Whether the launcher's terminal has shown `text` within `limit`.
  bool terminal_shows(pid_t pid, std::string_view text, std::chrono::milliseconds limit);
  RunResult run(std::vector<std::string> arguments = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    return finish(start(std::move(arguments)), timeout);
  }

  /// Replaces the engine's entry script.
  void write_engine(const std::string& python_source);
  void write_file(const fs::path& path, const std::string& content);
  std::string read_file(const fs::path& path);

  /// The pages the browser was asked to open, once there are `expected`
  /// of them (or after 10 s).
  std::vector<std::string> browser_urls(std::size_t expected = 0);
  std::optional<int> engine_pid();

  fs::path dir, root, profile, local;
  fs::path id_dir() const { return profile / ".zorel"; }
  fs::path config_dir() const { return profile / ".config" / "zorel"; }
  fs::path log_path() const { return id_dir() / "zorel.log"; }
  fs::path pid_path() const { return id_dir() / "zorel.pid"; }
  /// The state folder the profile's identity names.
  fs::path state_dir() const;
  fs::path entry_path() const { return root / "app" / "sinterna" / "web" / "bootstrap_desktop.py"; }

 private:
  struct Started {
    pid_t pid;
    fs::path out, err;
    int pty_master = -1;
    std::string terminal;  // what the terminal has shown so far
    std::chrono::steady_clock::time_point at;
  };
  void drain_terminal(Started& s);
  std::map<pid_t, Started> started_;
  int runs_ = 0;
};

bool pid_alive(int pid);

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_LAUNCHER_FIXTURE_H_

/*
 * Runs a private X server and window manager as child processes and drives them through
 * command-line X tools. The constructor checks for the tools, learns the display number from the
 * server over a pipe, then starts the window manager and waits until it answers. Later queries and
 * actions go through tool(), which points one command at the display in name_ and turns any
 * failure into an empty optional. The window queries parse that command's text, and the waiting
 * methods repeat a query until it holds or time runs out.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "platform/command.h"
#include "support/eventually.h"

extern char** environ;

namespace zorel::test_support {
namespace {

// `command -v` prints a path for a program file but a bare name for a shell builtin, so a slash in
// the answer means a file was found.
bool on_path(const std::string& program) {
  return platform::run_command("sh", {"-c", "command -v " + program}, std::chrono::seconds(5)).value_or("").find('/') !=
         std::string::npos;
}

pid_t start(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The pointers refer to the strings inside argv, the function's own copy, which stays alive and
  // unchanged until the spawn returns.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  // A pid of 0 or -1 would make kill() signal a whole process group or every process it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status;
  // A successful waitpid also collects the child, so callers must forget the pid afterwards.
  if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(2))) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  for (const char* program : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl", "import"}) {
    if (!on_path(program)) {
      missing_ = program;
      return;
    }
  }
  // Xvfb picks a free display number itself and writes it to a pipe. Tests
  // that start displays side by side, each in a network namespace of its
  // own, can still reach for the same number at the same instant; the
  // loser's server (or window manager) ends at once: the whole display is
  // then made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Both pids are -1 on the first attempt, which makes these calls do nothing; later they clear
    // away the failed pair.
    stop(wm_);
    stop(xvfb_);
    wm_ = xvfb_ = -1;
    // Set before anything can fail, so each `continue` leaves a reason behind; only a window
    // manager that answers clears it.
    failed_ = "Xvfb did not start";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) continue;
    ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The server inherits the pipe's write end under this same descriptor number, as only the read
    // end is marked close-on-exec.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                                  "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, args.data(), environ) != 0) xvfb_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string number;
    pollfd p{pipe_fds[0], POLLIN, 0};
    // This process has closed its write end by now, so a server that dies gives end of file
    // instead of a full wait. The ten seconds apply to each byte; reading "57" and a newline gives
    // the display ":57".
    while (xvfb_ > 0 && ::poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(pipe_fds[0]);
    if (number.empty()) continue;
    name_ = ":" + number;
    wm_ = start({"env", "DISPLAY=" + name_, "openbox", "--sm-disable"});
    // tool() reads name_, so the name must be set before this first query.
    if (eventually([&] { return tool("wmctrl", {"-m"}, 2).has_value(); }, std::chrono::seconds(10))) {
      failed_.clear();
      return;
    }
    failed_ = "openbox did not start on " + name_;
  }
}

VirtualDisplay::~VirtualDisplay() {
  stop(wm_);
  stop(xvfb_);
}

std::optional<std::string> VirtualDisplay::tool(const std::string& program,
                                                std::vector<std::string> args, double timeout) {
  // The shell receives "sh" as $0 and the rest as "$@", so arguments with spaces or quotes pass
  // through unparsed: `env DISPLAY=:57 LC_ALL=C.UTF-8 wmctrl -l`.
  args.insert(args.begin(), {"DISPLAY=" + name_, "LC_ALL=C.UTF-8", program});
  // env answers 127 when the tool is missing; the tools answer non-zero on
  // failure, which the last line below turns into nothing.
  std::vector<std::string> argv{"-c", "\"$@\" 2>/dev/null; echo \"rc=$?\"", "sh", "env"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto text = platform::run_command(
      "sh", argv, std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(timeout)));
  if (!text) return std::nullopt;
  // The last "rc=" is the shell's own, even if the tool printed one too. Output "a\nrc=0\n"
  // returns "a\n"; a silent success returns an empty string, which still has a value.
  const auto at = text->rfind("rc=");
  if (at == std::string::npos || text->substr(at) != "rc=0\n") return std::nullopt;
  return text->substr(0, at);
}

std::vector<std::string> VirtualDisplay::windows(const std::string& title) {
  // The window manager's list holds the windows it shows, with their UTF-8
  // titles ("0x00400003  0 host title"); a hidden window leaves it.
  std::vector<std::string> ids;
  for (const std::string& line : lines(tool("wmctrl", {"-l"}).value_or(""))) {
    std::istringstream in(line);
    std::string id, desktop, host;
    if (!(in >> id >> desktop >> host)) continue;
    std::string rest;
    std::getline(in, rest);
    // The rest of the line keeps the blank after the host, so " host title" leaves " title" and
    // dropping one character gives the exact title.
    if (rest.size() > 1 && rest.substr(1) == title) ids.push_back(id);
  }
  return ids;
}

std::optional<std::string> VirtualDisplay::wait_for_window(const std::string& title,
                                                           std::chrono::milliseconds limit) {
  std::optional<std::string> id;
  eventually(
      [&] {
        auto found = windows(title);
        if (!found.empty()) id = found.front();
        return id.has_value();
      },
      limit);
  return id;
}

bool VirtualDisplay::wait_until_gone(const std::string& title, std::chrono::milliseconds limit) {
  return eventually([&] { return windows(title).empty(); }, limit);
}

VirtualDisplay::Size VirtualDisplay::size(const std::string& window) {
  // Both sides stay 0 when xwininfo fails or prints no such line.
  Size size;
  for (const std::string& line : lines(tool("xwininfo", {"-id", window}).value_or(""))) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "Width:") in >> size.width;
    if (key == "Height:") in >> size.height;
  }
  return size;
}

bool VirtualDisplay::resizable(const std::string& window) {
  // WM_NORMAL_HINTS: a window of one fixed size has equal minimum and
  // maximum sizes.
  const std::string hints = tool("xprop", {"-id", window, "WM_NORMAL_HINTS"}).value_or("");
  std::string min, max;
  for (const std::string& line : lines(hints)) {
    if (line.find("minimum size:") != std::string::npos) min = line.substr(line.find(':') + 1);
    if (line.find("maximum size:") != std::string::npos) max = line.substr(line.find(':') + 1);
  }
  // The sizes are compared as text, such as " 420 by 280". A missing limit, or no answer from
  // xprop, counts as resizable.
  return min.empty() || max.empty() || min != max;
}

std::string VirtualDisplay::wm_class(const std::string& window) {
  const std::string out = tool("xprop", {"-id", window, "WM_CLASS"}).value_or("");
  const auto eq = out.find(" = ");
  // An unset property is printed without " = " and gives an empty string, as does a failed call.
  if (eq == std::string::npos) return "";
  std::string value = out.substr(eq + 3);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

bool VirtualDisplay::keys(const std::string& window, const std::vector<std::string>& keys) {
  // The keys go to whichever window has the focus, so activation must finish first; --sync waits
  // for it.
  if (!tool("xdotool", {"windowactivate", "--sync", window})) return false;
  std::vector<std::string> args{"key", "--clearmodifiers", "--delay", "80"};
  args.insert(args.end(), keys.begin(), keys.end());
  return tool("xdotool", args).has_value();
}

bool VirtualDisplay::close_box(const std::string& window) {
  // wmctrl asks the window manager, which sends the window its
  // WM_DELETE_WINDOW message: what the frame's close button does.
  return tool("wmctrl", {"-i", "-c", window}).has_value();
}

bool VirtualDisplay::screenshot(const std::filesystem::path& png) {
  return tool("import", {"-window", "root", png.string()}, 20).has_value();
}

}  // namespace zorel::test_support

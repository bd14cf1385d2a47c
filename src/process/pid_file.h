// The pid file: the id of the engine child a launcher started, in the
// identity folder beside the log. The launcher that starts the organism
// writes it; later launchers read it to find, judge and stop that
// organism; the starting launcher removes it once its child has ended.
#ifndef ZOREL_PROCESS_PID_FILE_H_
#define ZOREL_PROCESS_PID_FILE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorel {

/// Writes `pid` in decimal followed by the system's line end, in ASCII,
/// replacing any earlier content. Failures throw.
void write_pid_file(const std::filesystem::path& pid_path, int pid);

/// The first white-space-separated token of the pid file as a positive
/// integer; bytes outside ASCII are dropped first. Nothing on any failure.
std::optional<int> _read_pid(const std::filesystem::path& path);
std::optional<int> parse_pid_text(std::string_view bytes);

/// The pid file's content as ASCII (other bytes dropped), white space
/// trimmed.
std::string ascii_trimmed(std::string_view bytes);

/// Once the organism has ended the system may give its id to another
/// program, whose process is then younger than the file. The questions
/// below tell the file's own organism from such a stranger.

/// Whether the process `pid` was already running when the pid file at
/// `pid_path` was last written. False when either time cannot be read.
bool started_before_written(int pid, const std::filesystem::path& pid_path);

/// The file's id when its process was already running when the file was
/// written: the one a stop may act on.
std::optional<int> recorded_own_pid(const std::filesystem::path& pid_path);

/// The file's id when the file exists and its process lives (as
/// platform::process_alive judges it, the way the status window watches
/// it) and was already running when the file was written.
std::optional<int> recorded_live_pid(const std::filesystem::path& pid_path);

/// When the file's process started, provided it runs now (a direct look,
/// cheap enough for every start) and was already running when the file
/// was written.
std::optional<std::filesystem::file_time_type> recorded_running_since(
    const std::filesystem::path& pid_path);

/// Deletes the file when what it holds, read as ASCII and trimmed, is
/// exactly `pid` in decimal: a later launcher (a restart from the panel)
/// may have written its own child's id here, and that is not ours to
/// delete. A failed delete is ignored.
void remove_pid_file_if_ours(const std::filesystem::path& pid_path, int pid);

}  // namespace zorel

#endif  // ZOREL_PROCESS_PID_FILE_H_

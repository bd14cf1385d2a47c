// The pid file: the id of the engine child a launcher started, in the
// identity folder beside the log. The launcher that starts the organism
// writes it; later launchers read it to find, judge and stop that
// organism; the starting launcher removes it once its child has ended.
#ifndef ZOREL_PROCESS_PID_FILE_H_
#define ZOREL_PROCESS_PID_FILE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_handle.h"

namespace zorel {

/// Writes `pid` in decimal followed by the system's line end, in ASCII,
/// replacing any earlier content, and before it the start record of that
/// process (while it runs; a record that cannot be read or written is left
/// out, and the id is then not trusted). Failures of the pid file throw.
void write_pid_file(const std::filesystem::path& pid_path, int pid);

/// The first white-space-separated token of the pid file as a positive
/// integer; bytes outside ASCII are dropped first. Nothing on any failure.
std::optional<int> _read_pid(const std::filesystem::path& path);
std::optional<int> parse_pid_text(std::string_view bytes);

/// The pid file's content as ASCII (other bytes dropped), white space
/// trimmed.
std::string ascii_trimmed(std::string_view bytes);

/// Once the organism has ended the system may give its id to another
/// program. So beside the pid file, which keeps exactly the id, the start
/// record keeps the id with its process's start on the system's own clock
/// for it (platform::StartStamp): an id is the organism's only while the
/// process holding it started when the record says. No file time enters
/// the judgement.

/// Where the start record of the pid file `pid_path` lives: beside it.
std::filesystem::path start_record_path(const std::filesystem::path& pid_path);

/// The id and start the record holds ("{pid} {start}"); nothing when it is
/// missing or malformed.
struct StartRecord {
  int pid = 0;
  platform::StartStamp start = 0;
};
std::optional<StartRecord> parse_start_record(std::string_view bytes);

/// The organism recorded in the pid file, held, while it runs: the file's id,
/// whose process started when the start record says. Nothing otherwise,
/// also for a pid file without its record (an older launcher's): a bare id
/// is never trusted.
std::unique_ptr<platform::ProcessHandle> recorded_engine(const std::filesystem::path& pid_path);

/// recorded_engine's id: the one the panel watches over a found organism.
std::optional<int> recorded_live_pid(const std::filesystem::path& pid_path);

/// Deletes the file, and its start record, when what it holds, read as
/// ASCII and trimmed, is exactly `pid` in decimal: a later launcher (a restart from the panel)
/// may have written its own child's id here, and that is not ours to
/// delete. A failed delete is ignored.
void remove_pid_file_if_ours(const std::filesystem::path& pid_path, int pid);

}  // namespace zorel

#endif  // ZOREL_PROCESS_PID_FILE_H_

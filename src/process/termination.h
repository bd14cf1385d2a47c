// Stopping the organism and reading its pid file.
#ifndef ZOREL_PROCESS_TERMINATION_H_
#define ZOREL_PROCESS_TERMINATION_H_

#include <filesystem>
#include <optional>
#include <string_view>

#include "process/supervised_process.h"

namespace zorel {

/// Nothing when the process has ended; else terminate, wait up to
/// `grace` seconds, then kill without waiting again.
void _stop_proc(SupervisedProcess& proc, double grace = 5.0);

/// The first white-space-separated token of the pid file as a positive
/// integer; bytes outside ASCII are dropped first. Nothing on any failure.
std::optional<int> _read_pid(const std::filesystem::path& path);
std::optional<int> parse_pid_text(std::string_view bytes);

/// Whether `pid` belongs to a live process; false for ids of 0 or less and
/// on any failure.
bool _pid_alive(int pid);

/// Whether the process `pid` was already running when the pid file at
/// `pid_path` was last written. Once the organism has ended the system may
/// give its id to another program, whose process is then younger than the
/// file. False when either time cannot be read.
bool started_before_written(int pid, const std::filesystem::path& pid_path);

/// Force-stops the process `pid` with its tree of child processes: taskkill
/// on Windows (the terminate signal only when it cannot run); elsewhere the
/// terminate signal, and the kill signal only when that could not be sent.
/// Failures are ignored; whether the process really ended is not tested.
void _stop_pid(int pid);

/// Stops an organism the launcher did not start: the given id, the id in
/// the pid file when it differs and its process was running when the file
/// was written, and on Windows every process that holds a
/// local endpoint on `port`. Ignores every failure.
void _stop_organism_best_effort(long long port, std::optional<int> pid = std::nullopt);

/// The pid file's content as ASCII (other bytes dropped), white space
/// trimmed.
std::string ascii_trimmed(std::string_view bytes);

}  // namespace zorel

#endif  // ZOREL_PROCESS_TERMINATION_H_

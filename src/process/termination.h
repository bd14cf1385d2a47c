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

/// The pid file's content as ASCII (other bytes dropped), white space
/// trimmed.
std::string ascii_trimmed(std::string_view bytes);

}  // namespace zorel

#endif  // ZOREL_PROCESS_TERMINATION_H_

// Running a system tool to its end with its output captured.
#ifndef ZOREL_PLATFORM_COMMAND_H_
#define ZOREL_PLATFORM_COMMAND_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorel::platform {

/// Runs `program` (looked up on the search path) with `args`, without a
/// shell, standard output and standard error captured together. Gives the
/// captured text once the tool has ended, whatever its exit status; nothing
/// when it cannot be started, when `timeout` passes first (it is then
/// killed), or when its output cannot be read.
std::optional<std::string> run_command(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_COMMAND_H_

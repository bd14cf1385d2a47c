// Attaching to an organism that was already running.
#ifndef ZOREL_PROCESS_EXISTING_PROC_H_
#define ZOREL_PROCESS_EXISTING_PROC_H_

#include <filesystem>

namespace zorel {

/// Shows the status window over the organism found on `port`; 0 in every
/// case that returns.
int _status_window_reattach(long long port, const std::filesystem::path& log_path,
                            const std::filesystem::path& pid_path);

}  // namespace zorel

#endif  // ZOREL_PROCESS_EXISTING_PROC_H_

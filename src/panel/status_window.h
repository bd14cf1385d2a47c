// The status window shown while the organism runs and there is no console.
#ifndef ZOREL_PANEL_STATUS_WINDOW_H_
#define ZOREL_PANEL_STATUS_WINDOW_H_

#include <filesystem>

#include "process/supervised_process.h"

namespace zorel {

/// Shows the panel over `proc` until it closes and returns the launcher's
/// result for it. Without a window toolkit it waits on `proc` instead.
int _status_window_until_exit(SupervisedProcess& proc, long long port,
                              const std::filesystem::path& log_path, bool reattached = false);

}  // namespace zorel

#endif  // ZOREL_PANEL_STATUS_WINDOW_H_

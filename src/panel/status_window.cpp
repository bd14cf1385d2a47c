#include "panel/status_window.h"

namespace zorel {

int _status_window_until_exit(SupervisedProcess& proc, long long /*port*/,
                              const std::filesystem::path& /*log_path*/, bool /*reattached*/) {
  // The panel needs a window toolkit; this build has none yet, so the
  // launcher supervises by waiting, as it does whenever no window can be
  // shown.
  return proc.wait().value_or(0);
}

}  // namespace zorel

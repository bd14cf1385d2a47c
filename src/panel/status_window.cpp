#include "panel/status_window.h"

namespace zorel {

int _status_window_until_exit(SupervisedProcess& proc, long long /*port*/,
                              const std::filesystem::path& /*log_path*/, bool reattached) {
  // No window toolkit: the launcher's own child is waited on. An organism
  // found running is left alone: waiting on the adapter would stop it after
  // five seconds, which a second start never means.
  if (reattached) return 0;
  return proc.wait().value_or(0);
}

}  // namespace zorel

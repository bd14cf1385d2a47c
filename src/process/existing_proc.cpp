#include "process/existing_proc.h"

namespace zorel {

int _status_window_reattach(long long /*port*/, const std::filesystem::path& /*log_path*/,
                            const std::filesystem::path& /*pid_path*/) {
  // Without a window toolkit the panel cannot be shown. Waiting on the
  // found organism would end in stopping it after a few seconds, which is
  // never what a second start means: leave it running and succeed.
  return 0;
}

}  // namespace zorel

#include "autostart/logon_task.h"

#include "platform/system.h"

namespace zorel {

bool configure_autostart(const std::filesystem::path& /*root*/, bool /*enable*/) {
  // Only Windows has the per-user task scheduler; elsewhere nothing is run.
  if (!platform::has_logon_scheduler()) return false;
  return false;
}

}  // namespace zorel

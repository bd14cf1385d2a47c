#include "presence/browser_opener.h"

#include <chrono>
#include <thread>

#include "platform/deadline.h"
#include "platform/desktop.h"
#include "presence/port_policy.h"
#include "presence/probe.h"

namespace zorel {

std::string organism_url(long long port) { return "http://localhost:" + std::to_string(port) + "/"; }

void open_browser_when_ready(long long port, std::chrono::milliseconds limit) {
  const platform::Deadline deadline(limit);
  long long followed = _clamp_public_port(port);
  for (int attempt = 1; !deadline.passed(); ++attempt) {
    // The engine may have moved to another port and recorded it; once seen,
    // that port is followed even if the file goes away again.
    if (auto sticky = _read_sticky_port()) followed = *sticky;
    if (http_ready(followed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      platform::open_url(organism_url(followed));
      return;
    }
    if (attempt == 6 || attempt == 12 || attempt == 20 || attempt == 30) {
      if (auto found = discover_running_port(followed, std::chrono::milliseconds(400))) {
        platform::open_url(organism_url(*found));
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 20 ? 500 : 750));
  }
  platform::open_url(organism_url(_read_sticky_port().value_or(followed)));
}

}  // namespace zorel

// Opening the organism's page as soon as it answers.
#ifndef ZOREL_PRESENCE_BROWSER_OPENER_H_
#define ZOREL_PRESENCE_BROWSER_OPENER_H_

#include <chrono>
#include <string>

namespace zorel {

/// "http://localhost:{port}/"
std::string organism_url(long long port);

/// How long a start follows the engine's port before it opens the page
/// anyway.
inline constexpr std::chrono::seconds kBrowserWaitLimit{60};

/// Follows the engine's port until the organism answers (or `limit`
/// passes) and then opens its page once. Never fails.
void open_browser_when_ready(long long port, std::chrono::milliseconds limit = kBrowserWaitLimit);

}  // namespace zorel

#endif  // ZOREL_PRESENCE_BROWSER_OPENER_H_

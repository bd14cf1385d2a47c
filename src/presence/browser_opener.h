// Opening the organism's page as soon as it answers.
#ifndef ZOREL_PRESENCE_BROWSER_OPENER_H_
#define ZOREL_PRESENCE_BROWSER_OPENER_H_

#include <string>

namespace zorel {

/// "http://localhost:{port}/"
std::string organism_url(long long port);

/// Follows the engine's port until the organism answers (or `timeout`
/// seconds pass) and then opens its page once. Never fails.
void open_browser_when_ready(long long port, double timeout = 60.0);

}  // namespace zorel

#endif  // ZOREL_PRESENCE_BROWSER_OPENER_H_

// Telling a real organism from anything else that answers on a local port,
// and finding one that already runs.
#ifndef ZOREL_PRESENCE_PROBE_H_
#define ZOREL_PRESENCE_PROBE_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel {

/// A bare TCP connect test; the connection is closed at once.
bool port_open(const std::string& host, long long port,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(350));

/// GET http://127.0.0.1:{port}/estado, true when an organism of this
/// profile answers: one that names no organism id, or this profile's own
/// (own_organism_id). `timeout` bounds the connect and each single wait for
/// data. Never fails.
bool http_ready(long long port, std::chrono::milliseconds timeout = std::chrono::milliseconds(800));

/// Whether an answer with this status and body is an organism's status
/// object, and, when `own_id` is given, not another profile's: an
/// "organismo_id" that is not empty must then be that text. The body is
/// judged as the probe receives it.
bool judge_status_answer(int status, std::string_view body,
                         std::optional<std::string_view> own_id = std::nullopt);

/// Two accounts signed in on one machine share the loopback, and each
/// profile's organism answers with its own id. The probes of this process
/// take that of this profile's organism, once it is known; until then (and
/// when the profile has none) every organism's answer counts.
std::optional<std::string> own_organism_id();
void set_own_organism_id(std::optional<std::string> id);
/// Sets it from the organism id in identity.json of this user's profile;
/// a missing or unreadable record sets none.
void adopt_profile_organism_id();

/// The largest body the probe reads; a longer one is not an organism.
inline constexpr std::size_t kProbeBodyLimit = 1024 * 1024;
/// The largest status line and header block the probe reads.
inline constexpr std::size_t kProbeHeaderLimit = 64 * 1024;

/// The ports discovery probes, in order and without repetition: the
/// preferred port (9100 or more, not reserved), the sticky port (not
/// reserved, not already listed), then the band without 9101 and 9120.
std::vector<long long> discovery_candidates(std::optional<long long> preferred,
                                            std::optional<long long> sticky);

/// The port where an organism answers: the preferred port, the sticky port,
/// then the band. Each probe waits the longer of `timeout` and half a second.
std::optional<long long> discover_running_port(
    std::optional<long long> preferred = std::nullopt,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(350));

}  // namespace zorel

#endif  // ZOREL_PRESENCE_PROBE_H_

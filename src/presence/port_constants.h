// The organism's port band: 9100-9199, with two ports kept for other local
// services (9101 the observatory, 9120 the update service).
#ifndef ZOREL_PRESENCE_PORT_CONSTANTS_H_
#define ZOREL_PRESENCE_PORT_CONSTANTS_H_

namespace zorel {

inline constexpr long long DEFAULT_PORT = 9100;
inline constexpr long long PORT_BAND_START = 9100;
inline constexpr long long PORT_BAND_SPAN = 100;
inline constexpr long long RESERVED_PORTS[] = {9101, 9120};

inline constexpr bool is_reserved_port(long long port) {
  return port == RESERVED_PORTS[0] || port == RESERVED_PORTS[1];
}

}  // namespace zorel

#endif  // ZOREL_PRESENCE_PORT_CONSTANTS_H_

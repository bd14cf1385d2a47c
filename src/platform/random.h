// Randomness for ids that must never repeat between installations: only the
// operating system's cryptographic source, never a seeded generator.
#ifndef ZOREL_PLATFORM_RANDOM_H_
#define ZOREL_PLATFORM_RANDOM_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zorel::platform {

/// Fills `out` from the system's cryptographic source (getrandom on Linux,
/// BCryptGenRandom on Windows). Throws std::system_error.
void random_bytes(std::span<std::byte> out);

/// Where random bytes come from: fills the whole span or throws. The real
/// one is random_bytes; tests feed crafted bytes.
using ByteSource = std::function<void(std::span<std::byte>)>;

/// A version-4 UUID in its 36-character lower-case form (8-4-4-4-12 hex
/// digits), made from `bytes` with the version and variant bits set.
std::string uuid4_from_bytes(std::span<const std::byte, 16> bytes);
/// A fresh version-4 UUID from `source`.
std::string uuid4(const ByteSource& source = random_bytes);

/// `count` characters, each drawn independently and uniformly from
/// `alphabet` (1 to 256 single-byte characters) with bytes from `source`.
std::string random_choice(std::string_view alphabet, std::size_t count,
                          const ByteSource& source = random_bytes);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_RANDOM_H_

#include "platform/random.h"

#include <array>
#include <stdexcept>

namespace zorel::platform {

std::string uuid4_from_bytes(std::span<const std::byte, 16> bytes) {
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(bytes[i]);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::string uuid4(const ByteSource& source) {
  std::array<std::byte, 16> bytes{};
  source(bytes);
  return uuid4_from_bytes(bytes);
}

std::string random_choice(std::string_view alphabet, std::size_t count, const ByteSource& source) {
  if (alphabet.empty() || alphabet.size() > 256)
    throw std::invalid_argument("random_choice: alphabet of 1 to 256 characters");
  const unsigned n = static_cast<unsigned>(alphabet.size());
  // A byte taken modulo n would favour the first 256 % n characters; bytes
  // at or above the largest multiple of n are thrown away instead, so every
  // character keeps exactly the same chance.
  const unsigned limit = 256 - 256 % n;
  std::string out;
  out.reserve(count);
  std::array<std::byte, 32> pool{};
  std::size_t used = pool.size();
  while (out.size() < count) {
    if (used == pool.size()) {
      source(pool);
      used = 0;
    }
    const unsigned byte = static_cast<unsigned>(pool[used++]);
    if (byte < limit) out.push_back(alphabet[byte % n]);
  }
  return out;
}

}  // namespace zorel::platform

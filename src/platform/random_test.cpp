#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zorel::platform {
namespace {

// Hands out the given bytes over and over, however the caller slices its
// requests.
ByteSource cycling(std::vector<int> values) {
  auto next = std::make_shared<std::size_t>(0);
  return [values = std::move(values), next](std::span<std::byte> out) {
    for (std::byte& b : out) b = static_cast<std::byte>(values[(*next)++ % values.size()]);
  };
}

constexpr std::string_view kAlphabet = "GHJKLMNPQRSTUVWXYZ23456789";

TEST(RandomBytesTest, FillsTheWholeBuffer) {
  // Large enough that a source returning short reads would leave the end
  // untouched; every byte value then also shows up.
  std::vector<std::byte> big(1 << 20, std::byte{0});
  random_bytes(big);
  std::array<bool, 256> seen{};
  for (std::byte b : big) seen[static_cast<unsigned>(b)] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
  EXPECT_FALSE(std::all_of(big.end() - 64, big.end(), [](std::byte b) { return b == std::byte{0}; }));

  std::array<std::byte, 32> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
  random_bytes({});  // nothing asked, nothing done
}

TEST(Uuid4Test, VersionAndVariantBitsOverTheBytes) {
  struct Case {
    const char* name;
    std::array<int, 16> bytes;
    const char* text;
  } cases[] = {
      {"zeros", {}, "00000000-0000-4000-8000-000000000000"},
      {"ones",
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {"counting",
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
       "00010203-0405-4607-8809-0a0b0c0d0e0f"},
      {"high nibbles replaced",
       {0xab, 0xcd, 0xef, 0x12, 0x34, 0x56, 0xf8, 0x9a, 0x7c, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a},
       "abcdef12-3456-489a-bcde-f0123456789a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::byte, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::byte>(c.bytes[i]);
    EXPECT_EQ(uuid4_from_bytes(bytes), c.text);
  }
}

TEST(Uuid4Test, FreshOnesHaveTheStandardFormAndDiffer) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = uuid4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomChoiceTest, BytesAboveTheLastFullRoundAreRejected) {
  // 26 * 9 = 234: bytes 0 to 233 map by remainder, 234 to 255 are thrown
  // away. Taking the remainder of those as well would favour the first 22
  // characters.
  struct Case {
    const char* name;
    std::vector<int> bytes;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"first", {0}, 1, "G"},
      {"last", {25}, 1, "9"},
      {"wraps", {26, 51}, 2, "G9"},
      {"last accepted byte", {233}, 1, "9"},
      {"first rejected byte skipped", {234, 7}, 1, "P"},
      {"a run of rejected bytes", {255, 240, 234, 5}, 1, "M"},
      {"rejection between draws", {233, 234, 255, 0}, 3, "9G9"},
      {"none asked", {0}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(random_choice(kAlphabet, c.count, cycling(c.bytes)), c.expected);
  }
}

TEST(RandomChoiceTest, EveryAcceptedByteValueGivesEachCharacterEqually) {
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[i] = i;
  // One pass over every byte value yields 234 characters: each exactly 9
  // times, and only the accepted values were used (the next one is byte 0).
  const std::string once = random_choice(kAlphabet, 235, cycling(all));
  std::map<char, int> counts;
  for (char c : once.substr(0, 234)) ++counts[c];
  ASSERT_EQ(counts.size(), kAlphabet.size());
  for (const auto& [c, n] : counts) EXPECT_EQ(n, 9) << c;
  EXPECT_EQ(once.back(), 'G');
}

TEST(RandomChoiceTest, SystemSourceReachesEveryCharacter) {
  // Expected 1000 of each; the bounds are some ten standard deviations
  // wide, so only a broken mapping falls outside them.
  const std::string drawn = random_choice(kAlphabet, 26 * 1000);
  std::map<char, int> counts;
  for (char c : drawn) ++counts[c];
  ASSERT_EQ(counts.size(), kAlphabet.size());
  for (const auto& [c, n] : counts) {
    EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << c;
    EXPECT_GT(n, 700) << c;
    EXPECT_LT(n, 1300) << c;
  }
}

TEST(RandomChoiceTest, SourceFailuresReachTheCaller) {
  const ByteSource failing = [](std::span<std::byte>) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "sin azar");
  };
  EXPECT_THROW(random_choice(kAlphabet, 1, failing), std::system_error);
  EXPECT_THROW(uuid4(failing), std::system_error);
}

}  // namespace
}  // namespace zorel::platform

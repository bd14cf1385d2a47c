#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace zorel::text {
namespace {

TEST(TextTest, DecodingReplacesEachBadSequenceOnce) {
  struct Case {
    const char* name;
    std::string in;
    std::u32string out;
  } cases[] = {
      {"ascii", "abc", U"abc"},
      {"two-byte", "\xC3\xB1", U"ñ"},
      {"four-byte emoji", "\xF0\x9F\x90\xB8", U"\U0001F438"},
      {"lone continuation", "a\x80z", U"a\uFFFDz"},
      {"truncated three-byte at end", "a\xE2\x82", U"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bad byte then valid", "\xFFok", U"\uFFFDok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), decode_utf8(c.in).find(kReplacement) == std::u32string::npos);
  }
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \x0b\x0c", "x"},
      {"\xC2\xA0" "Ñandú" "\xE3\x80\x80", "Ñandú"},  // no-break space, ideographic space
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is not white space
      {"\xEF\xBB\xBF" "k=v", "\xEF\xBB\xBF" "k=v"},  // nor is a byte-order mark
      {"   ", ""},
      {" \xFF ", "\xFF"},                            // invalid bytes are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.out);
  }
}

TEST(TextTest, CutCountsCodePointsNotBytes) {
  EXPECT_EQ(cut("Ñandú Ñandú Ñandú", 14), "Ñandú Ñandú Ña");
  EXPECT_EQ(cut("\xF0\x9F\x90\xB8\xF0\x9F\x90\xB8", 1), "\xF0\x9F\x90\xB8");
  EXPECT_EQ(cut("abc", 14), "abc");
}

// A field of at most 5 characters, as typing and pasting change it.
TEST(TextTest, LimitedEditKeepsWhatFitsOfTheInsertion) {
  const struct {
    const char* name;
    std::u32string before, after, text;
    std::size_t caret;
  } cases[] = {
      {"typed within the limit", U"abc", U"abcd", U"abcd", 4},
      {"the sixth refused at the end", U"abcde", U"abcdef", U"abcde", 5},
      {"the sixth refused in the middle", U"abcde", U"abXcde", U"abcde", 2},
      {"paste cut to the room left", U"ab", U"a12345b", U"a123b", 4},
      {"characters, not UTF-16 units", U"\U0001F600\U0001F600\U0001F600\U0001F600",
       U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F431\U0001F431",
       U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F431", 5},
      {"a selection replaced", U"abcde", U"aXYZe", U"aXYZe", 4},
      {"deleting is always allowed", U"abcde", U"abe", U"abe", 2},
      {"too long from elsewhere", U"", U"abcdefgh", U"abcde", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LimitedEdit edit = limit_edit(c.before, c.after, 5);
    EXPECT_EQ(edit.text, c.text);
    EXPECT_EQ(edit.caret, c.caret);
  }
  // Where the field says its caret is: the whole text pasted over with
  // a longer one that ends as the old one did keeps the new one's start.
  EXPECT_EQ(limit_edit(U"abo", U"xyzwvo", 5, 6).text, U"xyzwv");
  EXPECT_EQ(limit_edit(U"abo", U"xyzwvo", 5).text, U"xyzwo");
  // A text set from elsewhere leaves the caret at the start.
  EXPECT_EQ(limit_edit(U"abo", U"xyzwvo", 5, 0).text, U"xyzwv");
}

TEST(TextTest, CaseAndClassesAreUnicodeAware) {
  EXPECT_EQ(to_lower("ÑANDÚ ZOREL"), "ñandú zorel");
  EXPECT_EQ(to_upper("ñandú"), "ÑANDÚ");
  EXPECT_TRUE(is_alnum(U'ñ'));
  EXPECT_TRUE(is_alnum(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_TRUE(is_alnum(U'\u4E00'));
  EXPECT_FALSE(is_alnum(U'.'));
  EXPECT_FALSE(is_alnum(U'\U0001F438'));
}

TEST(TextTest, EnvironmentNamesCompareWithoutCase) {
  EXPECT_TRUE(env_name_equal("Path", "PATH"));
  EXPECT_TRUE(env_name_equal("qor_puerto", "QOR_PUERTO"));
  EXPECT_FALSE(env_name_equal("QOR_PUERTO", "QOR_PUERTO2"));
  EXPECT_TRUE(env_name_equal("ÑAME", "ñame"));
  // Characters outside ASCII after an ASCII lead.
  EXPECT_TRUE(env_name_equal("Xñ_a", "XÑ_A"));
  EXPECT_FALSE(env_name_equal("Xñ", "XN"));
  EXPECT_FALSE(env_name_equal("xñ", "YÑ"));
  // One name goes on past the other.
  EXPECT_FALSE(env_name_equal("PATH", "PATHÉ"));
  EXPECT_FALSE(env_name_equal("pa", "PATH"));
  EXPECT_FALSE(env_name_equal("", "A"));
}

TEST(TextTest, ReplaceInvalidUtf8ForTheLog) {
  EXPECT_EQ(replace_invalid_utf8("/home/a\xFF" "b/ñ", "?"), "/home/a?b/ñ");
}


// One table of awkward numbers read by four rule sets: none of them takes
// another script's digits, a base prefix, an exponent or a digit group, and
// each takes exactly the signs, white space and range it names.
TEST(TextTest, DecimalIntegersByRules) {
  const DecimalRules bare{};
  const DecimalRules plus{.sign = Sign::plus};
  const DecimalRules typed{.sign = Sign::plus_or_minus, .trim_space = true};
  const DecimalRules id{.sign = Sign::plus, .min = 1, .max = 0x7fffffff};
  using R = std::optional<long long>;
  struct Case {
    const char* in;
    R bare, plus, typed, id;
  } cases[] = {
      {"5", 5, 5, 5, 5},
      {"+5", {}, 5, 5, 5},
      {"-5", {}, {}, -5, {}},
      {"-0", {}, {}, 0, {}},
      {"+-5", {}, {}, {}, {}},
      {"++5", {}, {}, {}, {}},
      {"+", {}, {}, {}, {}},
      {" 7", {}, {}, 7, {}},
      {"7 ", {}, {}, 7, {}},
      {"\u00a0\u30007\t\n", {}, {}, 7, {}},  // white space of other kinds
      {"- 5", {}, {}, {}, {}},
      {"7 7", {}, {}, {}, {}},
      {"007", 7, 7, 7, 7},
      {"0", 0, 0, 0, {}},
      {"", {}, {}, {}, {}},
      {" ", {}, {}, {}, {}},
      {"\u0663", {}, {}, {}, {}},  // Arabic-Indic three
      {"\uff17", {}, {}, {}, {}},  // full-width seven
      {"1e3", {}, {}, {}, {}},
      {"0x10", {}, {}, {}, {}},
      {"9_150", {}, {}, {}, {}},
      {"9150.0", {}, {}, {}, {}},
      {"12ab", {}, {}, {}, {}},
      {"2147483647", 2147483647, 2147483647, 2147483647, 2147483647},
      {"2147483648", 2147483648LL, 2147483648LL, 2147483648LL, {}},
      {"4294967297", 4294967297LL, 4294967297LL, 4294967297LL, {}},  // not wrapped round to 1
      {"9223372036854775807", LLONG_MAX, LLONG_MAX, LLONG_MAX, {}},
      {"9223372036854775808", {}, {}, {}, {}},
      {"-9223372036854775808", {}, {}, LLONG_MIN, {}},
      {"-9223372036854775809", {}, {}, {}, {}},
      {"18446744073709551616", {}, {}, {}, {}},  // 2^64 must not wrap round to 0
      {"99999999999999999999", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_decimal(c.in, bare), c.bare);
    EXPECT_EQ(parse_decimal(c.in, plus), c.plus);
    EXPECT_EQ(parse_decimal(c.in, typed), c.typed);
    EXPECT_EQ(parse_decimal(c.in, id), c.id);
  }
}

}  // namespace
}  // namespace zorel::text

/*
 * Feeds literal texts to read_json_object and json_empty and compares what comes back. The option
 * table reads each text twice, under the row's own options and under kStrict, so a row shows what
 * an option changes as well as what holds without it. The other tests cover the texts that strict
 * and lenient options treat alike, member order and duplicate names, and which values count as
 * empty. The tests share constants and one helper that builds nested text, but no state, so they
 * can run in any order.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorel {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Holds the same values as the defaults of JsonReadOptions. The options below that name a single
// field therefore differ from it in that field alone.
constexpr JsonReadOptions kStrict{.bom = JsonBom::refuse,
                                  .bad_utf8 = JsonBadUtf8::refuse,
                                  .max_depth = kJsonAnyDepth,
                                  .repair_surrogates = false};

// Needs a depth of at least 2 to give valid JSON: 1 leaves the member without a value, and 0 would
// wrap the unsigned subtraction to a huge length. nested(3) is {"a": [[]]}, with the object at
// depth 1 and the arrays at 2 and 3.
std::string nested(std::size_t depth) {
  // The top-level object is depth 1.
  return R"({"a": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Each option on its own against the strict reading: what the option lets
// through or turns away, and what the strict reading does with the same
// text. `value` is member "a" of the object read, when one is read.
TEST(JsonReaderTest, EachOptionAgainstTheStrictReading) {
  struct Case {
    const char* name;
    JsonReadOptions options;
    std::string text;
    // std::nullopt means that the text must be refused.
    std::optional<Json> with_option;
    std::optional<Json> strict;
  };
  const JsonReadOptions skip_bom{.bom = JsonBom::skip_one};
  const JsonReadOptions replace{.bad_utf8 = JsonBadUtf8::replace};
  const JsonReadOptions depth3{.max_depth = 3};
  const JsonReadOptions repair{.repair_surrogates = true};
  // Raw literals hand the parser a surrogate escape as its six characters, while the ordinary ones
  // with \x hold the bytes themselves. The cut-off sequence \xE2\x82 is two bytes of a three-byte
  // character and must give one U+FFFD, not one for each byte.
  const Case cases[] = {
      {"plain object", kStrict, R"({"a": 1})", Json(1), Json(1)},
      {"one mark skipped", skip_bom, "\xEF\xBB\xBF{\"a\": 1}", Json(1), std::nullopt},
      {"second mark refused", skip_bom, "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}", std::nullopt, std::nullopt},
      {"mark after white space", skip_bom, " \xEF\xBB\xBF{\"a\": 1}", std::nullopt, std::nullopt},
      {"bad byte read as U+FFFD", replace, "{\"a\": \"x\xFFy\"}", Json("x\uFFFDy"), std::nullopt},
      {"cut-off sequence read as U+FFFD", replace, "{\"a\": \"\xE2\x82\"}", Json("\uFFFD"), std::nullopt},
      {"mark after replacing still refused", replace, "\xEF\xBB\xBF{\"a\": 1}", std::nullopt, std::nullopt},
      {"nesting at the limit", depth3, nested(3), Json::array({Json::array()}), Json::array({Json::array()})},
      {"nesting beyond the limit", depth3, nested(4), std::nullopt, Json::array({Json::array({Json::array()})})},
      {"objects nest as arrays do", depth3, R"({"a": {"b": {"c": {}}}})", std::nullopt,
       Json::object({{"b", Json::object({{"c", Json::object()}})}})},
      {"brackets in a text do not nest", depth3, R"({"a": "[[[[{{{{"})", Json("[[[[{{{{"), Json("[[[[{{{{")},
      {"escaped quote keeps the text open", depth3, R"({"a": "\"[[[["})", Json("\"[[[["), Json("\"[[[[")},
      {"lone high surrogate", repair, R"({"a": "x\ud800y"})", Json("x\uFFFDy"), std::nullopt},
      {"lone low surrogate", repair, R"({"a": "\uDCFF"})", Json("\uFFFD"), std::nullopt},
      {"high then a non-surrogate escape", repair, R"({"a": "\ud800\u0041"})", Json("\uFFFDA"), std::nullopt},
      {"two highs", repair, R"({"a": "\ud800\ud800"})", Json("\uFFFD\uFFFD"), std::nullopt},
      {"pair kept", repair, R"({"a": "\ud83d\ude00"})", Json("\U0001F600"), Json("\U0001F600")},
      {"escaped backslash before u", repair, R"({"a": "\\ud800"})", Json("\\ud800"), Json("\\ud800")},
      {"surrogate escape outside a text", repair, R"({"a": 1} \ud800)", std::nullopt, std::nullopt},
      {"member name mended too", repair, R"({"\ud800": 1, "a": 2})", Json(2), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [options, expected] : {std::pair(c.options, c.with_option), std::pair(kStrict, c.strict)}) {
      const std::optional<Json> read = read_json_object<Json>(c.text, options);
      // Ends the test on a mismatch, so expected holds a value whenever the branch below
      // dereferences it.
      ASSERT_EQ(read.has_value(), expected.has_value());
      if (read) {
        EXPECT_EQ(read->at("a"), *expected);
      }
    }
  }
}

// What no option changes: exactly one object, nothing before or after it.
TEST(JsonReaderTest, OnlyAnObjectIsRead) {
  const JsonReadOptions lenient{.bom = JsonBom::skip_one,
                                .bad_utf8 = JsonBadUtf8::replace,
                                .max_depth = 512,
                                .repair_surrogates = true};
  const char* const refused[] = {
      "",      " ",        "[1]",           "\"a\"", "1", "null", "true", R"({"a": 1} x)",
      "{\"a\"", "{} {}", R"({"a": 1 /* c */})", "{'a': 1}",
  };
  for (const JsonReadOptions& options : {kStrict, lenient}) {
    for (const char* text : refused) {
      SCOPED_TRACE(text);
      EXPECT_EQ(read_json_object<Json>(text, options), std::nullopt);
    }
    // JSON white space may stand on both sides of the object. An empty object is still a result,
    // distinct from std::nullopt.
    EXPECT_EQ(read_json_object<Json>(" \r\n\t{}\n", options), Json::object());
  }
}

// The repeated "a" keeps the place of its first appearance and takes the value of its last, so it
// stays between "z" and "m" with 4. nlohmann::json sorts its members by name, so for that type
// just the value is checked.
TEST(JsonReaderTest, OrderedReadingKeepsTheFileOrderAndTheLastDuplicate) {
  const auto read = read_json_object<OrderedJson>(R"({"z": 1, "a": 2, "m": 3, "a": 4})", kStrict);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), R"({"z":1,"a":4,"m":3})");
  EXPECT_EQ(read_json_object<Json>(R"({"a": 2, "a": 4})", kStrict)->at("a"), 4);
}

TEST(JsonReaderTest, EmptyValues) {
  // Zero counts as empty whether it parses as an integer or as a floating-point number, negative
  // zero included. A container with one element is not empty, even when that element is itself an
  // empty value.
  const std::pair<const char*, bool> cases[] = {
      {"null", true},   {"false", true}, {"0", true},     {"0.0", true},  {"-0.0", true},
      {"\"\"", true},   {"[]", true},    {"{}", true},    {"true", false}, {"1", false},
      {"-1", false},    {"0.5", false},  {"\" \"", false}, {"[0]", false}, {"{\"a\": null}", false},
  };
  for (const auto& [text, empty] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json_empty(Json::parse(text)), empty);
    EXPECT_EQ(json_empty(OrderedJson::parse(text)), empty);
  }
}

}  // namespace
}  // namespace zorel

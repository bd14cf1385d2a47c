// Reading JSON that comes from outside: records the installer, the engine
// or a user may have written, and answers from whatever listens on a local
// port. Each reader states its policy in a JsonReadOptions; what they all
// share is here once: the text must hold exactly one JSON object, and it
// is measured and mended before the parser sees it.
#ifndef ZOREL_PLATFORM_JSON_READER_H_
#define ZOREL_PLATFORM_JSON_READER_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorel {

/// What a leading UTF-8 byte-order mark means. The parser would skip one
/// silently, so the choice is made before it runs.
enum class JsonBom {
  refuse,    // a mark is no JSON white space: the text is not JSON
  skip_one,  // one mark is skipped; a second one is not JSON
};

/// What an ill-formed UTF-8 sequence means.
enum class JsonBadUtf8 {
  refuse,   // the text is unreadable as a whole
  replace,  // it reads as U+FFFD, as a lenient decoder would
};

/// No limit on nesting.
inline constexpr std::size_t kJsonAnyDepth = std::numeric_limits<std::size_t>::max();

/// A reader's policy. The defaults are the strictest reading; every reader
/// still names all four, so its policy can be read where it is used.
struct JsonReadOptions {
  JsonBom bom = JsonBom::refuse;
  JsonBadUtf8 bad_utf8 = JsonBadUtf8::refuse;
  /// Arrays and objects nested deeper than this (the top-level object is
  /// depth 1) are refused before anything is built from them.
  std::size_t max_depth = kJsonAnyDepth;
  /// Whether the escape of an unpaired surrogate ("\ud800") reads as
  /// "\ufffd". Such escapes fit JSON's grammar, but the parser refuses the
  /// whole text for one.
  bool repair_surrogates = false;
};

/// `text` as one JSON object, read by `options`; nothing when it is not
/// one (not JSON, another kind of value, refused by an option). Never
/// throws for any text. Json is nlohmann::json or nlohmann::ordered_json
/// (the latter keeps the members in the file's order).
template <typename Json>
std::optional<Json> read_json_object(std::string_view text, const JsonReadOptions& options);

extern template std::optional<nlohmann::json> read_json_object(std::string_view, const JsonReadOptions&);
extern template std::optional<nlohmann::ordered_json> read_json_object(std::string_view,
                                                                        const JsonReadOptions&);

/// Whether a JSON value counts as empty, and so as absent: null, false, 0,
/// "", [] or {}.
bool json_empty(const nlohmann::json& value);
bool json_empty(const nlohmann::ordered_json& value);

}  // namespace zorel

#endif  // ZOREL_PLATFORM_JSON_READER_H_

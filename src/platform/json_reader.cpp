#include "platform/json_reader.h"

#include <string>

#include "platform/text.h"

namespace zorel {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The UTF-16 unit of the "\uXXXX" escape at `at` (the backslash), or
// nothing when no well-formed escape starts there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const std::optional<unsigned> digit = hex_digit(text[i]);
    if (!digit) return std::nullopt;
    unit = unit * 16 + *digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One walk over the text that tells strings from structure: counts the
// nesting outside strings, and where `mend` is given (the writable bytes of
// `text`) turns each escape of an unpaired surrogate into "\ufffd", in
// place. False as soon as the nesting goes deeper than `max_depth`: a text
// of a million opening brackets is never built into a structure at all.
bool measure(std::string_view text, std::size_t max_depth, char* mend) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        const std::optional<unsigned> unit = escaped_unit(text, i);
        if (!unit) {
          ++i;  // the escaped character, whatever it is
          continue;
        }
        if (is_high_surrogate(*unit)) {
          const std::optional<unsigned> next = escaped_unit(text, i + 6);
          if (next && is_low_surrogate(*next)) {
            i += 11;  // a whole pair
            continue;
          }
        }
        if (mend && (is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
          mend[i + 2] = 'f';
          mend[i + 3] = 'f';
          mend[i + 4] = 'f';
          mend[i + 5] = 'd';
        }
        i += 5;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

template <typename Json>
std::optional<Json> read_json_object(std::string_view text, const JsonReadOptions& options) {
  // The text as the parser will see it, copied only when it must change.
  std::string own;
  bool owned = false;
  if (options.bad_utf8 == JsonBadUtf8::replace) {
    own = text::sanitize_utf8(text);
    owned = true;
    text = own;
  } else if (!text::is_valid_utf8(text)) {
    return std::nullopt;
  }

  if (options.bom == JsonBom::skip_one && text.starts_with(kBom)) text.remove_prefix(kBom.size());
  if (text.starts_with(kBom)) return std::nullopt;

  if (options.repair_surrogates) {
    if (!owned) {
      own.assign(text);
      text = own;
    }
    char* writable = own.data() + (text.data() - own.data());
    if (!measure(text, options.max_depth, writable)) return std::nullopt;
  } else if (options.max_depth != kJsonAnyDepth) {
    if (!measure(text, options.max_depth, nullptr)) return std::nullopt;
  }

  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                            /*ignore_comments=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

template std::optional<nlohmann::json> read_json_object(std::string_view, const JsonReadOptions&);
template std::optional<nlohmann::ordered_json> read_json_object(std::string_view, const JsonReadOptions&);

namespace {

template <typename Json>
bool json_empty_impl(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return true;
    case nlohmann::json::value_t::boolean:
      return !v.template get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return v.template get<double>() == 0.0;
    case nlohmann::json::value_t::string:
      return v.template get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::binary:
      return v.empty();
    default:
      return true;
  }
}

}  // namespace

bool json_empty(const nlohmann::json& value) { return json_empty_impl(value); }
bool json_empty(const nlohmann::ordered_json& value) { return json_empty_impl(value); }

}  // namespace zorel

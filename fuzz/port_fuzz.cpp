// The sticky-port file the engine writes, and port numbers given as text.
//
// The same input is read three ways, each against a reference written here:
// - parse_port_text: a decimal integer within Unicode white space, a sign
//   allowed, plain ASCII digits, nothing when it does not fit a long long;
// - _clamp_public_port on that text: 9100 or more, never 9101 or 9120, the
//   parsed port itself whenever it is allowed;
// - parse_sticky_port on the input as desktop_port.json: nothing, or the
//   "port" member's value when that is 9100 or more (one leading byte-order
//   mark skipped, a fraction cut toward zero, a text parsed as above, empty
//   values as 0, anything else no port).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "platform/text.h"
#include "presence/port_constants.h"
#include "presence/port_policy.h"

namespace {

using namespace zorel;
using Json = nlohmann::json;

std::string shown(std::optional<long long> v) { return v ? std::to_string(*v) : "<none>"; }

std::optional<long long> reference_port_text(std::string_view in) {
  // White space is Unicode's; an ill-formed byte is never white space and
  // never a digit, so it spoils the number wherever it stands.
  if (!text::is_valid_utf8(in)) return std::nullopt;
  const std::u32string all = text::decode_utf8(in);
  std::size_t b = 0, e = all.size();
  while (b < e && text::is_space(all[b])) ++b;
  while (e > b && text::is_space(all[e - 1])) --e;
  bool negative = false;
  if (b < e && (all[b] == U'+' || all[b] == U'-')) negative = all[b++] == U'-';
  if (b == e) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (all[i] < U'0' || all[i] > U'9') return std::nullopt;
    magnitude = magnitude * 10 + (all[i] - U'0');
    if (magnitude > (static_cast<unsigned __int128>(1) << 64)) return std::nullopt;
  }
  const __int128 value = negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<long long>(value);
}

std::size_t depth_of(const Json& v) {
  std::size_t deepest = 0;
  if (v.is_structured())
    for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
  return v.is_structured() ? deepest + 1 : 0;
}

// Nothing: no port. A value: the port before the band check.
std::optional<long long> reference_member(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return 0;
    case Json::value_t::boolean:
      return v.get<bool>() ? std::nullopt : std::optional<long long>(0);
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<long long>(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const long double d = std::trunc(static_cast<long double>(v.get<double>()));
      if (!(d >= -9223372036854775808.0L && d <= 9223372036854775807.0L)) return std::nullopt;
      return static_cast<long long>(d);
    }
    case Json::value_t::string:
      if (v.get_ref<const std::string&>().empty()) return 0;
      return reference_port_text(v.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::object:
      return v.empty() ? std::optional<long long>(0) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// The sticky port as the reference sees it; `known` is false where the
// reader may refuse on grounds of its own (deep nesting it will not parse).
std::optional<long long> reference_sticky(std::string_view in, bool& known) {
  known = true;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (in.starts_with(kBom)) in.remove_prefix(kBom.size());
  if (in.starts_with(kBom)) return std::nullopt;
  if (!text::is_valid_utf8(in)) return std::nullopt;
  const Json doc = Json::parse(in.begin(), in.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  if (depth_of(doc) > 200) known = false;
  const auto it = doc.find("port");
  const std::optional<long long> port = it == doc.end() ? 0 : reference_member(*it);
  if (port && *port >= PORT_BAND_START) return port;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view in = fuzz::as_text(bytes, size);

  const std::optional<long long> parsed = parse_port_text(in);
  const std::optional<long long> expected = reference_port_text(in);
  FUZZ_CHECK(parsed == expected, "parse_port_text " + shown(parsed) + ", reference " + shown(expected));

  const long long clamped = _clamp_public_port(in);
  FUZZ_CHECK(clamped >= PORT_BAND_START && !is_reserved_port(clamped),
             "clamped to " + std::to_string(clamped));
  const bool allowed = parsed && *parsed >= PORT_BAND_START && !is_reserved_port(*parsed);
  FUZZ_CHECK(clamped == (allowed ? *parsed : DEFAULT_PORT), "clamped to " + std::to_string(clamped));

  const std::optional<long long> sticky = parse_sticky_port(in);
  FUZZ_CHECK(!sticky || *sticky >= PORT_BAND_START, "sticky port " + shown(sticky));
  bool known = true;
  const std::optional<long long> want = reference_sticky(in, known);
  if (known) FUZZ_CHECK(sticky == want, "sticky port " + shown(sticky) + ", reference " + shown(want));
  // A port the reader gives is always one the reference sees too.
  if (!known) FUZZ_CHECK(!sticky || sticky == want, "sticky port " + shown(sticky));
  return 0;
}

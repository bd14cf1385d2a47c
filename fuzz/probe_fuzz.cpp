// The readiness probe's judgement of an answer: any peer on a local port
// may send any status and any body.
//
// Input: two bytes of status (a success status 200 to 299 unless the first
// byte's top bit is set, then any status 0 to 1023), the rest is the body.
// Properties: only a success status is ever accepted, and the judgement
// agrees with a reference written here from the acceptance table: the body
// decoded leniently, no byte-order mark, no markup, one JSON object nested
// no deeper than a status object could be, its "service" member empty or
// "zorel"/"organismo", then "vivo" or "organismo" (or "organismo_id" when
// there is no "service" member at all).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "platform/text.h"
#include "presence/probe.h"
#include "platform/json_reader.h"

namespace {

using namespace zorel;
using Json = nlohmann::json;

std::size_t depth_of(const Json& v) {
  std::size_t deepest = 0;
  if (v.is_structured())
    for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
  return v.is_structured() ? deepest + 1 : 0;
}

bool reference_table(const Json& object) {
  const bool marked = object.contains("vivo") || object.contains("organismo");
  const auto service = object.find("service");
  if (service == object.end()) return marked || object.contains("organismo_id");
  if (json_empty(*service)) return marked;
  if (!service->is_string()) return false;
  const std::string name = text::to_lower(service->get_ref<const std::string&>());
  return (name == "zorel" || name == "organismo") && marked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const int status = (bytes[0] & 0x80) ? ((bytes[0] & 0x03) << 8 | bytes[1]) : 200 + bytes[1] % 100;
  const std::string_view body = fuzz::as_text(bytes + 2, size - 2);
  const bool accepted = judge_status_answer(status, body);
  const std::string what = "status " + std::to_string(status) + " accepted " + (accepted ? "yes" : "no");

  if (status < 200 || status > 299) {
    FUZZ_CHECK(!accepted, what);
    return 0;
  }
  const std::string decoded = text::sanitize_utf8(body);
  if (decoded.starts_with("\xEF\xBB\xBF") || text::trim(decoded).starts_with('<')) {
    FUZZ_CHECK(!accepted, what);
    return 0;
  }
  const Json doc = Json::parse(decoded, nullptr, false, false);
  if (doc.is_discarded()) {
    // The probe mends escapes of unpaired surrogates, which the reference
    // parser refuses; without any escape of that kind nothing is mended.
    const bool mendable = decoded.find("\\u") != std::string::npos;
    FUZZ_CHECK(mendable || !accepted, what);
    return 0;
  }
  const bool expected = doc.is_object() && depth_of(doc) <= 512 && reference_table(doc);
  FUZZ_CHECK(accepted == expected, what);
  return 0;
}

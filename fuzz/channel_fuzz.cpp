// A request on the profile's channel, read in pieces as the socket or pipe
// hands them over: the reader ends at the first line end and never takes
// in more than its limit, and agrees with a reference that sees all the
// bytes at once. The first byte of the input sets the size of the pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/local_channel.h"

using zorel::platform::kChannelRequestLimit;
using zorel::platform::RequestRead;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + bytes[0] % 64;
  const std::string_view in = zorel::fuzz::as_text(bytes + 1, size - 1);

  std::string request;
  RequestRead state = RequestRead::more;
  std::size_t taken = 0;
  while (state == RequestRead::more && taken < in.size()) {
    const std::size_t n = std::min(piece, in.size() - taken);
    state = zorel::platform::take_request_bytes(request, in.data() + taken, n);
    taken += n;
  }
  FUZZ_CHECK(request.size() <= kChannelRequestLimit + 64 + 1, "kept " + std::to_string(request.size()) + " bytes");

  // The reference: where the first line end lies in what was taken in.
  const std::string_view seen = in.substr(0, taken);
  const std::size_t end = seen.find('\n');
  if (end == std::string_view::npos) {
    const RequestRead want = taken > kChannelRequestLimit ? RequestRead::too_long : RequestRead::more;
    FUZZ_CHECK(state == want, "no line end, " + std::to_string(taken) + " bytes");
    return 0;
  }
  std::string line(seen.substr(0, end));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kChannelRequestLimit) {
    FUZZ_CHECK(state == RequestRead::too_long, "a line of " + std::to_string(line.size()) + " bytes");
  } else {
    FUZZ_CHECK(state == RequestRead::whole, "a line of " + std::to_string(line.size()) + " bytes not whole");
    FUZZ_CHECK(request == line, "request differs from the first line");
  }
  return 0;
}

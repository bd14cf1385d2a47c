#include "platform/local_channel.h"

namespace zorel::platform {

RequestRead take_request_bytes(std::string& request, const char* bytes, std::size_t n) {
  request.append(bytes, n);
  if (const auto end = request.find('\n'); end != std::string::npos) {
    request.resize(end);
    if (!request.empty() && request.back() == '\r') request.pop_back();
    return request.size() > kChannelRequestLimit ? RequestRead::too_long : RequestRead::whole;
  }
  return request.size() > kChannelRequestLimit ? RequestRead::too_long : RequestRead::more;
}

}  // namespace zorel::platform

// A channel between the launcher processes of one account: a Unix domain
// socket in a folder only the user can enter on POSIX, a named pipe whose
// security descriptor admits the user alone on Windows.
//
// One process serves a name; every other one asks it one request at a time:
// a line of text in, a line of text back, then the connection ends. What the
// lines say is the caller's business.
#ifndef ZOREL_PLATFORM_LOCAL_CHANNEL_H_
#define ZOREL_PLATFORM_LOCAL_CHANNEL_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorel::platform {

/// The longest request a server reads; a longer one is dropped unanswered.
inline constexpr std::size_t kChannelRequestLimit = 512;
/// How long a server waits for a client's whole request.
inline constexpr std::chrono::milliseconds kChannelReadLimit{2000};

/// Answers one request (its text without the line end). Runs on a thread of
/// the channel's own, one per connection, and may block for as long as its
/// answer needs; it must not throw.
using ChannelHandler = std::function<std::string(const std::string& request)>;

class ChannelServer {
 public:
  /// Serves `name` with `handler` until destroyed. Null when another live
  /// process serves that name already, or when no channel can be made. A
  /// server whose process has ended in any way never keeps a new one out.
  static std::unique_ptr<ChannelServer> open(const std::string& name, ChannelHandler handler);
  /// No new connection is taken once this returns and the name is free for
  /// the next server. Requests already read are still answered by their own
  /// threads.
  virtual ~ChannelServer() = default;
};

/// Sends `request` to the server of `name` and gives its answer (without the
/// line end); nothing when no server listens or no whole answer came within
/// `timeout`. Never fails.
std::optional<std::string> channel_request(const std::string& name, const std::string& request,
                                           std::chrono::milliseconds timeout);

/// This process's id, as the system names it to others.
int this_process_id();

/// Where a request ends: what a request reader has taken in so far.
enum class RequestRead { more, whole, too_long };

/// Adds `bytes` to `request` and tells whether a line end has arrived (the
/// request is then cut before it) or the request has outgrown the limit.
RequestRead take_request_bytes(std::string& request, const char* bytes, std::size_t n);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_LOCAL_CHANNEL_H_

// The readiness probe, the bare connect test and discovery.
//
// Every network wait here runs on the calling thread: the main thread and
// the browser opener probe at the same time and share nothing. The connect
// is a plain one, so that a port where nothing listens (nearly every port of
// a discovery) costs a refusal and nothing more; only a port that accepts
// gets a private io_context for the request and its answer. A tcp_stream's
// timer is armed before each single operation, so the time limit bounds the
// connect and every wait for data, never the whole answer.
#include "presence/probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include "platform/deadline.h"
#include "platform/json_reader.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "presence/port_constants.h"
#include "presence/port_policy.h"
#include "profile/identity.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr long long kHighestPort = 65535;

// A waiting engine may take a moment to answer: no probe of a discovery
// waits less.
constexpr std::chrono::milliseconds kShortestDiscoveryWait{500};

// A server may send "100 Continue" before its real answer. A few are passed
// over; a peer that sends nothing else is not an organism.
constexpr int kMaxInterimAnswers = 8;

// How much one wait for data may bring in.
constexpr std::size_t kReadChunk = 16 * 1024;

// Only an unfinished status line, header block or chunk-size line stays in
// the buffer between reads (body bytes go to the parser at once), so a
// buffer larger than the header limit means a peer that never ends a line.
constexpr std::size_t kPendingLimit = kProbeHeaderLimit + kReadChunk;

// The longest single wait: a longer limit is cut to it, so that adding a
// limit to the clock can never overflow.
constexpr Clock::duration kLongestWait = std::chrono::hours(24);

// How long one wait may last: a limit of zero or below allows none.
Clock::duration wait_limit(std::chrono::milliseconds limit) {
  return std::min(platform::Deadline(limit).left(), kLongestWait);
}

// Runs what was just started on `io` to its end, on the calling thread.
void run_pending(asio::io_context& io) {
  io.restart();
  io.run();
}

// A connected socket to `endpoint`, the attempt bounded by `limit`; it is
// closed when it goes unless taken over by an I/O object.
class Connection {
 public:
  Connection(const tcp::endpoint& endpoint, Clock::duration limit) {
    const std::optional<std::uintptr_t> socket =
        platform::connect_within(endpoint.data(), endpoint.size(), platform::Deadline(limit));
    open_ = socket.has_value();
    socket_ = socket.value_or(0);
  }
  ~Connection() {
    if (open_) platform::close_socket(socket_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return open_; }

  // Hands the socket to `stream`, which closes it from then on.
  bool hand_to(beast::tcp_stream& stream, const tcp::endpoint& endpoint) {
    beast::error_code ec;
    stream.socket().assign(endpoint.protocol(), static_cast<tcp::socket::native_handle_type>(socket_), ec);
    if (ec) return false;
    open_ = false;
    return true;
  }

 private:
  bool open_ = false;
  std::uintptr_t socket_ = 0;
};

struct Answer {
  int status = 0;
  std::string body;
};

// Reads one complete answer into `parser`, feeding it from `buffer`, which
// may already hold bytes that followed an earlier answer.
bool read_one(beast::tcp_stream& stream, asio::io_context& io, Clock::duration limit,
              beast::flat_buffer& buffer, http::response_parser<http::string_body>& parser) {
  beast::error_code ec;
  for (;;) {
    while (buffer.size() > 0 && !parser.is_done()) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more) break;
      if (ec) return false;
      if (used == 0) break;
    }
    if (parser.is_done()) return true;
    if (buffer.size() > kPendingLimit) return false;

    // One wait for data, with a limit of its own: a peer that keeps sending
    // stays welcome however long the whole answer takes.
    std::size_t received = 0;
    stream.expires_after(limit);
    stream.async_read_some(buffer.prepare(kReadChunk),
                           [&ec, &received](beast::error_code e, std::size_t n) {
                             ec = e;
                             received = n;
                           });
    run_pending(io);
    buffer.commit(received);
    if (ec == asio::error::eof) {
      // An answer without a length ends where the peer closes; any other
      // answer cut short there is incomplete.
      if (!parser.got_some() || buffer.size() > 0) return false;
      parser.put_eof(ec);
      return !ec && parser.is_done();
    }
    if (ec) return false;
  }
}

// The final answer to the request already sent, skipping interim "100
// Continue" answers. Nothing when the answer is incomplete, malformed or
// larger than the probe reads.
std::optional<Answer> read_final_answer(beast::tcp_stream& stream, asio::io_context& io,
                                        Clock::duration limit) {
  beast::flat_buffer buffer;
  for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
    http::response_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kProbeHeaderLimit));
    parser.body_limit(kProbeBodyLimit);
    if (!read_one(stream, io, limit, buffer, parser)) return std::nullopt;
    const int status = static_cast<int>(parser.get().result_int());
    if (status == 100) continue;
    return Answer{status, std::move(parser.get().body())};
  }
  return std::nullopt;
}

bool ask_status(unsigned short port, Clock::duration limit) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  Connection connection(endpoint, limit);
  if (!connection) return false;

  asio::io_context io(1);
  // The stream closes its socket when it goes, so the connection ends on
  // every way out of this function.
  beast::tcp_stream stream(io);
  if (!connection.hand_to(stream, endpoint)) return false;

  http::request<http::empty_body> request(http::verb::get, "/estado", 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::user_agent, "ZOREL-launcher");
  request.set(http::field::connection, "close");
  beast::error_code ec;
  stream.expires_after(limit);
  http::async_write(stream, request, [&ec](beast::error_code e, std::size_t) { ec = e; });
  run_pending(io);
  if (ec) return false;

  const std::optional<Answer> answer = read_final_answer(stream, io, limit);
  stream.close();
  const std::optional<std::string> own = own_organism_id();
  return answer && judge_status_answer(answer->status, answer->body,
                                       own ? std::optional<std::string_view>(*own) : std::nullopt);
}

std::mutex own_id_mutex;
std::optional<std::string> own_id;

}  // namespace

bool port_open(const std::string& host, long long port, std::chrono::milliseconds timeout) {
  if (port < 1 || port > kHighestPort) return false;
  try {
    const Clock::duration limit = wait_limit(timeout);
    const auto port_number = static_cast<unsigned short>(port);

    std::vector<tcp::endpoint> endpoints;
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
      endpoints.emplace_back(address, port_number);
    } else {
      // A name is resolved by the system's own lookup, which the limit does
      // not bound; the callers pass a numeric address.
      asio::io_context io(1);
      tcp::resolver resolver(io);
      const auto results = resolver.resolve(host, std::to_string(port),
                                            tcp::resolver::numeric_service, ec);
      if (ec) return false;
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }

    // A connection made is closed at once, without a word sent.
    for (const tcp::endpoint& endpoint : endpoints) {
      if (Connection(endpoint, limit)) return true;
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool http_ready(long long port, std::chrono::milliseconds timeout) {
  // The observatory and the update service live on the reserved ports and
  // are never asked; below the band nothing is an organism, and above the
  // highest TCP port no request can be made.
  if (port < PORT_BAND_START || is_reserved_port(port) || port > kHighestPort) return false;
  try {
    return ask_status(static_cast<unsigned short>(port), wait_limit(timeout));
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> own_organism_id() {
  std::lock_guard<std::mutex> hold(own_id_mutex);
  return own_id;
}

void set_own_organism_id(std::optional<std::string> id) {
  std::lock_guard<std::mutex> hold(own_id_mutex);
  own_id = std::move(id);
}

void adopt_profile_organism_id() {
  std::optional<std::string> id;
  try {
    if (const auto record = read_json_object_strict(user_id_dir() / IDENTITY_FILE)) {
      const auto it = record->find("organism_id");
      if (it != record->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        id = it->get<std::string>();
    }
  } catch (const std::exception&) {
    // No profile to read: every organism's answer counts, as before.
  }
  set_own_organism_id(std::move(id));
}

bool judge_status_answer(int status, std::string_view body, std::optional<std::string_view> own_id) {
  if (status < 200 || status > 299) return false;

  // An HTML page (a router, another web app) is never the organism.
  if (text::trim(body).starts_with('<')) return false;
  // Any peer on a local port may answer, so the body is read leniently
  // where the engine may really send it: an invalid byte in a text value
  // reads as U+FFFD, and an engine that reports a file name it could not
  // decode sends escapes of unpaired surrogates, which read as U+FFFD too.
  // A byte-order mark is no JSON white space: a body that begins with one
  // is not JSON. A status object is a shallow record; anything nested
  // deeper than any status object is not one.
  const std::optional<nlohmann::json> answer =
      read_json_object<nlohmann::json>(body, {.bom = JsonBom::refuse,
                                              .bad_utf8 = JsonBadUtf8::replace,
                                              .max_depth = 512,
                                              .repair_surrogates = true});
  if (!answer) return false;
  const nlohmann::json& object = *answer;

  const auto service = object.find("service");
  const bool has_service = service != object.end();
  if (has_service && !json_empty(*service)) {
    // The update service names itself "zorel-updates"; only the organism's
    // own names pass, and a value that is not a text names nothing.
    if (!service->is_string()) return false;
    const std::string name = text::to_lower(service->get_ref<const std::string&>());
    if (name != "zorel" && name != "organismo") return false;
  }
  const bool has_organism_mark = object.contains("vivo") || object.contains("organismo");
  const auto id = object.find("organismo_id");
  // Another profile's organism (another account's, on the shared loopback)
  // is no organism of ours; an engine that names no id keeps the rules
  // below.
  if (own_id && id != object.end() && !json_empty(*id) &&
      !(id->is_string() && id->get_ref<const std::string&>() == *own_id))
    return false;
  // "organismo_id" alone marks an organism only in an object that makes no
  // claim about its service: a service answer must say "vivo" or "organismo".
  if (has_service) return has_organism_mark;
  return has_organism_mark || id != object.end();
}

std::vector<long long> discovery_candidates(std::optional<long long> preferred,
                                            std::optional<long long> sticky) {
  std::vector<long long> candidates;
  candidates.reserve(PORT_BAND_SPAN);
  const auto listed = [&candidates](long long port) {
    return std::find(candidates.begin(), candidates.end(), port) != candidates.end();
  };
  if (preferred && *preferred >= PORT_BAND_START && !is_reserved_port(*preferred)) {
    candidates.push_back(*preferred);
  }
  // The sticky reader gives nothing below the band; the check keeps the list
  // to the band and two ports above it whatever it is given.
  if (sticky && *sticky >= PORT_BAND_START && !is_reserved_port(*sticky) && !listed(*sticky)) {
    candidates.push_back(*sticky);
  }
  for (long long port = PORT_BAND_START; port < PORT_BAND_START + PORT_BAND_SPAN; ++port) {
    if (!is_reserved_port(port) && !listed(port)) candidates.push_back(port);
  }
  return candidates;
}

std::optional<long long> discover_running_port(std::optional<long long> preferred,
                                               std::chrono::milliseconds timeout) {
  const std::chrono::milliseconds limit = std::max(timeout, kShortestDiscoveryWait);
  // The engine may have moved since the launcher started, so the sticky
  // port is read again at every discovery.
  for (const long long port : discovery_candidates(preferred, _read_sticky_port())) {
    if (http_ready(port, limit)) return port;
  }
  return std::nullopt;
}

}  // namespace zorel

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zorel::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The connect's answer, or nothing when it has not come by `bound`: a
// connect that never gives up fails the test instead of hanging it.
std::optional<bool> connected_within(const tcp::endpoint& to, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds bound) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  std::thread([answer, to, limit] {
    const std::optional<std::uintptr_t> socket = connect_within(to.data(), to.size(), Deadline(limit));
    if (socket) close_socket(*socket);
    answer->set_value(socket.has_value());
  }).detach();
  if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// A port the system handed out and took back: nothing listens there.
unsigned short closed_port(asio::io_context& io) {
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return taken.local_endpoint().port();
}

TEST(ConnectWithinTest, ConnectsWhereOneListensAndEndsAtOnceWhereNoneDoes) {
  asio::io_context io;
  tcp::acceptor listening(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const tcp::endpoint open(asio::ip::address_v4::loopback(), listening.local_endpoint().port());
  const tcp::endpoint closed(asio::ip::address_v4::loopback(), closed_port(io));

  struct Case {
    const char* name;
    tcp::endpoint to;
    bool connects;
  };
  // The limit is long: a refusal that waited it out would not answer in time.
  for (const Case& c : {Case{"listening", open, true}, Case{"nothing listens", closed, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connected_within(c.to, 60s, 10s), std::optional<bool>(c.connects));
  }
  // The connection was real: the listener has it to accept.
  tcp::socket accepted(io);
  boost::system::error_code ec;
  listening.non_blocking(true);
  listening.accept(accepted, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(ConnectWithinTest, ConnectThatNeverEndsGivesUpAtTheLimit) {
  // A listener that accepts nothing and has no room left in its queue
  // drops every further request: those connects stay under way. (On the
  // loopback a connect that gets in has done so by the time it returns.)
  asio::io_context io;
  tcp::acceptor full(io);
  full.open(tcp::v4());
  full.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  full.listen(0);
  const tcp::endpoint to(asio::ip::address_v4::loopback(), full.local_endpoint().port());
  // Requests sent and left to themselves: the loop that would finish them
  // never runs.
  std::vector<std::unique_ptr<tcp::socket>> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(std::make_unique<tcp::socket>(io));
    queued.back()->async_connect(to, [](boost::system::error_code) {});
  }
  EXPECT_EQ(connected_within(to, 300ms, 10s), std::optional<bool>(false));
}

TEST(ConnectWithinTest, AddressThatIsNoAddressIsRefused) {
  const std::uint16_t nothing = 0;
  EXPECT_FALSE(connect_within(&nothing, 1, Deadline(1s)));
  const std::vector<unsigned char> huge(4096, 0);
  EXPECT_FALSE(connect_within(huge.data(), huge.size(), Deadline(1s)));
}

}  // namespace
}  // namespace zorel::platform

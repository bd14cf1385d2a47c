#include "platform/local_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace zorel::platform {
namespace {

using std::chrono::milliseconds;

std::string unique_name() {
  std::random_device rd;
  return "zorel-prueba-" + std::to_string(this_process_id()) + "-" + std::to_string(rd());
}

TEST(LocalChannel, AnswersEachRequestWithItsHandlersLine) {
  const std::string name = unique_name();
  auto server = ChannelServer::open(name, [](const std::string& request) { return "eco:" + request; });
  ASSERT_TRUE(server);
  EXPECT_EQ(channel_request(name, "estado", milliseconds(2000)), "eco:estado");
  EXPECT_EQ(channel_request(name, "mostrar", milliseconds(2000)), "eco:mostrar");
}

TEST(LocalChannel, OneServerPerNameAndTheNameFreeOnceItGoes) {
  const std::string name = unique_name();
  auto first = ChannelServer::open(name, [](const std::string&) { return "primero"; });
  ASSERT_TRUE(first);
  EXPECT_FALSE(ChannelServer::open(name, [](const std::string&) { return "segundo"; }));
  EXPECT_EQ(channel_request(name, "estado", milliseconds(2000)), "primero");
  first.reset();
  EXPECT_EQ(channel_request(name, "estado", milliseconds(500)), std::nullopt);
  auto next = ChannelServer::open(name, [](const std::string&) { return "siguiente"; });
  ASSERT_TRUE(next);
  EXPECT_EQ(channel_request(name, "estado", milliseconds(2000)), "siguiente");
}

TEST(LocalChannel, NobodyListeningIsNoAnswerAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(channel_request(unique_name(), "estado", milliseconds(3000)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500));
}

// A request answered slowly (a stop waits for the organism) keeps neither
// the next request nor the server from going on.
TEST(LocalChannel, ASlowAnswerHoldsUpNoOtherRequest) {
  const std::string name = unique_name();
  std::atomic<bool> release{false};
  auto server = ChannelServer::open(name, [&](const std::string& request) {
    while (request == "lento" && !release.load()) std::this_thread::sleep_for(milliseconds(5));
    return request;
  });
  ASSERT_TRUE(server);
  std::optional<std::string> slow;
  std::thread asker([&] { slow = channel_request(name, "lento", milliseconds(5000)); });
  EXPECT_EQ(channel_request(name, "rapido", milliseconds(1000)), "rapido");
  release = true;
  asker.join();
  EXPECT_EQ(slow, "lento");
}

TEST(LocalChannel, RequestsEndAtTheirLineAndKeepTheirLimit) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    RequestRead state;
    std::string request;
  } cases[] = {
      {"a whole line", {"estado\n"}, RequestRead::whole, "estado"},
      {"in pieces", {"est", "ado", "\nresto"}, RequestRead::whole, "estado"},
      {"a Windows line end", {"estado\r\n"}, RequestRead::whole, "estado"},
      {"no line end yet", {"estado"}, RequestRead::more, "estado"},
      {"over the limit", {std::string(kChannelRequestLimit + 1, 'x')}, RequestRead::too_long, ""},
      {"over the limit with its line end",
       {std::string(kChannelRequestLimit + 1, 'x') + "\n"}, RequestRead::too_long, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request;
    RequestRead state = RequestRead::more;
    for (const std::string& piece : c.pieces) state = take_request_bytes(request, piece.data(), piece.size());
    EXPECT_EQ(state, c.state);
    if (state != RequestRead::too_long) {
      EXPECT_EQ(request, c.request);
    }
  }
}

}  // namespace
}  // namespace zorel::platform

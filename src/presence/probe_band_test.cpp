// Discovery over the real port band. These tests listen on band ports and
// scan the whole band, so they run one at a time.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "presence/port_constants.h"
#include "presence/probe.h"
#include "support/probe_peer.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::hostile_scripts;
using test_support::http_answer;
using test_support::organism_script;
using test_support::ScriptedPeer;

constexpr unsigned short kBandOrganismPort = 9177;

// Each test gets a profile folder of its own, so that the sticky-port file
// is the one the test writes, or none.
class DiscoveryBandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    profile_ = fs::temp_directory_path() / ("zorel-discovery-" + std::to_string(random()));
    fs::create_directories(profile_);
    saved_profile_ = platform::get_env("USERPROFILE");
    const std::u8string folder = profile_.u8string();
    ASSERT_TRUE(platform::set_env("USERPROFILE", std::string(folder.begin(), folder.end())));
  }

  void TearDown() override {
    if (saved_profile_) {
      platform::set_env("USERPROFILE", *saved_profile_);
    } else {
      platform::unset_env("USERPROFILE");
    }
    std::error_code ignored;
    fs::remove_all(profile_, ignored);
  }

  void write_sticky(long long port) {
    fs::create_directories(profile_ / ".zorel");
    std::ofstream(profile_ / ".zorel" / "desktop_port.json") << R"({"port": )" << port << "}\n";
  }

  // The first band port, other than `except`, where something already
  // listens on this machine: discovery would meet it too.
  static std::optional<long long> band_port_in_use(long long except = 0) {
    for (long long port = PORT_BAND_START; port < PORT_BAND_START + PORT_BAND_SPAN; ++port) {
      if (port != except && port_open("127.0.0.1", port, std::chrono::milliseconds(200))) return port;
    }
    return std::nullopt;
  }

  // An organism on a port the system picks, which lies above the band.
  static std::unique_ptr<ScriptedPeer> organism_above_band() {
    auto peer = ScriptedPeer::listen(organism_script());
    if (peer && peer->port() <= 9199) peer.reset();
    return peer;
  }

  fs::path profile_;
  std::optional<std::string> saved_profile_;
};

#define SKIP_IF_BAND_TAKEN(except)                                                       \
  if (const auto taken = band_port_in_use(except)) {                                     \
    GTEST_SKIP() << "port " << *taken << " of the band is in use by another program on " \
                 << "this machine; discovery would meet it";                            \
  }

TEST_F(DiscoveryBandTest, FindsAnOrganismInTheBand) {
  SKIP_IF_BAND_TAKEN(kBandOrganismPort);
  auto organism = ScriptedPeer::listen(organism_script(), kBandOrganismPort);
  if (!organism) GTEST_SKIP() << "port " << kBandOrganismPort << " cannot be had";
  EXPECT_EQ(discover_running_port(), std::optional<long long>(kBandOrganismPort));
  EXPECT_EQ(organism->connections(), 1);
}

TEST_F(DiscoveryBandTest, PassesOverOtherServicesInTheBand) {
  SKIP_IF_BAND_TAKEN(0);
  auto updates = ScriptedPeer::listen(
      [](ScriptedPeer::Connection& c) {
        c.read_head();
        if (c.send(http_answer("HTTP/1.1 200 OK", R"({"ok": true, "service": "zorel-updates"})"))) {
          c.wait_for_close();
        }
      },
      9150);
  auto web = ScriptedPeer::listen(
      [](ScriptedPeer::Connection& c) {
        c.read_head();
        if (c.send(http_answer("HTTP/1.1 200 OK", "<html>otra cosa</html>"))) c.wait_for_close();
      },
      9100);
  auto organism = ScriptedPeer::listen(organism_script(), kBandOrganismPort);
  if (!updates || !web || !organism) GTEST_SKIP() << "ports 9100, 9150 and 9177 cannot be had";
  EXPECT_EQ(discover_running_port(), std::optional<long long>(kBandOrganismPort));
  EXPECT_EQ(updates->connections(), 1);
  EXPECT_EQ(web->connections(), 1);
}

TEST_F(DiscoveryBandTest, PreferredPortAboveTheBandComesFirst) {
  SKIP_IF_BAND_TAKEN(kBandOrganismPort);
  auto preferred = organism_above_band();
  auto in_band = ScriptedPeer::listen(organism_script(), kBandOrganismPort);
  ASSERT_TRUE(preferred);
  if (!in_band) GTEST_SKIP() << "port " << kBandOrganismPort << " cannot be had";
  EXPECT_EQ(discover_running_port(preferred->port()), std::optional<long long>(preferred->port()));
  EXPECT_EQ(in_band->connections(), 0);
}

TEST_F(DiscoveryBandTest, StickyPortIsReadAfreshAndComesAfterThePreferred) {
  SKIP_IF_BAND_TAKEN(kBandOrganismPort);
  auto first = organism_above_band();
  auto second = organism_above_band();
  auto in_band = ScriptedPeer::listen(organism_script(), kBandOrganismPort);
  ASSERT_TRUE(first && second);
  if (!in_band) GTEST_SKIP() << "port " << kBandOrganismPort << " cannot be had";

  write_sticky(first->port());
  EXPECT_EQ(discover_running_port(), std::optional<long long>(first->port()));
  // The engine moved: the next discovery follows the file as it is now.
  write_sticky(second->port());
  EXPECT_EQ(discover_running_port(), std::optional<long long>(second->port()));
  // A preferred port is asked before the sticky one.
  EXPECT_EQ(discover_running_port(first->port()), std::optional<long long>(first->port()));
  EXPECT_EQ(in_band->connections(), 0);
  EXPECT_EQ(second->connections(), 1);
}

TEST_F(DiscoveryBandTest, NothingListeningFindsNothing) {
  SKIP_IF_BAND_TAKEN(0);
  EXPECT_EQ(discover_running_port(), std::nullopt);

  // Named ports where nobody listens change nothing.
  auto gone = organism_above_band();
  ASSERT_TRUE(gone);
  const long long closed = gone->port();
  gone.reset();
  write_sticky(closed);
  EXPECT_EQ(discover_running_port(closed), std::nullopt);
  EXPECT_EQ(discover_running_port(9250), std::nullopt);
}

// The observatory and the update service own these ports; even when they
// answer like an organism they are never asked, as preferred, sticky or
// band port.
TEST_F(DiscoveryBandTest, ReservedPortsAreNeverAsked) {
  auto observatory = ScriptedPeer::listen(organism_script(), 9101);
  auto updates = ScriptedPeer::listen(organism_script(), 9120);
  if (!observatory || !updates) GTEST_SKIP() << "ports 9101 and 9120 cannot be had";
  for (long long port = PORT_BAND_START; port < PORT_BAND_START + PORT_BAND_SPAN; ++port) {
    if (!is_reserved_port(port) && port_open("127.0.0.1", port, std::chrono::milliseconds(200))) {
      GTEST_SKIP() << "port " << port << " of the band is in use by another program";
    }
  }

  EXPECT_FALSE(http_ready(9101, std::chrono::milliseconds(500)));
  EXPECT_FALSE(http_ready(9120, std::chrono::milliseconds(500)));
  write_sticky(9101);
  EXPECT_EQ(discover_running_port(9120), std::nullopt);
  EXPECT_EQ(observatory->connections(), 0);
  EXPECT_EQ(updates->connections(), 0);
}

// A short limit is raised to half a second for every probe of discovery.
TEST_F(DiscoveryBandTest, ShortLimitStillWaitsHalfASecond) {
  auto slow = ScriptedPeer::listen([](ScriptedPeer::Connection& c) {
    c.read_head();
    if (!c.pause(milliseconds(250))) return;
    if (c.send(http_answer("HTTP/1.1 200 OK", test_support::kOrganismBody))) c.wait_for_close();
  });
  ASSERT_TRUE(slow);
  ASSERT_GT(slow->port(), 9199);
  EXPECT_EQ(discover_running_port(slow->port(), std::chrono::milliseconds(50)), std::optional<long long>(slow->port()));
}

// Every free port of the band held by a peer that misbehaves in its own
// way: discovery still finishes, finds nothing, and then finds the one
// organism among them.
TEST_F(DiscoveryBandTest, BandFullOfHostilePeersIsSearchedToItsEnd) {
  SKIP_IF_BAND_TAKEN(0);
  const auto scripts = hostile_scripts();
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  std::size_t next = 0;
  for (long long port = PORT_BAND_START; port < PORT_BAND_START + PORT_BAND_SPAN; ++port) {
    if (port == 9101 || port == 9120 || port == kBandOrganismPort) continue;
    auto peer = ScriptedPeer::listen(scripts[next++ % scripts.size()].script, static_cast<unsigned short>(port));
    if (!peer) GTEST_SKIP() << "port " << port << " cannot be had";
    peers.push_back(std::move(peer));
  }
  EXPECT_EQ(discover_running_port(), std::nullopt);
  for (const auto& peer : peers) EXPECT_EQ(peer->connections(), 1) << "port " << peer->port();

  auto organism = ScriptedPeer::listen(organism_script(), kBandOrganismPort);
  if (!organism) GTEST_SKIP() << "port " << kBandOrganismPort << " cannot be had";
  EXPECT_EQ(discover_running_port(), std::optional<long long>(kBandOrganismPort));
}

}  // namespace
}  // namespace zorel

// POSIX only: the demo organism runs on the system Python.
// The browser opener against real demo organisms on band ports.
#include "presence/browser_opener.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/file.h"
#include "presence/port_constants.h"
#include "presence/port_policy.h"
#include "presence/probe.h"
#include "support/demo_engine.h"
#include "support/env_guard.h"
#include "support/eventually.h"
#include "support/temp_profile.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::DemoEngine;
using test_support::EnvGuard;
using test_support::eventually;
using test_support::TempProfile;
using Urls = std::vector<std::string>;

class BrowserOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Discovery would find anything else that answers in the band.
    for (long long port = PORT_BAND_START; port < PORT_BAND_START + PORT_BAND_SPAN; ++port)
      if (port_open("127.0.0.1", port, std::chrono::milliseconds(200))) GTEST_SKIP() << "something already listens on " << port;
    const fs::path browser = profile_.path() / "browser.sh";
    platform::write_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + urls_file().string() + "\"\n");
    fs::permissions(browser, fs::perms::owner_all);
    platform::set_env("BROWSER", browser.string());
  }

  fs::path urls_file() const { return profile_.path() / "urls"; }
  // Every page the browser was asked to open, once the first has arrived.
  Urls opened() {
    eventually([&] { return fs::exists(urls_file()); }, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a second one would be late
    Urls urls;
    std::ifstream in(urls_file());
    for (std::string line; std::getline(in, line);) urls.push_back(line);
    return urls;
  }
  void write_sticky(long long port) {
    platform::write_file(profile_.id_dir() / "desktop_port.json",
                         "{\"port\": " + std::to_string(port) + "}\n");
  }
  std::unique_ptr<DemoEngine> engine(long long port, std::map<std::string, std::string> hooks = {}) {
    return std::make_unique<DemoEngine>(profile_.path(), port, hooks);
  }

  EnvGuard env_{{"BROWSER"}};
  TempProfile profile_;
};

TEST_F(BrowserOpenerTest, OrganismThatAnswersLateOpensOnItsPort) {
  auto organism = engine(9160, {{"DEMO_START_DELAY", "1.5"}});
  open_browser_when_ready(9160, std::chrono::seconds(30));
  EXPECT_EQ(opened(), Urls{"http://localhost:9160/"});
}

TEST_F(BrowserOpenerTest, EngineThatMovedAndRecordedItIsFollowed) {
  // The port the launcher chose is taken by something that never answers,
  // so the engine serves another one and records it.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 9161});
  taken.non_blocking(true);
  auto organism = engine(9161);
  ASSERT_TRUE(eventually([] { return _read_sticky_port().has_value(); }));
  const long long moved_to = *_read_sticky_port();
  EXPECT_NE(moved_to, 9161);

  open_browser_when_ready(9161, std::chrono::seconds(30));
  EXPECT_EQ(opened(), Urls{organism_url(moved_to)});
  // The recorded port was followed from the first attempt: the taken port
  // was never probed (a discovery would have found the organism too, but
  // only after five probes there).
  boost::system::error_code ec;
  taken.accept(ec);
  EXPECT_EQ(ec, boost::asio::error::would_block);
}

TEST_F(BrowserOpenerTest, EngineOnAnotherPortWithoutRecordIsFoundByDiscovery) {
  auto organism = engine(9163, {{"DEMO_NO_STICKY", "1"}});
  ASSERT_TRUE(eventually([] { return http_ready(9163); }));
  open_browser_when_ready(9100, std::chrono::seconds(30));
  EXPECT_EQ(opened(), Urls{"http://localhost:9163/"});
}

// Nothing answers: the page opens when the time is up, on the sticky port
// when there is one, else on the given port brought into the band.
TEST_F(BrowserOpenerTest, NothingAnswersUntilTheDeadline) {
  struct Case {
    const char* name;
    long long port;
    std::chrono::milliseconds timeout;
    std::optional<long long> sticky;
    const char* url;
  } cases[] = {
      {"outside the band", 8080, std::chrono::seconds(1), std::nullopt, "http://localhost:9100/"},
      {"sticky port of another service", 9100, std::chrono::seconds(1), 9120, "http://localhost:9120/"},
      {"no time at all, sticky", 9100, std::chrono::milliseconds(0), 9155, "http://localhost:9155/"},
      {"no time at all, reserved port given", 9101, std::chrono::milliseconds(0), std::nullopt, "http://localhost:9100/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(urls_file());
    fs::remove(profile_.id_dir() / "desktop_port.json");
    if (c.sticky) write_sticky(*c.sticky);
    open_browser_when_ready(c.port, c.timeout);
    EXPECT_EQ(opened(), Urls{c.url});
  }
}

}  // namespace
}  // namespace zorel

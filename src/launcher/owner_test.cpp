#include "launcher/owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/eventually.h"
#include "support/probe_peer.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Port 1 has nobody behind it: a stopped organism's port is silent at once.
constexpr long long kSilentPort = 1;

class OwnerTest : public ::testing::Test {
 protected:
  // No engine id unless asked: a stop waits for that process to be gone.
  std::unique_ptr<Owner> take(std::atomic<int>* interrupts = nullptr, std::optional<int> engine = std::nullopt) {
    OwnerStatus status;
    status.engine_pid = engine;
    status.port = kSilentPort;
    status.install_root = "/opt/zorel";
    return Owner::take(profile_.path(), status, [interrupts] {
      if (interrupts) ++*interrupts;
    });
  }
  test_support::TempDir profile_;
};

TEST_F(OwnerTest, WithoutAnOwnerNobodyAnswers) {
  EXPECT_EQ(ask_owner_status(profile_.path()), std::nullopt);
  EXPECT_FALSE(ask_owner_to_show(profile_.path()));
  EXPECT_EQ(ask_owner_to_stop(profile_.path(), 1s), OwnerStop::no_owner);
}

TEST_F(OwnerTest, OneOwnerPerProfileTellsWhatRuns) {
  auto owner = take(nullptr, 4242);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(take()) << "a second owner of the same profile";
  test_support::TempDir other;
  EXPECT_TRUE(Owner::take(other.path(), OwnerStatus{})) << "another profile has an owner of its own";

  const auto status = ask_owner_status(profile_.path());
  ASSERT_TRUE(status);
  EXPECT_GT(status->owner_pid, 0);
  EXPECT_EQ(status->engine_pid, 4242);
  EXPECT_EQ(status->port, kSilentPort);
  EXPECT_EQ(status->install_root, "/opt/zorel");
  EXPECT_FALSE(status->panel);
  // The same folder, however it is spelled, is the same profile.
  EXPECT_EQ(owner_channel_name(profile_.path() / "." / ""), owner_channel_name(profile_.path()));
  EXPECT_NE(owner_channel_name(other.path()), owner_channel_name(profile_.path()));

  owner.reset();
  EXPECT_EQ(ask_owner_status(profile_.path()), std::nullopt) << "the channel outlived its owner";
  EXPECT_TRUE(take()) << "the profile could not be owned again";
}

TEST_F(OwnerTest, ShowsThePanelOnlyWhileItHasOne) {
  auto owner = take();
  ASSERT_TRUE(owner);
  EXPECT_FALSE(ask_owner_to_show(profile_.path())) << "shown without a panel";
  std::atomic<int> shown{0};
  owner->set_panel([&] { ++shown; }, [] {});
  EXPECT_TRUE(ask_owner_to_show(profile_.path()));
  EXPECT_EQ(shown.load(), 1);
  owner->set_panel(nullptr, nullptr);
  EXPECT_FALSE(ask_owner_to_show(profile_.path()));
  EXPECT_EQ(shown.load(), 1);
}

// A second start that comes while the owner still builds its window (the
// presence just started) gets that window, not a panel of its own.
TEST_F(OwnerTest, AShowAskedWhileTheWindowIsBuiltWaitsForIt) {
  OwnerStatus status;
  status.port = kSilentPort;
  status.panel_coming = true;
  auto owner = Owner::take(profile_.path(), status, [] {});
  ASSERT_TRUE(owner);
  std::atomic<int> shown{0};
  std::atomic<bool> answered{false};
  bool answer = false;
  std::thread asker([&] {
    answer = ask_owner_to_show(profile_.path());
    answered = true;
  });
  EXPECT_FALSE(test_support::eventually([&] { return answered.load(); }, 300ms))
      << "answered before the window was there";
  owner->set_panel([&] { ++shown; }, [] {});
  asker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(shown.load(), 1);
}

// The answer to a stop is the truth: it comes once the organism has ended,
// not when the request was heard.
TEST_F(OwnerTest, AStopIsAnsweredOnceTheOrganismHasEnded) {
  std::atomic<int> interrupts{0};
  auto owner = take(&interrupts);
  ASSERT_TRUE(owner);
  std::atomic<int> woken{0};
  owner->set_panel([] {}, [&] { ++woken; });
  std::atomic<bool> answered{false};
  OwnerStop result = OwnerStop::no_owner;
  std::thread asker([&] {
    result = ask_owner_to_stop(profile_.path(), 10s);
    answered = true;
  });
  ASSERT_TRUE(test_support::eventually([&] { return owner->stop_asked(); }, 5s));
  EXPECT_EQ(interrupts.load(), 1);
  EXPECT_EQ(woken.load(), 1) << "the panel was not told at once";
  // Asked again and again meanwhile, the owner still answers what runs.
  EXPECT_TRUE(ask_owner_status(profile_.path()));
  EXPECT_FALSE(answered.load()) << "answered before the organism ended";
  owner->organism_ended();
  asker.join();
  EXPECT_EQ(result, OwnerStop::stopped);
}

// An engine whose port another account's organism holds serves the next
// free one and records it. The owner tells that port, and its stop waits
// for that port to fall silent: the other organism, which goes on
// answering on the port the engine was given, holds no answer back.
TEST_F(OwnerTest, AStopJudgesThePortTheEngineRecordedNotTheOneItWasGiven) {
  auto other_account = test_support::ScriptedPeer::listen([](test_support::ScriptedPeer::Connection&) {});
  ASSERT_TRUE(other_account);
  OwnerStatus status;
  status.port = other_account->port();
  status.recorded_port = [] { return std::optional<long long>(kSilentPort); };
  auto owner = Owner::take(profile_.path(), status, [] {});
  ASSERT_TRUE(owner);
  const auto told = ask_owner_status(profile_.path());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->port, kSilentPort);
  OwnerStop result = OwnerStop::no_owner;
  std::thread asker([&] { result = ask_owner_to_stop(profile_.path(), 10s); });
  ASSERT_TRUE(test_support::eventually([&] { return owner->stop_asked(); }, 5s));
  owner->organism_ended();
  asker.join();
  EXPECT_EQ(result, OwnerStop::stopped);
}

// The engine's listening socket may outlive its process for a moment: the
// answer waits for the port to fall silent instead of giving up at once.
TEST_F(OwnerTest, AStopWaitsForThePortToFallSilent) {
  auto lingering = test_support::ScriptedPeer::listen([](test_support::ScriptedPeer::Connection&) {});
  ASSERT_TRUE(lingering);
  OwnerStatus status;
  status.port = lingering->port();
  auto owner = Owner::take(profile_.path(), status, [] {});
  ASSERT_TRUE(owner);
  OwnerStop result = OwnerStop::no_owner;
  std::thread asker([&] { result = ask_owner_to_stop(profile_.path(), 10s); });
  ASSERT_TRUE(test_support::eventually([&] { return owner->stop_asked(); }, 5s));
  owner->organism_ended();
  std::this_thread::sleep_for(300ms);
  lingering.reset();
  asker.join();
  EXPECT_EQ(result, OwnerStop::stopped);
}

// A stop that comes while the window is still being built is heard by the
// window as soon as it is there, not at its first look half a second on.
TEST_F(OwnerTest, AStopAskedBeforeTheWindowWakesItOnceItIsThere) {
  auto owner = take();
  ASSERT_TRUE(owner);
  OwnerStop result = OwnerStop::no_owner;
  std::thread asker([&] { result = ask_owner_to_stop(profile_.path(), 10s); });
  ASSERT_TRUE(test_support::eventually([&] { return owner->stop_asked(); }, 5s));
  std::atomic<int> woken{0};
  owner->set_panel([] {}, [&] { ++woken; });
  EXPECT_EQ(woken.load(), 1);
  owner->organism_ended();
  asker.join();
  EXPECT_EQ(result, OwnerStop::stopped);
}

TEST_F(OwnerTest, AnOwnerThatGoesStillAnswersTheStopItWasAsked) {
  auto owner = take();
  ASSERT_TRUE(owner);
  OwnerStop result = OwnerStop::no_owner;
  std::thread asker([&] { result = ask_owner_to_stop(profile_.path(), 10s); });
  ASSERT_TRUE(test_support::eventually([&] { return owner->stop_asked(); }, 5s));
  owner.reset();
  asker.join();
  EXPECT_EQ(result, OwnerStop::stopped);
}

}  // namespace
}  // namespace zorel

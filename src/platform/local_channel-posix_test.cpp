// What a channel server meets from clients that do not play along: it
// drops them and goes on answering the others.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/local_channel.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace zorel::platform {
namespace {

using std::chrono::milliseconds;

class LocalChannelPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
    set_env("XDG_RUNTIME_DIR", runtime_.path().string());
    std::random_device rd;
    name_ = "zorel-prueba-" + std::to_string(rd());
  }

  std::string socket_path() const { return (runtime_.path() / "zorel" / (name_ + ".sock")).string(); }

  // A client of our own that sends what it likes.
  int raw_client() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  test_support::EnvGuard env_{{"XDG_RUNTIME_DIR"}};
  test_support::TempDir runtime_;
  std::string name_;
};

TEST_F(LocalChannelPosix, TheSocketLivesInAFolderOnlyTheUserEnters) {
  auto server = ChannelServer::open(name_, [](const std::string& r) { return r; });
  ASSERT_TRUE(server);
  struct stat folder {};
  ASSERT_EQ(::stat((runtime_.path() / "zorel").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, ::geteuid());
}

TEST_F(LocalChannelPosix, AFolderOthersMayEnterIsNotUsed) {
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
  std::filesystem::create_directories(runtime_.path() / "zorel");
  ASSERT_EQ(::chmod((runtime_.path() / "zorel").c_str(), 0777), 0);
  auto server = ChannelServer::open(name_, [](const std::string& r) { return r; });
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(LocalChannelPosix, BadClientsAreDroppedAndTheOthersStillAnswered) {
  auto server = ChannelServer::open(name_, [](const std::string& r) { return "eco:" + r; });
  ASSERT_TRUE(server);
  struct Case {
    const char* what;
    std::string sent;
    bool close_after;
  } cases[] = {
      {"garbage without a line end, then gone", std::string("\x00\xff\x1b[2J", 7), true},
      {"a huge message", std::string(1 << 20, 'x'), false},
      {"a client that says nothing", "", false},
      {"a garbage line", "\x01\x02\x03\n", false},
  };
  std::vector<int> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = raw_client();
    if (!c.sent.empty()) {
      // The server may close on a huge message before it has all of it.
      [[maybe_unused]] const ssize_t n = ::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (c.close_after) ::close(fd);
    else kept.push_back(fd);
    // While the bad client is still connected, a good one is answered at
    // once, far sooner than the server waits for the bad one.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(channel_request(name_, "estado", milliseconds(1500)), "eco:estado");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(1000));
  }
  // The garbage line gets the handler's answer; the huge one is cut off.
  char reply[64] = {};
  const ssize_t n = ::recv(kept.back(), reply, sizeof reply - 1, 0);
  EXPECT_GT(n, 0);
  EXPECT_EQ(std::string(reply).rfind("eco:", 0), 0u);
  for (int fd : kept) ::close(fd);
}

TEST_F(LocalChannelPosix, ACrashedServerKeepsNoNewOneOut) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto server = ChannelServer::open(name_, [](const std::string& r) { return r; });
    // Ends without taking anything away, as a crash does.
    ::_exit(server ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  EXPECT_EQ(channel_request(name_, "estado", milliseconds(500)), std::nullopt);
  auto server = ChannelServer::open(name_, [](const std::string&) { return "nuevo"; });
  ASSERT_TRUE(server);
  EXPECT_EQ(channel_request(name_, "estado", milliseconds(2000)), "nuevo");
}

TEST_F(LocalChannelPosix, AnotherAccountGetsNoAnswerAndTheServerGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become another account";
  auto server = ChannelServer::open(name_, [](const std::string& r) { return "eco:" + r; });
  ASSERT_TRUE(server);
  // Both guards at once: the folder (closed to the other account) and the
  // server's own look at who connects (open the folder to let it in).
  for (const bool open_folder : {false, true}) {
    SCOPED_TRACE(open_folder ? "folder opened to it" : "folder closed to it");
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
    if (open_folder) {
      ASSERT_EQ(::chmod((runtime_.path() / "zorel").c_str(), 0755), 0);
      ASSERT_EQ(::chmod(socket_path().c_str(), 0777), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      // Straight at the socket: the other account's own folder has none.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, socket_path().c_str());
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(0);
      if (::send(fd, "estado\n", 7, MSG_NOSIGNAL) != 7) ::_exit(0);
      char reply[16];
      ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other account was answered";
    // Our own requests use only a folder closed to others.
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
    EXPECT_EQ(channel_request(name_, "estado", milliseconds(1500)), "eco:estado");
  }
}

}  // namespace
}  // namespace zorel::platform

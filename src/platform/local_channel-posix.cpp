#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/deadline.h"
#include "platform/env.h"
#include "platform/local_channel.h"

namespace zorel::platform {
namespace {

// A client that connects and never finishes must not cost a thread for
// ever, and many of them must not cost many.
constexpr int kMostConnections = 16;
constexpr std::chrono::milliseconds kReplyLimit{2000};

// A folder of ours that nobody else may enter: made when missing, refused
// when it is a link, another account's or open to others.
bool private_folder(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && (!create || ::chmod(path.c_str(), 0700) != 0)) return false;
  return true;
}

// The session's runtime folder when the system gives the user one, else a
// folder of the user's own in /tmp; both are cleared when the machine
// starts, so no socket outlives its owner's machine session.
std::optional<std::string> channel_folder() {
  if (const auto runtime = get_env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    if (private_folder(*runtime, false)) {
      const std::string ours = *runtime + "/zorel";
      if (private_folder(ours, true)) return ours;
    }
  }
  const std::string tmp = "/tmp/zorel-" + std::to_string(::geteuid());
  if (private_folder(tmp, true)) return tmp;
  return std::nullopt;
}

std::optional<sockaddr_un> socket_address(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  return address;
}

bool write_all(int fd, const std::string& text, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, deadline.wait_ms()) <= 0) return false;
  }
  return true;
}

struct Shared {
  ChannelHandler handler;
  std::atomic<int> connections{0};
};

void serve_connection(int fd, std::shared_ptr<Shared> shared) {
  std::string request;
  RequestRead state = RequestRead::more;
  const Deadline deadline(kChannelReadLimit);
  while (state == RequestRead::more) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, deadline.wait_ms()) <= 0) break;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    state = take_request_bytes(request, buffer, static_cast<std::size_t>(n));
  }
  if (state == RequestRead::whole) {
    const std::string reply = shared->handler(request) + "\n";
    write_all(fd, reply, Deadline(kReplyLimit));
  }
  ::close(fd);
  --shared->connections;
}

class PosixChannelServer : public ChannelServer {
 public:
  PosixChannelServer(int listen_fd, int lock_fd, std::string socket_path, ChannelHandler handler)
      : listen_fd_(listen_fd), lock_fd_(lock_fd), socket_path_(std::move(socket_path)),
        shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    thread_ = std::thread([this] { accept_loop(); });
  }

  ~PosixChannelServer() override {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
    // Gone from the folder before the lock is let go, so the next owner
    // never finds ours in its way.
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(lock_fd_);
  }

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents) return;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The folder keeps other accounts out; this keeps them out where the
      // folder does not (the superuser makes its own rules).
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid() ||
          shared_->connections.load() >= kMostConnections) {
        ::close(fd);
        continue;
      }
      ++shared_->connections;
      try {
        std::thread(serve_connection, fd, shared_).detach();
      } catch (const std::system_error&) {
        ::close(fd);
        --shared_->connections;
      }
    }
  }

  int listen_fd_;
  int lock_fd_;
  int wake_[2] = {-1, -1};
  std::string socket_path_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

int this_process_id() { return static_cast<int>(::getpid()); }

std::unique_ptr<ChannelServer> ChannelServer::open(const std::string& name, ChannelHandler handler) {
  const auto folder = channel_folder();
  if (!folder) return nullptr;
  const std::string socket_path = *folder + "/" + name + ".sock";
  const auto address = socket_address(socket_path);
  if (!address) return nullptr;
  // The lock says who serves: the system lets go of it when its process
  // ends in any way, and a socket file left by a crash is then cleared.
  const std::string lock_path = *folder + "/" + name + ".lock";
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return nullptr;
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    return nullptr;
  }
  ::unlink(socket_path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    if (fd >= 0) ::close(fd);
    ::unlink(socket_path.c_str());
    ::close(lock_fd);
    return nullptr;
  }
  try {
    return std::make_unique<PosixChannelServer>(fd, lock_fd, socket_path, std::move(handler));
  } catch (const std::exception&) {
    ::close(fd);
    ::unlink(socket_path.c_str());
    ::close(lock_fd);
    return nullptr;
  }
}

std::optional<std::string> channel_request(const std::string& name, const std::string& request,
                                           std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  const auto folder = channel_folder();
  if (!folder) return std::nullopt;
  const auto address = socket_address(*folder + "/" + name + ".sock");
  if (!address) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno != EAGAIN && errno != EINPROGRESS) return std::nullopt;
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&p, 1, deadline.wait_ms()) <= 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return std::nullopt;
  }
  if (!write_all(fd, request + "\n", deadline)) return std::nullopt;
  std::string reply;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, deadline.wait_ms()) <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
    if (reply.size() > 64 * 1024) return std::nullopt;
  }
  const auto end = reply.find('\n');
  if (end == std::string::npos) return std::nullopt;
  reply.resize(end);
  return reply;
}

}  // namespace zorel::platform

/*
 * Serves and calls a named pipe that carries one line of request and one line of reply per
 * connection. ChannelServer::open takes a mutex and the first pipe instance, and hands both to a
 * Win32ChannelServer, whose thread waits for clients and gives each to a detached thread of its
 * own. All pipe traffic, on the server and in channel_request, goes through transfer, so that each
 * read or write ends by a Deadline. The threads share the handler and a count of open connections
 * through Shared, which lives as long as the last of them.
 */
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <thread>

#include "platform/deadline.h"
#include "platform/local_channel.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

using win32::Handle;

constexpr int kMostConnections = 16;
constexpr std::chrono::milliseconds kReplyLimit{2000};
constexpr DWORD kBufferSize = 4096;

std::wstring pipe_name(const std::string& name) { return L"\\\\.\\pipe\\" + win32::widen(name); }

// Only the running account may open the pipe, and it may do everything
// with it; nobody else is named, so nobody else gets in.
struct UserOnly {
  // Stays null when any step of the constructor fails; open() then refuses to serve rather than
  // make a pipe with default access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  UserOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    Handle held(token);
    DWORD size = 0;
    // This first call only learns the size, since an account's SID varies in length; it leaves 0
    // when even that fails.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return;
    // D:P is an access list that inherits nothing, and its single entry allows (A) all access (GA)
    // to this SID.
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
      descriptor = nullptr;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
  }
  ~UserOnly() {
    if (descriptor) LocalFree(descriptor);
  }
  // A copy would free the same descriptor twice and keep attributes that point into the other
  // object.
  UserOnly(const UserOnly&) = delete;
  UserOnly& operator=(const UserOnly&) = delete;
};

HANDLE new_instance(const std::wstring& name, SECURITY_ATTRIBUTES* attributes, bool first) {
  // With `first`, creation fails if a pipe of this name already exists; later instances must leave
  // the flag out, or they would fail on our own.
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open_mode,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, attributes);
}

// One overlapped read or write, waited for until `deadline`; a transfer
// still under way then is cancelled. The bytes moved, or -1.
long transfer(HANDLE pipe, bool write, char* data, DWORD size, const Deadline& deadline) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return -1;
  OVERLAPPED ov{};
  ov.hEvent = event.h;
  DWORD moved = 0;
  const BOOL done = write ? WriteFile(pipe, data, size, &moved, &ov) : ReadFile(pipe, data, size, &moved, &ov);
  if (!done) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return -1;
    const int wait_ms = deadline.wait_ms();
    // A negative wait_ms() means no limit.
    if (WaitForSingleObject(event.h, wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
      CancelIo(pipe);
      // Cancelling only asks for the end. The system may still write to `ov` and `data` until the
      // operation is over, so this waits (TRUE) before the stack frame goes.
      GetOverlappedResult(pipe, &ov, &moved, TRUE);
      return -1;
    }
    if (!GetOverlappedResult(pipe, &ov, &moved, FALSE)) return -1;
  }
  return static_cast<long>(moved);
}

// Takes the text by value because transfer wants writable bytes. One transfer may move only part,
// so the loop goes on from `done`; moving nothing counts as failure.
bool write_all(HANDLE pipe, std::string text, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    const long n = transfer(pipe, true, text.data() + done, static_cast<DWORD>(text.size() - done), deadline);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Held by shared_ptr because connection threads are detached and may outlive the server object.
// They may call the handler at the same time, so it must bear that.
struct Shared {
  ChannelHandler handler;
  std::atomic<int> connections{0};
};

void serve_connection(HANDLE raw, std::shared_ptr<Shared> shared) {
  Handle pipe(raw);
  std::string request;
  RequestRead state = RequestRead::more;
  // One deadline for the whole request, not one per read: a client that sends a byte now and then
  // gains no time.
  const Deadline deadline(kChannelReadLimit);
  while (state == RequestRead::more) {
    char buffer[256];
    const long n = transfer(pipe.h, false, buffer, sizeof buffer, deadline);
    if (n <= 0) break;
    state = take_request_bytes(request, buffer, static_cast<std::size_t>(n));
  }
  if (state == RequestRead::whole) {
    write_all(pipe.h, shared->handler(request) + "\n", Deadline(kReplyLimit));
    // The answer stays readable until the client has it; only then does
    // the instance go.
    FlushFileBuffers(pipe.h);
  }
  --shared->connections;
}

class Win32ChannelServer : public ChannelServer {
 public:
  Win32ChannelServer(std::wstring name, Handle held, HANDLE first, ChannelHandler handler)
      : name_(std::move(name)), held_(std::move(held)), pending_(first), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
    if (!stop_) throw win32::last_error("CreateEventW");
    thread_ = std::thread([this] { accept_loop(); });
  }

  // The event ends the accept loop, and the join keeps the members alive until it has. Connection
  // threads are not waited for.
  ~Win32ChannelServer() override {
    SetEvent(stop_.h);
    thread_.join();
  }

 private:
  void accept_loop() {
    Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected) return;
    for (;;) {
      if (!pending_) {
        pending_ = Handle(new_instance(name_, security_.descriptor ? &security_.attributes : nullptr, false));
        if (!pending_) return;
      }
      OVERLAPPED ov{};
      ResetEvent(connected.h);
      ov.hEvent = connected.h;
      bool ready = ConnectNamedPipe(pending_.h, &ov) != 0;
      if (!ready) {
        const DWORD error = GetLastError();
        // The client came between the making of the instance and this call; no event will be
        // signalled, so waiting would hang.
        if (error == ERROR_PIPE_CONNECTED) {
          ready = true;
        } else if (error == ERROR_IO_PENDING) {
          HANDLE events[2] = {connected.h, stop_.h};
          const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
          // When both events are set the connection wins; stop_ is manual-reset and stays set for
          // a later wait.
          if (woke != WAIT_OBJECT_0) {
            CancelIo(pending_.h);
            DWORD ignored = 0;
            GetOverlappedResult(pending_.h, &ov, &ignored, TRUE);
            return;
          }
          DWORD ignored = 0;
          ready = GetOverlappedResult(pending_.h, &ov, &ignored, FALSE) != 0;
        }
      }
      // Only this thread raises the count, so it can't pass the limit: with 16 being served, the
      // 17th client is dropped by closing its instance.
      if (!ready || shared_->connections.load() >= kMostConnections) {
        pending_.reset();
        continue;
      }
      HANDLE pipe = pending_.h;
      // The connection thread owns the pipe from here; left in place, it would be closed or reused
      // here too.
      pending_.h = nullptr;
      // Counted before the thread starts, so its own decrement can't come first.
      ++shared_->connections;
      try {
        std::thread(serve_connection, pipe, shared_).detach();
      } catch (const std::system_error&) {
        CloseHandle(pipe);
        --shared_->connections;
      }
    }
  }

  std::wstring name_;
  // Declared before pending_, so it is destroyed after it: the name is let go only once the
  // waiting instance is closed.
  Handle held_;
  UserOnly security_;
  Handle pending_;
  Handle stop_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

int this_process_id() { return static_cast<int>(GetCurrentProcessId()); }

std::unique_ptr<ChannelServer> ChannelServer::open(const std::string& name, ChannelHandler handler) {
  const std::wstring full = pipe_name(name);
  UserOnly security;
  if (!security.descriptor) return nullptr;
  // Who serves the name: the holder of a mutex of that name in the
  // session. The system removes it with the last process that holds it,
  // however that process ends. (The first pipe instance alone would say
  // the same on Windows, but Wine does not keep a second server out.)
  Handle held(CreateMutexW(&security.attributes, FALSE, (L"Local\\" + win32::widen(name)).c_str()));
  // For an existing mutex the call still succeeds and returns a handle, so only the error code
  // tells that another server has the name. The mutex is never locked; its existence is the sign.
  if (!held || GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
  HANDLE first = new_instance(full, &security.attributes, true);
  if (first == INVALID_HANDLE_VALUE) return nullptr;
  try {
    return std::make_unique<Win32ChannelServer>(full, std::move(held), first, std::move(handler));
  } catch (const std::exception&) {
    CloseHandle(first);
    return nullptr;
  }
}

std::optional<std::string> channel_request(const std::string& name, const std::string& request,
                                           std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  const std::wstring full = pipe_name(name);
  Handle pipe;
  for (;;) {
    pipe = Handle(CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe) break;
    // Every instance is taken for a moment: the server makes the next.
    if (GetLastError() != ERROR_PIPE_BUSY || deadline.passed()) return std::nullopt;
    // At least 1, because 0 would mean the pipe's default time-out and a negative number a huge
    // one. Another client may take the instance first, hence the loop.
    WaitNamedPipeW(full.c_str(), static_cast<DWORD>(std::max(deadline.wait_ms(), 1)));
  }
  if (!write_all(pipe.h, request + "\n", deadline)) return std::nullopt;
  std::string reply;
  for (;;) {
    char buffer[512];
    const long n = transfer(pipe.h, false, buffer, sizeof buffer, deadline);
    if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
    // Looked for before the failure and size tests, so a line completed by the last chunk still
    // counts. "eco:estado\n" returns "eco:estado"; anything after the line end is dropped.
    if (const auto end = reply.find('\n'); end != std::string::npos) {
      reply.resize(end);
      return reply;
    }
    if (n <= 0 || reply.size() > 64 * 1024) return std::nullopt;
  }
}

}  // namespace zorel::platform

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <system_error>

#include "platform/deadline.h"
#include "platform/file.h"

namespace zorel::platform {

const char* const kLineEnd = "\n";

namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void write_all(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("no se pudo escribir", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno("no se pudo abrir", path);
  handle_ = fd;
}

OutputFile::~OutputFile() { close(); }

void OutputFile::write(std::string_view data) {
  if (handle_ < 0) throw std::system_error(EBADF, std::generic_category(), "log cerrado");
  write_all(static_cast<int>(handle_), data, {});
}

void OutputFile::close() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool OutputFile::is_open() const { return handle_ >= 0; }

std::optional<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_errno("no se pudo leer", path);
  }
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      errno = err;
      throw_errno("no se pudo leer", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view data,
                       std::string_view tmp_suffix, bool durable) {
  std::filesystem::path tmp = path;
  tmp += std::string(tmp_suffix);
  // Two launchers started at once on one profile write the same records
  // through the same sibling. Each writer holds a lock on the sibling from
  // before it empties it until after the rename, so the second waits for
  // the first; a sibling renamed meanwhile is by then the record itself,
  // and is let go for a fresh one. A killed writer's lock goes with it, and
  // its leftover sibling is simply taken over.
  int fd = -1;
  for (;;) {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw_errno("no se pudo crear", tmp);
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system without such locks still gets the replace in one
    // step; only the guard against a second writer is lost.
    if (locked != 0) break;
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(tmp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      break;
    ::close(fd);
  }
  // Closing also lets go of the lock, so the sibling is removed first.
  const auto fail = [&](const char* what, const std::filesystem::path& named) {
    const int err = errno;
    ::unlink(tmp.c_str());
    ::close(fd);
    errno = err;
    throw_errno(what, named);
  };
  if (::ftruncate(fd, 0) != 0) fail("no se pudo vaciar", tmp);
  try {
    write_all(fd, data, tmp);
  } catch (...) {
    ::unlink(tmp.c_str());
    ::close(fd);
    throw;
  }
  if (durable && ::fsync(fd) != 0) fail("no se pudo asegurar en disco", tmp);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail("no se pudo reemplazar", path);
  if (::close(fd) != 0) throw_errno("no se pudo escribir", path);
  if (durable) {
    // The rename itself lives in the folder: force that to disk as well.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  // Close on exec: the organism started while the hold lasts must not
  // inherit it and keep it after the launcher has let go.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const Deadline deadline(timeout);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.passed()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
}

void FileLock::release() noexcept {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::last_write_time(to, fs::last_write_time(from));
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno("no se pudo abrir", path);
  try {
    write_all(fd, data, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw_errno("no se pudo escribir", path);
}

}  // namespace zorel::platform

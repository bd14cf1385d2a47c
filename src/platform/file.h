// Files the launcher writes.
#ifndef ZOREL_PLATFORM_FILE_H_
#define ZOREL_PLATFORM_FILE_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::platform {

/// The line end of text files on this platform (CR LF on Windows).
extern const char* const kLineEnd;

/// `text` as a text-mode write gives it: every LF becomes the platform's
/// line end; a CR LF already there stays as it is.
std::string with_line_ends(std::string_view text);

/// An open output file whose handle a child can inherit as its standard
/// output and standard error (the log).
class OutputFile {
 public:
  /// Opens `path` for writing, emptying it. Throws std::system_error.
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Writes and flushes `data` as it is. Throws std::system_error.
  void write(std::string_view data);
  void close() noexcept;
  bool is_open() const;
  /// The native handle (a file descriptor on POSIX, a HANDLE on Windows).
  std::intptr_t native() const { return handle_; }

 private:
  std::intptr_t handle_;
};

/// An exclusive hold on the file `path` (created when missing) that other
/// processes asking for the same file wait for. The system lets go of it
/// when the holder ends in any way, so a killed holder never blocks anyone.
class FileLock {
 public:
  /// Waits up to `timeout` for the hold; held() tells whether it came (not
  /// when the file cannot be opened or the file system has no such locks).
  FileLock(const std::filesystem::path& path, std::chrono::milliseconds timeout);
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return handle_ != -1; }
  void release() noexcept;

 private:
  std::intptr_t handle_ = -1;
};

/// Reads the whole file as bytes. Nothing when it is missing; other
/// failures throw std::system_error.
std::optional<std::string> read_file(const std::filesystem::path& path);
/// Reads the whole file; nothing on any failure.
std::optional<std::string> try_read_file(const std::filesystem::path& path);

/// Replaces `path` with `data` through the sibling `path + tmp_suffix`:
/// written, flushed (and forced to disk when `durable`), then renamed over
/// the target in one step, so a crash leaves either the old or the new
/// content. Throws std::system_error.
void write_file_atomic(const std::filesystem::path& path, std::string_view data,
                       std::string_view tmp_suffix = ".tmp", bool durable = false);

/// Copies the file `from` to `to` (links followed), replacing `to`, and
/// gives the copy the source's modification time. Throws std::system_error.
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

/// Writes `data` over `path` in place. Throws std::system_error.
void write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_FILE_H_

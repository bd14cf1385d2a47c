#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/deadline.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32_internal.h"

namespace zorel::platform {

const char* const kLineEnd = "\r\n";

namespace {

constexpr std::intptr_t kClosed = -1;

// `what` is plain text so that nothing runs between the failed call and
// the reading of its error code.
[[noreturn]] void throw_last(const char* what, const std::filesystem::path& path, DWORD code = GetLastError()) {
  throw win32::last_error(std::string(what) + " " + path_utf8(path), code);
}

// Readers (the engine, an editor, an indexer) may hold the file open: it
// can still be replaced or removed under them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that no child inherits: the child-process code hands the log
// to the one child it starts, explicitly.
HANDLE create_for_writing(const std::filesystem::path& path, DWORD share) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

void write_all(HANDLE h, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) throw_last("no se pudo escribir", path);
    data.remove_prefix(written);
  }
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Whoever holds the target open without delete sharing (the engine reading
// it through the C runtime, a virus scanner, the search indexer) makes the
// replace fail until it lets go, usually within moments: such a replace is
// tried again for about a second before it counts as failed.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    if (attempt >= 20 || (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED)) {
      SetLastError(code);
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path) {
  const HANDLE h = create_for_writing(path, kShareAll);
  if (h == INVALID_HANDLE_VALUE) throw_last("no se pudo abrir", path);
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

OutputFile::~OutputFile() { close(); }

void OutputFile::write(std::string_view data) {
  if (!is_open()) throw win32::last_error("log cerrado", ERROR_INVALID_HANDLE);
  // WriteFile hands the bytes to the system at once; there is no buffer of
  // ours to flush, and the log is not worth forcing to disk.
  write_all(reinterpret_cast<HANDLE>(handle_), data, {});
}

void OutputFile::close() noexcept {
  if (is_open()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
}

bool OutputFile::is_open() const { return handle_ != kClosed; }

std::optional<std::string> read_file(const std::filesystem::path& path) {
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    if (missing(code)) return std::nullopt;
    throw_last("no se pudo leer", path, code);
  }
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) throw_last("no se pudo leer", path);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view data,
                       std::string_view tmp_suffix, bool durable) {
  std::filesystem::path tmp = path;
  tmp += win32::widen(tmp_suffix);
  // Two launchers started at once on one profile write the same records
  // through the same sibling. The sibling is held without write sharing
  // from its creation until it has replaced the record, so the second
  // writer waits for the first (tried again for about five seconds) and
  // never writes into a file the first is about to rename.
  win32::Handle file;
  for (int attempt = 0;; ++attempt) {
    file = win32::Handle(create_for_writing(tmp, FILE_SHARE_READ | FILE_SHARE_DELETE));
    if (file) break;
    const DWORD code = GetLastError();
    if (attempt >= 100 || code != ERROR_SHARING_VIOLATION) throw_last("no se pudo crear", tmp, code);
    Sleep(50);
  }
  const auto fail = [&](const char* what, const std::filesystem::path& named) {
    const DWORD code = GetLastError();
    DeleteFileW(tmp.c_str());
    file.reset();
    throw_last(what, named, code);
  };
  try {
    write_all(file.h, data, tmp);
  } catch (...) {
    DeleteFileW(tmp.c_str());
    file.reset();
    throw;
  }
  if (durable && !FlushFileBuffers(file.h)) fail("no se pudo asegurar en disco", tmp);
  // Our own handle shares deletion, so the sibling can be renamed while it
  // is still held.
  if (!replace_file(tmp, path)) fail("no se pudo reemplazar", path);
  const HANDLE h = file.h;
  file.h = nullptr;
  if (!CloseHandle(h)) throw_last("no se pudo escribir", path);
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  win32::Handle file(create_for_writing(path, FILE_SHARE_READ | FILE_SHARE_DELETE));
  if (!file) throw_last("no se pudo abrir", path);
  write_all(file.h, data, path);
  const HANDLE h = file.h;
  file.h = nullptr;
  if (!CloseHandle(h)) throw_last("no se pudo escribir", path);
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  // Not inheritable: the organism started while the hold lasts must not
  // keep it after the launcher has let go.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const Deadline deadline(timeout);
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      return;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION || deadline.passed()) break;
    Sleep(20);
  }
  CloseHandle(file);
}

void FileLock::release() noexcept {
  if (handle_ == -1) return;
  // Closing the handle lets go of the hold with it.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileW replaces the target and keeps the source's last-write time to
  // the full precision of the file system (the standard library of this
  // tool chain can neither replace an existing file nor keep sub-seconds).
  if (!CopyFileW(from.wstring().c_str(), to.wstring().c_str(), FALSE))
    throw win32::last_error("no se pudo copiar " + path_utf8(from));
}

}  // namespace zorel::platform

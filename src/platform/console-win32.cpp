#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

// A windowed start has no standard handles at all (null); a closed one may
// read as INVALID_HANDLE_VALUE.
HANDLE std_handle(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// NUL and serial ports are character devices too; only a console answers
// GetConsoleMode.
bool is_console(HANDLE h) {
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

void write_to(DWORD which, std::string_view text) {
  const HANDLE h = std_handle(which);
  if (!h || text.empty()) return;
  if (is_console(h)) {
    // The console shows UTF-16 as it is, whatever its code page; bytes
    // would be read in the OEM code page and mangle every "ñ".
    const std::wstring wide = win32::widen(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
      DWORD written = 0;
      if (!WriteConsoleW(h, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  // A file or a pipe gets the UTF-8 bytes, as on every other system.
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

// The console hands out a typed line only once Enter is pressed, and keeps
// what a read does not take for the next one: reading one unit at a time
// never takes anything beyond this line.
std::optional<std::string> read_console_line(HANDLE h) {
  std::wstring line;
  bool any = false;
  for (;;) {
    wchar_t c = 0;
    DWORD n = 0;
    // Ctrl+C during the read ends it with nothing read.
    if (!ReadConsoleW(h, &c, 1, &n, nullptr) || n == 0) break;
    any = true;
    if (c == L'\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  // Ctrl+Z at the start of a line is how a console user ends the input.
  if (!line.empty() && line.front() == L'\x1A') return std::nullopt;
  return win32::narrow(line);
}

// A pipe or a file is read byte by byte, so that nothing past the line is
// taken from a stream that others may read after us.
std::optional<std::string> read_byte_line(HANDLE h) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    // The writer closing its end of a pipe reads as ERROR_BROKEN_PIPE.
    if (!ReadFile(h, &c, 1, &n, nullptr) || n == 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool stdout_available() { return std_handle(STD_OUTPUT_HANDLE) != nullptr; }

bool stdout_is_console() {
  const HANDLE h = std_handle(STD_OUTPUT_HANDLE);
  return h && is_console(h);
}

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

bool stdin_available() { return std_handle(STD_INPUT_HANDLE) != nullptr; }

std::optional<std::string> read_stdin_line() {
  const HANDLE h = std_handle(STD_INPUT_HANDLE);
  if (!h) return std::nullopt;
  return is_console(h) ? read_console_line(h) : read_byte_line(h);
}

}  // namespace zorel::platform

namespace zorel::platform {

StdinWait wait_stdin_line() {
  const HANDLE interrupted = win32::interrupt_event();
  if (!interrupted) return read_stdin_line() ? StdinWait::line : StdinWait::end;
  if (interrupt_pending()) return StdinWait::interrupted;

  // The read runs on a thread of its own, watched beside the interrupt: a
  // typed Ctrl+C ends a console read, but Ctrl+Break, an interrupt sent by
  // another program or the console closing do not, and nothing ends a read
  // from a pipe. When the interrupt wins, the thread is left in its read;
  // the launcher ends right after.
  struct Read {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> line{false};
    ~Read() {
      if (done) CloseHandle(done);
    }
  };
  auto read = std::make_shared<Read>();
  if (!read->done) return read_stdin_line() ? StdinWait::line : StdinWait::end;
  std::thread([read] {
    read->line = read_stdin_line().has_value();
    SetEvent(read->done);
  }).detach();
  const HANDLE waits[2] = {interrupted, read->done};
  switch (WaitForMultipleObjects(2, waits, FALSE, INFINITE)) {
    case WAIT_OBJECT_0 + 1:
      if (read->line) return StdinWait::line;
      // A typed Ctrl+C ends the read with nothing, and the console's
      // handler thread may note the interrupt a moment later: the caller's
      // pause that follows is cut short by it.
      return interrupt_pending() ? StdinWait::interrupted : StdinWait::end;
    case WAIT_OBJECT_0:
      return StdinWait::interrupted;
    default:
      return StdinWait::end;
  }
}

}  // namespace zorel::platform

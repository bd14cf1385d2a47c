// The Windows platform layer against the real system (and under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/win32_internal.h"
#include "support/eventually.h"

namespace zorel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder below the temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart; the tick count helps to
    // tell runs apart when the system hands out an id again.
    dir_ = fs::temp_directory_path() /
           (L"zorel-platform-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code, a file that is still held open leaves the folder behind instead of
    // throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The order is whatever the directory iterator gives, which is unspecified. A caller that
  // expects more than one name has to sort first.
  std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().wstring());
    return out;
  }
  fs::path dir_;
};

// ---- environment ----

TEST(Win32EnvTest, EmptyValueIsDefinedNotMissing) {
  // GetEnvironmentVariableW returns 0 for an empty value and for a missing variable alike, so this
  // pins down that get_env keeps the two apart: an empty string for the first, std::nullopt for
  // the second.
  ASSERT_TRUE(set_env("ZOREL_W32_EMPTY", ""));
  const auto value = get_env("ZOREL_W32_EMPTY");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "");
  EXPECT_EQ(current_env().get("ZOREL_W32_EMPTY"), "");
  // The environment belongs to the whole process, so a variable left behind would be visible to
  // later tests.
  unset_env("ZOREL_W32_EMPTY");
  EXPECT_FALSE(get_env("ZOREL_W32_EMPTY").has_value());
  EXPECT_FALSE(get_env("ZOREL_W32_NEVER_DEFINED").has_value());
}

TEST(Win32EnvTest, TwinsByCaseBecomeOneEntryWithTheLastSpelling) {
  ASSERT_TRUE(set_env("zorel_w32_twin", "low"));
  ASSERT_TRUE(set_env("ZOREL_W32_TWIN", "up"));
  // A third spelling must find the value too, since Windows matches names without case.
  EXPECT_EQ(get_env("Zorel_W32_Twin"), "up");
  std::vector<std::string> spellings;
  const EnvBlock snapshot = current_env();
  // Walks the entries instead of asking for the name, because a lookup would give one value even
  // if both spellings were listed.
  for (const auto& [name, value] : snapshot.entries())
    if (text::env_name_equal(name, "ZOREL_W32_TWIN")) spellings.push_back(name);
  EXPECT_EQ(spellings, std::vector<std::string>{"ZOREL_W32_TWIN"});
  unset_env("zorel_w32_twin");
  EXPECT_FALSE(get_env("ZOREL_W32_TWIN").has_value());
}

TEST(Win32EnvTest, DriveFoldersHiddenInTheEnvironmentAreNotVariables) {
  // cmd.exe keeps each drive's current folder as "=C:=C:\..."; make sure
  // one is there, whoever started us.
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", L"Z:\\zorel"));
  const EnvBlock snapshot = current_env();
  for (const auto& [name, value] : snapshot.entries()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    // In an environment block the '=' separates name from value, so a name that contains one could
    // not be written back and read again unchanged.
    EXPECT_EQ(name.find('='), std::string::npos);
  }
  // The system does hold this variable, as the call above succeeded; the direct lookup has to hide
  // it just as the snapshot does.
  EXPECT_FALSE(get_env("=Z:").has_value());
  // A null value removes the variable.
  SetEnvironmentVariableW(L"=Z:", nullptr);
}

TEST(Win32EnvTest, NonAsciiNamesAndValuesRoundTripAsUnicode) {
  const std::string name = "ZOREL_W32_ÑANDÚ";
  // The four escaped bytes are one character beyond U+FFFF, which takes a surrogate pair in
  // UTF-16. The round trip so covers more than characters of a single unit.
  const std::string value = "señal ✓ \xF0\x9F\x90\xB8 C:\\Usuarios\\José";
  ASSERT_TRUE(set_env(name, value));
  EXPECT_EQ(get_env(name), value);
  // Stored as UTF-16, not through the ANSI code page.
  wchar_t buf[128] = {};
  // The result is the length without the terminator; 0 would mean that the variable is missing or
  // empty.
  ASSERT_GT(GetEnvironmentVariableW(win32::widen(name).c_str(), buf, 128), 0u);
  EXPECT_EQ(std::wstring(buf), win32::widen(value));
  // The system matches non-ASCII names without case, too.
  EXPECT_EQ(get_env("zorel_w32_ñandú"), value);
  EXPECT_EQ(current_env().get(name), value);
  unset_env(name);
  EXPECT_FALSE(get_env(name).has_value());
}

// ---- files ----

using Win32FileTest = TempFolder;

TEST_F(Win32FileTest, TextLinesEndInCrLf) { EXPECT_STREQ(kLineEnd, "\r\n"); }

TEST_F(Win32FileTest, AtomicWriteReplacesAndLeavesNoTemporary) {
  const fs::path target = dir_ / "identity.json";
  // Longer than either text written below, so a tail left over from writing in place would show up
  // in the comparison.
  write_file(target, "old content that is longer");
  // The second round replaces the file of the first, and the two texts differ in one digit, so a
  // durable write that did nothing would be noticed.
  for (bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "not durable");
    const std::string data = durable ? "{\"d\": 1}\r\n" : "{\"d\": 0}\r\n";
    write_file_atomic(target, data, ".json.tmp", durable);
    EXPECT_EQ(read_file(target), data);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"identity.json"});
  }
}

TEST_F(Win32FileTest, AtomicWriteWaitsOutAReaderThatBlocksTheReplace) {
  // A reader that opened the target without delete sharing (as the C
  // runtime's fopen does) blocks the replace until it closes the file.
  const fs::path target = dir_ / "identity.json";
  write_file(target, "old");
  // Without FILE_SHARE_DELETE, Windows refuses to rename over or delete the file while this handle
  // is open.
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Holds the file for about 200 ms, so write_file_atomic has to outlast that time before it may
  // give up.
  std::thread closer([reader] {
    Sleep(200);
    CloseHandle(reader);
  });
  // An EXPECT rather than an ASSERT, and one that catches the exception: leaving the test here
  // with the thread not yet joined would end the whole program through std::terminate.
  EXPECT_NO_THROW(write_file_atomic(target, "new", ".json.tmp"));
  closer.join();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names(), std::vector<std::wstring>{L"identity.json"});
}

TEST_F(Win32FileTest, FailedReplaceThrowsAndRemovesTheTemporary) {
  const fs::path target = dir_ / "identity.json";
  fs::create_directory(target);  // a folder cannot be replaced by a file
  EXPECT_THROW(write_file_atomic(target, "x", ".json.tmp"), std::system_error);
  // The one entry left is the folder itself, so the temporary was gone by the time the exception
  // reached the caller.
  EXPECT_EQ(names(), std::vector<std::wstring>{L"identity.json"});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(Win32FileTest, MissingFileOrFolderReadsAsNothingOtherFailuresThrow) {
  EXPECT_EQ(read_file(dir_ / "nada.json"), std::nullopt);
  // Windows reports a missing parent folder with a different error code than a missing file; both
  // have to read as nothing.
  EXPECT_EQ(read_file(dir_ / "no-such-folder" / "nada.json"), std::nullopt);
  EXPECT_THROW(read_file(dir_), std::system_error);  // a folder is not a missing file
  // The same failure that read_file throws for comes back as std::nullopt here, so a caller of
  // try_read_file cannot tell it from a missing file.
  EXPECT_EQ(try_read_file(dir_), std::nullopt);
  try {
    // If nothing were thrown, this block would pass without a check; the EXPECT_THROW above covers
    // that case.
    read_file(dir_);
  } catch (const std::system_error& e) {
    // The message names the path in UTF-8 and carries the system's text.
    EXPECT_NE(std::string(e.what()).find(path_utf8(dir_)), std::string::npos) << e.what();
  }
}

TEST_F(Win32FileTest, NonAsciiFileNamesAreTheRealUnicodeNames) {
  // The character beyond U+FFFF is two wchar_t units on Windows, so each path below has a
  // surrogate pair in its folder part.
  const fs::path folder = dir_ / L"Ñandú \U0001F438";
  fs::create_directory(folder);
  const fs::path plain = folder / L"señal.env";
  const fs::path atomic = folder / L"identidad ✓.json";
  const fs::path log = folder / L"registro-ñ.log";
  write_file(plain, "A=ñ\r\n");
  write_file_atomic(atomic, "{}", ".json.tmp", true);
  {
    // The inner block ends the life of the log object before the files are read and the folder is
    // removed.
    OutputFile out(log);
    out.write("línea\r\n");
  }
  EXPECT_EQ(read_file(plain), "A=ñ\r\n");
  EXPECT_EQ(read_file(atomic), "{}");
  EXPECT_EQ(read_file(log), "línea\r\n");
  // The names on disk, seen through the wide API, are the intended ones.
  std::vector<std::wstring> found;
  for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().wstring());
  // Directory order is unspecified. Sorted by code unit, the names begin with i, r and s, which is
  // the order expected below.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{L"identidad ✓.json", L"registro-ñ.log", L"señal.env"}));
  // Takes the path to UTF-8 and back; a loss in either direction would make the file unfindable
  // and the read std::nullopt.
  EXPECT_EQ(read_file(utf8_path(path_utf8(plain))), "A=ñ\r\n");
}

TEST_F(Win32FileTest, LogIsNotInheritableAndReadableWhileOpen) {
  const fs::path path = dir_ / "zorel.log";
  // Earlier content shows that opening the log empties the file rather than appending to it.
  write_file(path, "previous run");
  OutputFile log(path);
  ASSERT_TRUE(log.is_open());
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(log.native()), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "only the child it is handed to may inherit the log";
  // Reading while the log is open needs sharing from both sides: the log must allow readers, and
  // read_file must accept that another handle is writing.
  EXPECT_EQ(read_file(path), "");  // emptied on open
  log.write("cabecera\r\n");
  log.write("más\r\n");
  EXPECT_EQ(read_file(path), "cabecera\r\nmás\r\n");  // no buffer of ours in between
  log.close();
  EXPECT_FALSE(log.is_open());
  // A write after close has to fail loudly instead of dropping the text.
  EXPECT_THROW(log.write("x"), std::system_error);
  EXPECT_THROW(OutputFile(dir_ / "no-such-folder" / "zorel.log"), std::system_error);
}

// ---- Unicode text through the system's tables ----

TEST(Win32TextTest, LettersAndNumbersOfAnyScriptAreAlphanumeric) {
  // The last two rows are casts because a character literal may not name a surrogate or a value
  // above U+10FFFF. Several rows sit close to the edge: one half is alphanumeric while the
  // fraction slash on its own is not, and the telegraph symbol is not, although its compatibility
  // form is a digit and an ideograph.
  struct Case {
    const char* what;
    char32_t c;
    bool alnum;
  } cases[] = {
      {"n with tilde", U'ñ', true},
      {"capital N with tilde", U'Ñ', true},
      {"Greek", U'Ω', true},
      {"Arabic-Indic digit three", U'\u0663', true},
      {"superscript two", U'\u00B2', true},
      {"Roman numeral eight", U'\u2167', true},
      {"circled digit one", U'\u2460', true},
      {"circled number twenty", U'\u2473', true},
      {"vulgar fraction one half", U'\u00BD', true},
      {"CJK ideograph", U'\u4E00', true},
      {"CJK ideograph beyond U+FFFF", U'\U00020000', true},
      {"fullwidth digit one", U'\uFF11', true},
      {"emoji", U'\U0001F438', false},
      {"full stop", U'.', false},
      {"low line", U'_', false},
      {"hyphen", U'-', false},
      {"colon", U':', false},
      {"backslash", U'\\', false},
      {"no-break space", U'\u00A0', false},
      {"ideographic space", U'\u3000', false},
      {"fraction slash alone", U'\u2044', false},
      {"day-one telegraph symbol", U'\u33E0', false},
      {"lone surrogate", static_cast<char32_t>(0xD800), false},
      {"beyond Unicode", static_cast<char32_t>(0x110000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text::is_alnum(c.c), c.alnum);
  }
}

TEST(Win32TextTest, CaseMapsOneCharacterAndKeepsWhatWouldChangeLength) {
  // Each row states both mappings, so a character already in the wanted case must come back
  // unchanged. The full capital of sharp s is "SS", two characters, which a function that returns
  // one character cannot give; it therefore stays as it is.
  struct Case {
    const char* what;
    char32_t c, lower, upper;
  } cases[] = {
      {"N with tilde", U'Ñ', U'ñ', U'Ñ'},
      {"u with acute", U'ú', U'ú', U'Ú'},
      {"Greek sigma", U'Σ', U'σ', U'Σ'},
      {"Cyrillic de", U'Д', U'д', U'Д'},
      {"ASCII", U'Q', U'q', U'Q'},
      {"sharp s has no one-character capital here", U'ß', U'ß', U'ß'},
      {"digit", U'7', U'7', U'7'},
      {"emoji", U'\U0001F438', U'\U0001F438', U'\U0001F438'},
      {"beyond Unicode", static_cast<char32_t>(0x110000), static_cast<char32_t>(0x110000),
       static_cast<char32_t>(0x110000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text::to_lower(c.c), c.lower);
    EXPECT_EQ(text::to_upper(c.c), c.upper);
  }
  // The text overload works on UTF-8: letters outside ASCII are mapped, while the hyphen, the
  // blank and the four-byte character pass through unchanged.
  EXPECT_EQ(text::to_lower("ÑANDÚ-Ω \xF0\x9F\x90\xB8"), "ñandú-ω \xF0\x9F\x90\xB8");
  EXPECT_TRUE(text::env_name_equal("zorel_ñandú", "ZOREL_ÑANDÚ"));
}

// ---- the running system ----

TEST(Win32SystemTest, ExecutablePathIsTheAbsoluteResolvedPathOfThisProgram) {
  const fs::path exe = executable_path();
  EXPECT_TRUE(exe.is_absolute()) << path_utf8(exe);
  // Compares without case, since the system may report the name as it was typed at the start. The
  // name is fixed here, so renaming the test program means changing this line.
  EXPECT_EQ(CompareStringOrdinal(exe.filename().c_str(), -1, L"zorel_unit_tests.exe", -1, TRUE), CSTR_EQUAL)
      << path_utf8(exe);
  // This prefix marks Windows's extended path form, which some system calls put in front of a
  // resolved path; callers must get the plain form.
  EXPECT_FALSE(path_utf8(exe).starts_with("\\\\?\\")) << path_utf8(exe);
  EXPECT_TRUE(fs::is_regular_file(exe));
}

TEST(Win32SystemTest, HomeFolderIsAnExistingAbsoluteFolder) {
  const auto home = home_folder();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute()) << path_utf8(*home);
  EXPECT_TRUE(fs::is_directory(*home)) << path_utf8(*home);
}

TEST(Win32SystemTest, LocalTimestampIsDateAndTimeOfDay) {
  const std::string stamp = local_timestamp();
  std::smatch m;
  // regex_match has to cover the whole text, so a fraction of a second or a time zone at the end
  // would fail. The matches point into stamp, which must stay alive and unchanged while they are
  // used.
  ASSERT_TRUE(std::regex_match(stamp, m, std::regex(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))"))) << stamp;
  EXPECT_GE(std::stoi(m[1]), 2024);
  EXPECT_TRUE(std::stoi(m[2]) >= 1 && std::stoi(m[2]) <= 12) << stamp;
  EXPECT_TRUE(std::stoi(m[3]) >= 1 && std::stoi(m[3]) <= 31) << stamp;
  EXPECT_LE(std::stoi(m[4]), 23) << stamp;
}

TEST(Win32SystemTest, WindowsFacts) {
  // A colon would clash with the one after a drive letter.
  EXPECT_EQ(kPathListSeparator, ';');
  EXPECT_TRUE(has_logon_scheduler());
}

// ---- standard streams ----

// Puts `h` in place of a standard handle for the life of the object.
class StdHandleSwap {
 public:
  // Reads the current handle before replacing it, as members are initialised ahead of the
  // constructor's body. The object does not own the new handle: the caller closes it, and should
  // do so after the swap has ended. Standard handles are process-wide, so the swap affects other
  // threads too.
  StdHandleSwap(DWORD which, HANDLE h) : which_(which), saved_(GetStdHandle(which)) { SetStdHandle(which, h); }
  ~StdHandleSwap() { SetStdHandle(which_, saved_); }
  // A copy would put the saved handle back a second time, possibly over a later swap.
  StdHandleSwap(const StdHandleSwap&) = delete;
  StdHandleSwap& operator=(const StdHandleSwap&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

struct Pipe {
  win32::Handle read, write;
  // The tests write all their text before they read any of it, on the same thread. The text
  // therefore has to fit in the pipe's buffer, 65536 bytes are asked for here, or the write would
  // block for good.
  Pipe() { EXPECT_TRUE(CreatePipe(&read.h, &write.h, nullptr, 1 << 16)); }
};

// Reads until ReadFile fails, which happens once the last write handle is closed and the pipe is
// empty. Close the write end first: while it is open, an empty pipe makes this wait forever.
std::string drain(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

TEST(Win32ConsoleTest, PipesAndFilesGetTheUtf8BytesAndAreNoConsole) {
  Pipe out, err;
  {
    StdHandleSwap swap_out(STD_OUTPUT_HANDLE, out.write.h);
    StdHandleSwap swap_err(STD_ERROR_HANDLE, err.write.h);
    EXPECT_FALSE(stdout_is_console());
    write_stdout("ZOREL ya está en marcha ✓\r\n");
    write_stderr("ERROR: ñ\r\n");
  }
  // Both write ends must be closed before draining, as the pipe has no end until then.
  out.write.reset();
  err.write.reset();
  EXPECT_EQ(drain(out.read.h), "ZOREL ya está en marcha ✓\r\n");
  EXPECT_EQ(drain(err.read.h), "ERROR: ñ\r\n");
}

TEST(Win32ConsoleTest, NulDeviceAndMissingStreamsAreNoConsoleAndSwallowWrites) {
  win32::Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(nul);
  {
    // NUL is a character device, like a console, yet not one.
    StdHandleSwap swap(STD_OUTPUT_HANDLE, nul.h);
    EXPECT_FALSE(stdout_is_console());
    write_stdout("nadie lo ve\r\n");
  }
  // GetStdHandle answers null when the process has no such stream and INVALID_HANDLE_VALUE when it
  // fails, so a missing stream can look like either.
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    StdHandleSwap swap_out(STD_OUTPUT_HANDLE, none);
    StdHandleSwap swap_err(STD_ERROR_HANDLE, none);
    StdHandleSwap swap_in(STD_INPUT_HANDLE, none);
    EXPECT_FALSE(stdout_is_console());
    write_stdout("x\r\n");
    write_stderr("x\r\n");
    // A missing input reads as the end of input, not as an empty line.
    EXPECT_EQ(read_stdin_line(), std::nullopt);
  }
}

TEST(Win32ConsoleTest, LinesFromAPipeEndAtAnyLineEndAndThenAtEndOfInput) {
  Pipe in;
  // Four lines: one ended by CR LF, one by LF alone, an empty one, and a last one with no line
  // end. They all wait in the pipe at once, so whatever a call reads past its own line must remain
  // for the next.
  const std::string data = "uno\r\ndos\n\r\nsí, último";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(in.write.h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  // Without this, the last line and the final std::nullopt could not be told from input still to
  // come, and the reads would block.
  in.write.reset();
  // Declared after the pipe and so destroyed before it: standard input is restored while the
  // pipe's read end is still open.
  StdHandleSwap swap(STD_INPUT_HANDLE, in.read.h);
  EXPECT_EQ(read_stdin_line(), "uno");
  EXPECT_EQ(read_stdin_line(), "dos");
  EXPECT_EQ(read_stdin_line(), "");
  EXPECT_EQ(read_stdin_line(), "sí, último");
  EXPECT_EQ(read_stdin_line(), std::nullopt);
}

// The console cases need a console of our own: under Wine run the tests
// through a pseudo-terminal (script -qc ...); from a plain pipe they skip.
bool have_console_input() {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  // NUL is of the character type as well, so it is GetConsoleMode that tells a real console from
  // it.
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Queues a press and a release for each character, so "otra\r" becomes ten records. The text needs
// its own "\r", since a console line is not handed over until Enter.
void type_keys(HANDLE console_in, std::wstring_view keys) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t k : keys) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = k == L'\r' ? VK_RETURN : 0;
    r.Event.KeyEvent.uChar.UnicodeChar = k;
    records.push_back(r);
    r.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(r);
  }
  DWORD n = 0;
  // A failed ASSERT leaves this helper alone, not the test that called it.
  ASSERT_TRUE(WriteConsoleInputW(console_in, records.data(), static_cast<DWORD>(records.size()), &n));
}

TEST(Win32ConsoleTest, ConsoleLinesAreUnicodeAndCtrlZEndsTheInput) {
  if (!have_console_input()) GTEST_SKIP() << "standard input is no console";
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Keys that were already waiting would otherwise come in front of the first line.
  FlushConsoleInputBuffer(in);
  type_keys(in, L"sí ñandú\r");
  EXPECT_EQ(read_stdin_line(), "sí ñandú");
  type_keys(in, L"otra\r");
  EXPECT_EQ(read_stdin_line(), "otra");
  // \x1A is the character of Ctrl+Z. At the start of a line it has to read as the end of input, as
  // a closed pipe does.
  type_keys(in, L"\x1A\r");
  EXPECT_EQ(read_stdin_line(), std::nullopt);
}

TEST(Win32ConsoleTest, ConsoleOutputIsDetectedAndShowsUnicode) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD mode = 0;
  // The cursor position is taken before anything is written, so it marks the cell where the text
  // below starts.
  if (!out || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode) || !GetConsoleScreenBufferInfo(out, &info))
    GTEST_SKIP() << "standard output is no console";
  EXPECT_TRUE(stdout_is_console());
  // Each of these characters is one UTF-16 unit, so the length of the text is also the number of
  // cells to read back.
  const std::wstring shown = L"ZOREL ñ ✓";
  write_stdout(win32::narrow(shown));
  // Read the characters back from where the cursor stood (before a line
  // end could scroll them away).
  std::wstring cells(shown.size(), L'\0');
  DWORD n = 0;
  const BOOL read = ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()),
                                                info.dwCursorPosition, &n);
  // Written before the result is checked, so the line is finished even when the check ends the
  // test.
  write_stdout("\r\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(cells, shown);
}

// ---- interrupts ----

class Win32InterruptTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Other tests in this process must not see our interrupt.
    if (HANDLE e = win32::interrupt_event()) ResetEvent(e);
  }
};

TEST_F(Win32InterruptTest, PausesRunTheirLengthUntilAnInterruptCutsThemShort) {
  install_interrupt_handler();
  ASSERT_NE(win32::interrupt_event(), nullptr);
  EXPECT_FALSE(interrupt_pending());
  const auto start = Clock::now();
  EXPECT_FALSE(sleep_unless_interrupted(std::chrono::milliseconds(200)));
  // Allows 5 ms less than the pause asked for, to make room for the granularity of the system's
  // timers.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(195));

  // Sets the event directly, so this case needs no console and sends no signal to other processes.
  std::thread interrupter([] {
    Sleep(100);
    SetEvent(win32::interrupt_event());
  });
  EXPECT_TRUE(sleep_unless_interrupted(std::chrono::seconds(600)));  // a wait that never ends would hang the test
  interrupter.join();
  EXPECT_TRUE(interrupt_pending());
  // It stays noted: every later pause ends at once.
  EXPECT_TRUE(sleep_unless_interrupted(std::chrono::seconds(600)));
}

TEST_F(Win32InterruptTest, CtrlCIsCaughtAndNoted) {
  // Ctrl+C goes to every process on the console: only send it when this
  // process has the console to itself (under Wine through a pseudo-
  // terminal), never into a shared one.
  DWORD processes[4];
  // The call returns the number of attached processes, even when the array is too small for them,
  // and 0 when there is no console. Comparing with 1 so skips a shared console as well as none.
  if (GetConsoleProcessList(processes, 4) != 1) GTEST_SKIP() << "no console of our own";
  install_interrupt_handler();
  // An interrupt left over from another test would let the checks below pass without any Ctrl+C.
  ASSERT_FALSE(interrupt_pending());
  // Group 0 addresses every process that shares the console, this one included.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The system runs console handlers on a thread of their own, so the interrupt may be noted some
  // time after the call above has returned.
  EXPECT_TRUE(test_support::eventually([] { return interrupt_pending(); }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(10)));
  EXPECT_TRUE(sleep_unless_interrupted(std::chrono::seconds(600)));
}

TEST(Win32SleepTest, PlainPauseRunsItsLength) {
  const auto start = Clock::now();
  sleep_for(std::chrono::milliseconds(150));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(145));
}

// ---- desktop ----

TEST(Win32DesktopTest, MissingDocumentFailsWithoutABoxOnAnyThread) {
  const fs::path missing = fs::temp_directory_path() / L"zorel-no-such-manual-ñ.pdf";
  EXPECT_FALSE(open_document(missing));
  // The browser opener calls from a thread of its own, with no COM yet.
  bool opened = true;
  // The flag starts as true, so the check fails unless the thread really stored a false. Joining
  // in the same statement ends the thread before the flag it refers to is read.
  std::thread([&] { opened = open_document(missing); }).join();
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace zorel::platform

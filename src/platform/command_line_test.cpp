#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorel::platform {
namespace {

TEST(QuoteWindowsArg, QuotesOnlyWhatTheReaderWouldSplitOrUnescape) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"/Create", "/Create"},
      {"a\\b\\", "a\\b\\"},  // no blank: backslashes stay literal, unquoted
      {"C:\\ruta\\sin_blancos\\", "C:\\ruta\\sin_blancos\\"},
      {"dos palabras", R"("dos palabras")"},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {"PID eq 1234", R"("PID eq 1234")"},
      {"netstat -ano | findstr :9100", R"("netstat -ano | findstr :9100")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(")", R"("\"")"},
      {R"(a\"b)", R"("a\\\"b")"},            // one backslash before a quote
      {R"(a\\"b)", R"("a\\\\\"b")"},         // two backslashes before a quote
      {R"(a\b c)", R"("a\b c")"},            // backslash before a plain character
      {R"(fin con\)", R"("fin con\\")"},     // trailing backslash with a blank
      {R"(fin con\\)", R"("fin con\\\\")"},  // two trailing backslashes
      {R"(C:\Program Files\ZOREL\)", R"("C:\Program Files\ZOREL\\")"},
      {R"("C:\Program Files\ZOREL\ZOREL.exe" --background)",
       R"("\"C:\Program Files\ZOREL\ZOREL.exe\" --background")"},
      {"Ñandú ü", R"("Ñandú ü")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(quote_windows_arg(c.arg), c.quoted);
  }
}

TEST(WindowsCommandLine, ProgramNameIsQuotedPlainlyAndArgumentsByTheEscapingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* line;
  };
  const Case cases[] = {
      {"liveness", {"tasklist", "/FI", "PID eq 1234", "/NH"}, R"(tasklist /FI "PID eq 1234" /NH)"},
      {"sweep",
       {"cmd", "/c", "netstat -ano | findstr :9100"},
       R"(cmd /c "netstat -ano | findstr :9100")"},
      {"engine",
       {R"(C:\Program Files\ZOREL\python\python.exe)",
        R"(C:\Program Files\ZOREL\app\sinterna\web\x.py)"},
       R"("C:\Program Files\ZOREL\python\python.exe" "C:\Program Files\ZOREL\app\sinterna\web\x.py")"},
      // A folder with a blank ending in a backslash: as the program name the
      // backslash stays single, as an argument it is doubled before the
      // closing quote.
      {"trailing backslash",
       {R"(C:\Mis Programas\)", R"(C:\Mis Programas\)"},
       R"("C:\Mis Programas\" "C:\Mis Programas\\")"},
      {"empty program and argument", {"", ""}, R"("" "")"},
      {"program only", {R"(C:\Windows\system32\cmd.exe)"}, R"(C:\Windows\system32\cmd.exe)"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_command_line(c.argv), c.line);
  }
}

}  // namespace
}  // namespace zorel::platform

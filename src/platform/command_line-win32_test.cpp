/*
 * Checks windows_command_line against the system's own parser: a list of arguments is joined into
 * one line, split again by CommandLineToArgvW and compared with the original. Chosen awkward cases
 * come first, then random mixes of the characters that steer quoting.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32_internal.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace zorel::platform {
namespace {

// What a Windows program makes of the command line: the system's own
// splitting, the same as the C runtime's.
std::vector<std::string> split_by_the_system(const std::string& line) {
  int argc = 0;
  const std::wstring wide = win32::widen(line);
  wchar_t** argv = CommandLineToArgvW(wide.c_str(), &argc);
  // A failed split comes back as a one-item list, so the comparison fails with this text in its
  // message.
  if (!argv) return {"<CommandLineToArgvW failed>"};
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(win32::narrow(argv[i]));
  LocalFree(argv);
  return out;
}

// The list must start with a program name: for an empty line CommandLineToArgvW gives the path of
// the running executable instead of no arguments.
void expect_round_trip(const std::vector<std::string>& argv) {
  const std::string line = windows_command_line(argv);
  SCOPED_TRACE(line);
  EXPECT_EQ(split_by_the_system(line), argv);
}

TEST(CommandLineRoundTrip, AwkwardArgumentsComeBackUnchanged) {
  const std::vector<std::string> awkward = {
      "",
      "plain",
      "two words",
      "  leading and trailing  ",
      "tab\tinside",
      "\t",
      "new\nline",
      "vertical\vtab",
      "\"",
      "\"\"",
      "say \"hi\"",
      "\\",
      "\\\\",
      "end\\",
      "end with blank\\",
      "end with blank\\\\",
      "a\\\"b",
      "a\\\\\"b",
      "\\\"",
      "\\\\\"\\\\",
      "C:\\Program Files\\ZOREL\\",
      "C:\\ruta\\sin_blancos\\",
      "PID eq 1234",
      "netstat -ano | findstr :9100",
      "\"C:\\Program Files\\ZOREL\\ZOREL.exe\" --background",
      "Ñandú",
      "José Núñez \"el Ñato\"",
      "€ 5\\",
      "日本語 テキスト",
      "𝄞 clave",
      "%PATH% ^& | < >",
  };
  // The third name has a blank and ends in a backslash, which must stay single before the closing
  // quote, while the same ending in an argument is doubled.
  const std::vector<std::string> programs = {
      "C:\\Windows\\system32\\cmd.exe",
      "C:\\Program Files\\ZOREL\\python\\python.exe",
      "C:\\Mis Programas\\",
      "C:\\Users\\Ñandú\\ZOREL.exe",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), awkward.begin(), awkward.end());
    expect_round_trip(argv);
    // Each one alone too: an argument at the very end meets the end of the
    // line instead of a blank.
    for (const std::string& arg : awkward) expect_round_trip({program, arg});
  }
}

TEST(CommandLineRoundTrip, RandomMixesOfTheCharactersThatMatter) {
  // Up to eight pieces are joined, so a run can reach 16 backslashes; a length of 0 gives an empty
  // argument.
  const std::vector<std::string> pieces = {"a", " ", "\t", "\"", "\\", "\\\\", "ñ", "€", "𝄞", "/"};
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<int> count(1, 4);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> argv{"C:\\Program Files\\ZOREL\\ZOREL.exe"};
    for (int n = count(rng); n > 0; --n) {
      std::string arg;
      for (int k = length(rng); k > 0; --k) arg += pieces[pick(rng)];
      argv.push_back(arg);
    }
    expect_round_trip(argv);
    // One failure is enough; further rounds would only bury its trace.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace zorel::platform

#include "platform/system_tools.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace zorel::platform {
namespace {

using std::nullopt;

std::string command_line(const ToolCommand& cmd) {
  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  return windows_command_line(argv);
}

TEST(SystemToolsTest, CommandsAndTheirCommandLines) {
  struct Case {
    ToolCommand cmd;
    const char* line;
    std::chrono::milliseconds timeout;
  } cases[] = {
      {liveness_command(4321), R"(tasklist /FI "PID eq 4321" /NH)", std::chrono::seconds(3)},
      {force_stop_command(4321), "taskkill /PID 4321 /T /F", std::chrono::seconds(10)},
      // cmd drops the outer quotes of a line that holds a "|" and runs the
      // pipe itself.
      {port_sweep_command(9100), R"(cmd /c "netstat -ano | findstr :9100")", std::chrono::seconds(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(command_line(c.cmd), c.line);
    EXPECT_EQ(c.cmd.timeout, c.timeout);
  }
}

TEST(SystemToolsTest, LivenessIsTheIdAnywhereInTheAnswer) {
  const std::string running =
      "\r\nzorel-python.exe            4321 Console                    1     25,120 K\r\n";
  EXPECT_TRUE(liveness_output_names(running, 4321));
  EXPECT_FALSE(liveness_output_names(
      "INFO: No tasks are running which match the specified criteria.\r\n", 4321));
  EXPECT_FALSE(liveness_output_names("", 4321));
  // A plain substring: the columns are not parsed.
  EXPECT_TRUE(liveness_output_names("x 14321 y", 4321));
}

TEST(SystemToolsTest, SweepKeepsTheLinesWhoseLocalAddressEndsInThePort) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<int> pids;
  } cases[] = {
      {"listening, IPv4", "  TCP    127.0.0.1:9100         0.0.0.0:0              LISTENING       4321\r\n",
       {4321}},
      {"listening, IPv6", "  TCP    [::]:9100              [::]:0                 LISTENING       4321\r\n",
       {4321}},
      {"accepted connection",
       "  TCP    127.0.0.1:9100         127.0.0.1:50412        ESTABLISHED     4321\r\n", {4321}},
      // A browser's connection to the organism: the port is only foreign.
      {"client side", "  TCP    127.0.0.1:50412        127.0.0.1:9100         ESTABLISHED     777\r\n",
       {}},
      {"UDP has four fields", "  UDP    0.0.0.0:9100           *:*                                    888\r\n",
       {}},
      {"owner 0", "  TCP    127.0.0.1:9100         127.0.0.1:50999        TIME_WAIT       0\r\n", {}},
      {"owner not a number", "  TCP    127.0.0.1:9100         0.0.0.0:0              LISTENING       x12\r\n",
       {}},
      // An IPv6 address with ":9100" inside it names another port.
      {"IPv6 address holding the port's digits",
       "  TCP    [fe80::9100:1%3]:49152   [fe80::1%3]:443   ESTABLISHED     999\r\n", {}},
      {"another port starting with the same digits",
       "  TCP    127.0.0.1:91000        0.0.0.0:0              LISTENING       555\r\n", {}},
      {"same owner on several lines, LF ends",
       "  TCP    0.0.0.0:9100           0.0.0.0:0              LISTENING       4321\n"
       "  TCP    [::]:9100              [::]:0                 LISTENING       4321\n"
       "  TCP    127.0.0.1:9100         127.0.0.1:50412        ESTABLISHED     4321\n"
       "  TCP    127.0.0.1:9100         127.0.0.1:50413        ESTABLISHED     5000",
       {4321, 5000}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port_sweep_pids(c.output, 9100), c.pids);
  }
}


// The same awkward numbers every reader of decimal text meets, once as the
// owner's id and once as the local port. An owner id may carry a "+"; a
// port carries no sign. `lax` are the values a looser reader (one taking a
// sign, a prefix, another base or a saturated value) would find.
TEST(SystemToolsTest, SweepReadsAwkwardNumbersInBothColumns) {
  struct Case {
    std::string text;
    std::optional<int> owner;
    std::optional<long long> port;
    std::vector<long long> lax;
  } cases[] = {
      {"+5", 5, nullopt, {5}},
      {"-0", nullopt, nullopt, {0}},
      {"-5", nullopt, nullopt, {-5, 5}},
      {"007", 7, 7, {}},
      {"99999999999999999999", nullopt, nullopt, {LLONG_MAX, 7766279631452241919LL}},
      {"\u0663", nullopt, nullopt, {3}},  // Arabic-Indic three
      {"1e3", nullopt, nullopt, {1, 1000}},
      {"0x10", nullopt, nullopt, {0, 16}},
      {"2147483647", 2147483647, 2147483647, {}},
      {"2147483648", nullopt, 2147483648LL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string as_owner = "  TCP    127.0.0.1:9100   0.0.0.0:0   LISTENING   " + c.text + "\r\n";
    EXPECT_EQ(port_sweep_pids(as_owner, 9100), c.owner ? std::vector<int>{*c.owner} : std::vector<int>{});
    const std::string as_port = "  TCP    127.0.0.1:" + c.text + "   0.0.0.0:0   LISTENING   4321\r\n";
    if (c.port) {
      EXPECT_EQ(port_sweep_pids(as_port, *c.port), std::vector<int>{4321});
    }
    for (long long lax : c.lax) EXPECT_EQ(port_sweep_pids(as_port, lax), std::vector<int>{}) << lax;
  }
}

}  // namespace
}  // namespace zorel::platform

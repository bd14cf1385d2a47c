// The logs of earlier starts, kept beside zorel.log by the real launcher.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <gmock/gmock.h>

#include "support/eventually.h"
#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class RestartLogsTest : public LauncherTest {
 protected:
  fs::path kept(int n) const { return id_dir() / ("zorel." + std::to_string(n) + ".log"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(id_dir()))
      if (e.path().filename().string().starts_with("zorel.") && e.path().extension() == ".log")
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(RestartLogsTest, SevenStartsKeepTheFiveBeforeTheLastInOrder) {
  env["DEMO_EXIT_CODE"] = "0";
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    const RunResult r = run();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // keeping says nothing
    // Each log marked after its start, to tell them apart.
    std::ofstream(log_path(), std::ios::app) << "marca " << k << "\n";
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"zorel.1.log", "zorel.2.log", "zorel.3.log", "zorel.4.log",
                                               "zorel.5.log", "zorel.log"}));
  for (int n = 0; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const std::string text = read_file(n == 0 ? log_path() : kept(n));
    EXPECT_THAT(text, StartsWith("ZOREL start "));
    EXPECT_THAT(text, ::testing::EndsWith("marca " + std::to_string(7 - n) + "\n"));
  }

  // A start that fails before the launch leaves every log as it was.
  std::map<std::string, std::string> before;
  for (const auto& n : names()) before[n] = read_file(id_dir() / n);
  fs::rename(entry_path(), dir / "entry.py");
  EXPECT_EQ(run().code, 1);
  std::map<std::string, std::string> after;
  for (const auto& n : names()) after[n] = read_file(id_dir() / n);
  EXPECT_EQ(after, before);
}

// A program that still holds the last log open for writing (the engine of
// the last start, or a program it started) goes on writing into the kept
// log, never into the new start's log.
TEST_F(RestartLogsTest, LogHeldOpenByARunningProcessIsKeptAndGrowsThere) {
  env["DEMO_EXIT_CODE"] = "0";
  ASSERT_EQ(run().code, 0);
  const std::string first = read_file(log_path());

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(log_path().c_str(), O_WRONLY | O_APPEND);
    char c;
    if (fd < 0 || ::read(go[0], &c, 1) != 1) ::_exit(1);
    const char late[] = "tarde\n";
    ::_exit(::write(fd, late, sizeof late - 1) == sizeof late - 1 ? 0 : 1);
  }
  ::close(go[0]);
  // The holder has the file open once its /proc entry shows it.
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(holder) + "/fd", ec))
          if (fs::read_symlink(e.path(), ec) == log_path()) return true;
        return false;
      },
      10s));

  const RunResult r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(read_file(kept(1)), first + "tarde\n");
  EXPECT_THAT(read_file(log_path()), StartsWith("ZOREL start "));
  EXPECT_THAT(read_file(log_path()), Not(HasSubstr("tarde")));
}

}  // namespace
}  // namespace zorel

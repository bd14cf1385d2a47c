#include "platform/file.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zorel {
namespace {

namespace fs = std::filesystem;

// What goes to a console or a text file line by line: the reports of
// several lines end each line as the platform does, once.
TEST(WithLineEndsTest, Table) {
  const std::string end = platform::kLineEnd;
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"una línea", "una línea"},
      {"ZOREL se detuvo.\nRevisa el log:\nC:\\log", "ZOREL se detuvo." + end + "Revisa el log:" + end + "C:\\log"},
      {"\n\n", end + end},
      {"ya\r\nterminada\r\n", "ya\r\nterminada\r\n"},
      {"mezcla\r\ny\nmás", "mezcla\r\ny" + end + "más"},
      {"solo CR\r", "solo CR\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::with_line_ends(c.text), c.expected);
  }
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zorel-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Two writers of one record at the same moment (two launchers on one
// profile) share the temporary sibling. Each write must succeed, and a
// reader must only ever see one writer's text whole, never a mix, an empty
// file or one cut short.
TEST_F(AtomicWriteTest, ConcurrentWritersOfOneRecordNeverMixOrFail) {
  const fs::path target = dir_ / "identity.json";
  std::vector<std::string> texts;
  for (int w = 0; w < 3; ++w) texts.push_back(std::string(20000 + 7 * w, static_cast<char>('a' + w)) + "\n");
  platform::write_file_atomic(target, texts[0], ".tmp", false);
  const std::set<std::string> whole(texts.begin(), texts.end());

  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, torn{0};
  std::mutex first_mutex;
  std::string first_failure;
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      for (int k = 0; k < 80; ++k) {
        try {
          platform::write_file_atomic(target, texts[static_cast<std::size_t>(w)], ".tmp", w == 0);
        } catch (const std::system_error& e) {
          if (++failures == 1) {
            std::lock_guard lock(first_mutex);
            first_failure = e.what();
          }
        }
      }
    });
  std::thread reader([&] {
    while (!done) {
      const auto seen = platform::try_read_file(target);
      if (!seen || !whole.contains(*seen)) ++torn;
      // A reader that never pauses would keep a Windows replace waiting on
      // it; the launcher's readers come now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0) << first_failure;
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(whole.contains(*platform::try_read_file(target)));
}

// A sibling a killed writer left behind, of any length, is taken over.
TEST_F(AtomicWriteTest, LeftoverSiblingIsReplaced) {
  const fs::path target = dir_ / "installer_selection.json";
  platform::write_file(dir_ / "installer_selection.json.tmp", std::string(5000, 'z'));
  platform::write_file_atomic(target, "{}\n", ".tmp", false);
  EXPECT_EQ(platform::try_read_file(target), "{}\n");
  EXPECT_FALSE(fs::exists(dir_ / "installer_selection.json.tmp"));
}

// The start lock: one holder at a time, the next one in as soon as it is
// let go, and never an error, only no hold, where it cannot be had.
using FileLockTest = AtomicWriteTest;

TEST_F(FileLockTest, OneHolderAtATimeAndAWaiterGetsItOnRelease) {
  using std::chrono::milliseconds;
  const fs::path path = dir_ / "zorel.lock";
  platform::FileLock first(path, milliseconds(0));
  ASSERT_TRUE(first.held());
  {
    platform::FileLock second(path, milliseconds(100));
    EXPECT_FALSE(second.held());
  }
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(200));
    first.release();
  });
  platform::FileLock third(path, std::chrono::seconds(20));
  holder.join();
  EXPECT_TRUE(third.held());
  EXPECT_FALSE(first.held());
  third.release();
  third.release();  // twice is harmless

  platform::FileLock nowhere(dir_ / "falta" / "zorel.lock", milliseconds(0));
  EXPECT_FALSE(nowhere.held());
}

}  // namespace
}  // namespace zorel

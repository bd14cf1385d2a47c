// A fresh folder for one test, removed with everything in it afterwards.
#ifndef ZOREL_TESTS_SUPPORT_TEMP_DIR_H_
#define ZOREL_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zorel::test_support {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two 32-bit draws form one 64-bit tag, so tests running at once practically never get the
    // same folder.
    const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) | rd();
    path_ = std::filesystem::temp_directory_path() / ("zorel-test-" + std::to_string(tag));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With ec a failed removal is reported there instead of thrown; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_TEMP_DIR_H_

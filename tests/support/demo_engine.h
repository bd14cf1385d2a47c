// Starts the demo engine of the build's demo install root on its own, as a
// test's organism (band tests only: it listens on a band port).
#ifndef ZOREL_TESTS_SUPPORT_DEMO_ENGINE_H_
#define ZOREL_TESTS_SUPPORT_DEMO_ENGINE_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file.h"

namespace zorel::test_support {

class DemoEngine {
 public:
  /// An engine asked to serve `port`, with `profile` as its USERPROFILE (its
  /// sticky-port file goes there) and `extra` added to its environment (the
  /// DEMO_* hooks). Its output goes to engine.log in `profile`.
  DemoEngine(const std::filesystem::path& profile, long long port,
             const std::map<std::string, std::string>& extra = {})
      : log_(profile / "engine.log") {
    const std::filesystem::path root = ZOREL_DEMO_ROOT;
    platform::SpawnOptions options;
    options.program = root / "python" / "python.exe";
    options.args = {(root / "app" / "sinterna" / "web" / "bootstrap_desktop.py").string()};
    options.working_dir = root;
    options.env = platform::current_env();
    options.env.set("USERPROFILE", profile.string());
    options.env.set("QOR_PUERTO", std::to_string(port));
    options.env.erase("ZOREL_ESTADO_DIR");
    for (const auto& [name, value] : extra) options.env.set(name, value);
    options.output = &log_;
    child_ = platform::spawn(options);
  }
  ~DemoEngine() { stop(); }
  DemoEngine(const DemoEngine&) = delete;
  DemoEngine& operator=(const DemoEngine&) = delete;

  int pid() const { return child_->pid(); }
  platform::ChildProcess& process() { return *child_; }
  /// Ends it (it leaves with 0 on the terminate signal) and reaps it.
  void stop() {
    if (child_->poll()) return;
    child_->terminate();
    if (!child_->wait(std::chrono::seconds(5))) {
      child_->kill();
      child_->wait(std::chrono::seconds(5));
    }
  }

 private:
  platform::OutputFile log_;
  std::unique_ptr<platform::ChildProcess> child_;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_DEMO_ENGINE_H_

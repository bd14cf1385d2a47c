#include "launcher/owner.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/deadline.h"
#include "platform/desktop.h"
#include "platform/interrupt.h"
#include "platform/local_channel.h"
#include "platform/process_handle.h"
#include "platform/paths.h"
#include "presence/probe.h"
#include "process/pid_file.h"
#include "profile/locations.h"

namespace zorel {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using nlohmann::json;

namespace {

constexpr const char* kAskStatus = "estado";
constexpr const char* kAskShow = "mostrar";
constexpr const char* kAskStop = "detener";

// Every stop ends within this, as a stop from outside always has.
constexpr milliseconds kStopAnswerLimit{15000};
// What an owner giving up its channel still grants an answer under way.
constexpr milliseconds kLastAnswerLimit{3000};
constexpr milliseconds kAskLimit{2000};
// A window being built is shown once it is there; a second start that
// came a moment too early waits this long for it at most.
constexpr milliseconds kPanelComingLimit{3000};
constexpr milliseconds kShowAskLimit{5000};
constexpr milliseconds kSilenceConnectTimeout{350};
constexpr milliseconds kSilenceProbeTimeout{300};
// An engine's listening socket goes with its process; the port falls
// silent a moment after, so a few quick looks are all it takes.
constexpr milliseconds kSilenceStep{5};

std::optional<json> ask(const fs::path& id_dir, const char* request, milliseconds timeout) {
  const auto reply = platform::channel_request(owner_channel_name(id_dir), request, timeout);
  if (!reply) return std::nullopt;
  json answer = json::parse(*reply, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::nullopt;
  return answer;
}

bool flag(const json& answer, const char* key) {
  const auto it = answer.find(key);
  return it != answer.end() && it->is_boolean() && it->get<bool>();
}

bool port_silent(long long port) {
  return !port_open("127.0.0.1", port, kSilenceConnectTimeout) && !http_ready(port, kSilenceProbeTimeout);
}

}  // namespace

struct Owner::State {
  fs::path id_dir;
  OwnerStatus status;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> show;
  std::function<void()> wake;
  std::function<void()> interrupt;
  bool stop_asked = false;
  bool ended = false;
  int answering = 0;
  std::unique_ptr<platform::ChannelServer> server;

  std::string answer(const std::string& request) {
    try {
      if (request == kAskStatus) return status_answer().dump();
      if (request == kAskShow) return json{{"mostrado", show_panel()}}.dump();
      if (request == kAskStop) return json{{"detenido", stop()}}.dump();
      return json{{"error", "petición desconocida"}}.dump();
    } catch (const std::exception&) {
      // A request from outside never harms the owner.
      return json{{"error", "no se pudo responder"}}.dump();
    }
  }

  // Read outside the lock: a file read may take its time.
  long long serving_port() const {
    if (status.recorded_port)
      if (const auto recorded = status.recorded_port()) return *recorded;
    return status.port;
  }

  json status_answer() {
    const long long port = serving_port();
    std::lock_guard<std::mutex> lock(mutex);
    json answer{{"pid", status.owner_pid},
                {"puerto", port},
                {"raiz", status.install_root},
                {"panel", static_cast<bool>(show)}};
    answer["organismo_pid"] = status.engine_pid ? json(*status.engine_pid) : json(nullptr);
    return answer;
  }

  bool show_panel() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, kPanelComingLimit, [&] { return show || !status.panel_coming; });
    if (!show) return false;
    show();
    return true;
  }

  // The supervision stops its own organism, exactly as after Ctrl+C; this
  // waits until it has, then until nothing answers on the port.
  bool stop() {
    const platform::Deadline deadline(kStopAnswerLimit);
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++answering;
      stop_asked = true;
      interrupt();
      if (wake) wake();
      changed.wait_for(lock, deadline.left(), [&] { return ended; });
    }
    bool silent = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      silent = ended;
    }
    // The engine itself must be gone too, not only its port: an organism
    // the owner found running is stopped by signal, not waited for as a
    // child. (Its own child has been collected by now.)
    if (silent && status.engine_pid) {
      // Only the very process recorded at its launch: an id the system has
      // given away since is nobody's to wait for.
      const auto engine = recorded_engine(id_dir / PID_FILE_NAME);
      if (engine && engine->pid() == *status.engine_pid &&
          !engine->wait(std::chrono::duration_cast<milliseconds>(deadline.left())))
        silent = false;
    }
    if (silent) {
      const long long port = serving_port();
      while (!(silent = port_silent(port)) && !deadline.passed()) platform::sleep_for(kSilenceStep);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --answering;
    changed.notify_all();
    return silent;
  }
};

std::string owner_channel_name(const fs::path& id_dir) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(id_dir, ec);
  if (ec) folder = id_dir;
  // FNV-1a: short, fixed and the same in every launcher of any version.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : path_utf8(folder)) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = kDigits[hash & 0xF];
  text[16] = '\0';
  return std::string("zorel-") + text;
}

std::optional<OwnerStatus> ask_owner_status(const fs::path& id_dir) {
  const auto answer = ask(id_dir, kAskStatus, kAskLimit);
  if (!answer) return std::nullopt;
  OwnerStatus status;
  const auto number = [&](const char* key) -> std::optional<long long> {
    const auto it = answer->find(key);
    if (it == answer->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
  };
  status.owner_pid = static_cast<int>(number("pid").value_or(0));
  if (const auto engine = number("organismo_pid")) status.engine_pid = static_cast<int>(*engine);
  status.port = number("puerto").value_or(0);
  if (const auto it = answer->find("raiz"); it != answer->end() && it->is_string())
    status.install_root = it->get<std::string>();
  status.panel = flag(*answer, "panel");
  return status;
}

bool ask_owner_to_show(const fs::path& id_dir) {
  const auto status = ask_owner_status(id_dir);
  if (!status) return false;
  // The owner's window may come to the front only if this process, the
  // one the user just started, lets it.
  platform::allow_foreground(status->owner_pid);
  const auto answer = ask(id_dir, kAskShow, kShowAskLimit);
  return answer && flag(*answer, "mostrado");
}

OwnerStop ask_owner_to_stop(const fs::path& id_dir, milliseconds within,
                            std::unique_ptr<platform::ProcessHandle>* owner_process) {
  const platform::Deadline deadline(within);
  const auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline.left()); };
  const auto status = ask_owner_status(id_dir);
  if (!status) return OwnerStop::no_owner;
  // Held before the stop is asked, so it still names the owner once that
  // has ended.
  // (An owner in this very process, as a test has it, does not end.)
  auto owner = status->owner_pid == platform::this_process_id()
                   ? nullptr
                   : platform::ProcessHandle::open(status->owner_pid);
  const auto answer = ask(id_dir, kAskStop, left());
  if (!answer || !flag(*answer, "detenido")) {
    if (owner_process) *owner_process = std::move(owner);
    return OwnerStop::failed;
  }
  // The owner ends right after its answer. Whoever asked (an installer
  // about to replace the launcher's files) may count on no launcher of the
  // profile still running once this returns.
  if (owner) owner->wait(left());
  return OwnerStop::stopped;
}

Owner::Owner(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Owner> Owner::take(const fs::path& id_dir, OwnerStatus status,
                                   std::function<void()> interrupt) {
  auto state = std::make_shared<State>();
  state->interrupt = interrupt ? std::move(interrupt) : [] { platform::raise_interrupt(); };
  status.owner_pid = platform::this_process_id();
  state->id_dir = id_dir;
  state->status = std::move(status);
  // The channel's threads keep the state alive for as long as they answer.
  std::weak_ptr<State> weak = state;
  state->server = platform::ChannelServer::open(owner_channel_name(id_dir), [weak](const std::string& request) {
    const auto held = weak.lock();
    return held ? held->answer(request) : json{{"error", "sin dueño"}}.dump();
  });
  if (!state->server) return nullptr;
  return std::unique_ptr<Owner>(new Owner(std::move(state)));
}

Owner::~Owner() {
  organism_ended();
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->show = nullptr;
  state_->wake = nullptr;
  state_->status.panel_coming = false;
  state_->changed.notify_all();
  state_->changed.wait_for(lock, kLastAnswerLimit, [&] { return state_->answering == 0; });
  auto server = std::move(state_->server);
  lock.unlock();
  server.reset();
}

void Owner::set_panel(std::function<void()> show, std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!show) state_->status.panel_coming = false;
  state_->show = std::move(show);
  state_->wake = std::move(wake);
  // A stop that came while the window was being built is the window's
  // first business.
  if (state_->stop_asked && !state_->ended && state_->wake) state_->wake();
  state_->changed.notify_all();
}

bool Owner::stop_asked() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stop_asked;
}

void Owner::organism_ended() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->ended = true;
  state_->changed.notify_all();
}

}  // namespace zorel

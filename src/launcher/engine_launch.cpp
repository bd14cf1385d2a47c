#include "launcher/engine_launch.h"

#include <system_error>

#include "launcher/fatal.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "process/pid_file.h"
#include "profile/preparation.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Paths go into the log as UTF-8; what cannot be encoded becomes "?".
std::string log_text(const fs::path& p) { return text::replace_invalid_utf8(path_utf8(p), "?"); }

const char* const kPythonCandidates[][2] = {
    {"python", "python.exe"}, {"python/Scripts", "python.exe"}, {"runtime", "python.exe"}};

}  // namespace

fs::path find_sinterna(const fs::path& root) {
  for (const fs::path& candidate : {root / "app" / "sinterna", root / "sinterna"})
    if (is_dir(candidate)) return candidate;
  throw NotFound("No se encuentra sinterna en " + path_utf8(root) +
                 ".\nLa aplicación está incompleta o dañada.");
}

std::optional<fs::path> find_python(const fs::path& root) {
  for (const auto& c : kPythonCandidates) {
    const fs::path candidate = root / fs::path(c[0]) / c[1];
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path python_report_path(const fs::path& root) { return root / "python" / "python.exe"; }

EntryScript find_entry_script(const fs::path& sinterna) {
  const fs::path web = sinterna / "web";
  if (is_file(web / "bootstrap_desktop.py")) return {web / "bootstrap_desktop.py", true};
  const fs::path second = web / "QOR_Sinterna_WebLive_A.py";
  return {second, is_file(second)};
}

EnvBlock build_engine_env(const fs::path& root, const fs::path& sinterna, const fs::path& state_dir) {
  EnvBlock env = platform::current_env();
  std::string pythonpath = path_utf8(sinterna);
  for (const char* sub : {"organelos", "audio", "web", "genoma", "campo", "diada"})
    pythonpath += platform::kPathListSeparator + path_utf8(sinterna / sub);
  env.set("PYTHONPATH", pythonpath);
  env.set("PYTHONUNBUFFERED", "1");
  env.set("PYTHONIOENCODING", "utf-8");
  env.set("PYTHONUTF8", "1");
  env.set("ZOREL_INSTALL_ROOT", path_utf8(root));

  try {
    migrate_legacy_state(sinterna, state_dir);
  } catch (const std::exception& e) {
    print_error_line(std::string("No se pudo migrar la memoria histórica de ZOREL: ") + e.what());
  }
  fs::create_directories(state_dir);
  env.set("ZOREL_ESTADO_DIR", path_utf8(state_dir));
  env.set("ZOREL_VOCES_CREADAS_DIR", path_utf8(state_dir / "voces_creadas"));
  add_engine_env_defaults(env);
  return env;
}

std::string log_header(const std::string& time, const fs::path& py, const fs::path& entry,
                       long long port, const fs::path& state_dir) {
  const std::string nl = platform::kLineEnd;
  return "ZOREL start " + time + nl + "python=" + log_text(py) + nl + "entry=" + log_text(entry) +
         nl + "port=" + std::to_string(port) + nl + "state=" + log_text(state_dir) + nl + nl;
}

std::string banner(long long port, const fs::path& log_path, std::string_view line_end) {
  const std::string rule(60, '=');
  const std::string nl(line_end);
  return rule + nl + "  ZOREL Desktop" + nl + "  -> http://localhost:" + std::to_string(port) +
         "/" + nl + "  Log: " + log_text(log_path) + nl +
         "  Cierra esta ventana o Ctrl+C para detener." + nl + rule + nl;
}

fs::path kept_log_path(const fs::path& log_path, int n) {
  fs::path kept = log_path;
  kept.replace_filename(log_path.stem());
  kept += "." + std::to_string(n);
  kept += log_path.extension();
  return kept;
}

void keep_earlier_logs(const fs::path& log_path) noexcept {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(log_path, ec)) return;
    // The log is moved aside first: when it cannot be moved (on Windows a
    // program that holds it open without sharing its deletion), nothing of
    // the earlier logs has changed yet, and it is emptied as it always was.
    fs::path aside = log_path;
    aside += ".tmp";
    fs::remove(aside, ec);  // left by a start that ended half-way
    fs::rename(log_path, aside, ec);
    if (ec) return;
    const auto put_back = [&] { fs::rename(aside, log_path, ec); };

    // Only the logs below the first free number move, so a number left
    // free by an earlier failure is filled instead of kept free forever.
    int free = 1;
    while (free <= KEPT_LOGS && fs::exists(fs::symlink_status(kept_log_path(log_path, free), ec))) ++free;
    if (free > KEPT_LOGS) {
      free = KEPT_LOGS;
      fs::remove(kept_log_path(log_path, KEPT_LOGS), ec);
      if (ec) return put_back();
    }
    for (int n = free - 1; n >= 1; --n) {
      fs::rename(kept_log_path(log_path, n), kept_log_path(log_path, n + 1), ec);
      if (ec) return put_back();
    }
    fs::rename(aside, kept_log_path(log_path, 1), ec);
    if (ec) return put_back();

    // Emptying the log used to give its room to the new engine. On a disk
    // that is nearly full the kept logs give it back, the oldest first, so
    // the new engine has at least as much room as the last one used: a
    // start never fails for the sake of its earlier logs.
    const auto last_size = fs::file_size(kept_log_path(log_path, 1), ec);
    if (ec) return;
    for (int n = KEPT_LOGS; n >= 1; --n) {
      const fs::space_info room = fs::space(log_path.parent_path(), ec);
      if (ec || room.available >= last_size) return;
      fs::remove(kept_log_path(log_path, n), ec);
    }
  } catch (const std::exception&) {
    // Only memory can run out here; the start goes on with the log as it is.
  }
}

std::unique_ptr<EngineChild> launch_engine(const Launch& launch, platform::OutputFile& log) {
  std::unique_ptr<platform::ChildProcess> child;
  try {
    // The header is flushed before the start, so it stands above anything
    // the engine writes.
    log.write(log_header(platform::local_timestamp(), launch.py, launch.entry, launch.port,
                         launch.state_dir));
    platform::SpawnOptions options;
    options.program = launch.py;
    options.args = {path_utf8(launch.entry)};
    options.working_dir = launch.root;
    options.env = launch.env;
    options.output = &log;
    options.no_window = launch.no_window;
    child = platform::spawn(options);
  } catch (...) {
    log.close();
    throw;
  }

  try {
    write_pid_file(launch.pid_path, child->pid());
  } catch (const std::exception&) {
    // Without a pid file only a later stop by id is lost; the start goes on.
  }

  const std::string text = banner(launch.port, launch.log_path, platform::kLineEnd);
  platform::write_stdout(text);
  try {
    log.write(text);
  } catch (const std::exception&) {
    // The engine already runs; a log that refuses the banner changes nothing.
  }
  return std::make_unique<EngineChild>(std::move(child));
}

}  // namespace zorel

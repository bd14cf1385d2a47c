#include "launcher/engine_launch.h"

#include <system_error>

#include "launcher/fatal.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "profile/preparation.h"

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
  if (!env.contains("ZOREL_UI_PERFIL")) env.set("ZOREL_UI_PERFIL", "limpio");
  if (!env.contains("ZOREL_BIND")) env.set("ZOREL_BIND", "0.0.0.0");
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
    platform::write_file(launch.pid_path, std::to_string(child->pid()) + platform::kLineEnd);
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

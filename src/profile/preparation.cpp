#include "profile/preparation.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "profile/identity.h"
#include "profile/installer_selection.h"
#include "profile/locations.h"
#include "profile/wizard.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

void note_failure(std::vector<std::string>& failures, const fs::path& p, const std::error_code& e) {
  failures.push_back(path_utf8(p) + ": " + e.message());
}

// Merges the tree `src` into `dst`: folders are created, files copied with
// their modification time (links followed), existing files overwritten,
// extra files of `dst` kept. A failing entry does not stop the others; a
// link that leads back into a folder being copied is one such failure.
void merge_tree(const fs::path& src, const fs::path& dst, std::vector<std::string>& failures,
                std::vector<fs::path>& open_folders) {
  std::error_code e;
  const fs::path real = fs::canonical(src, e);
  if (e) return note_failure(failures, src, e);
  if (std::find(open_folders.begin(), open_folders.end(), real) != open_folders.end()) {
    failures.push_back(path_utf8(src) + ": enlace en bucle");
    return;
  }
  fs::create_directories(dst, e);
  if (e) return note_failure(failures, dst, e);
  fs::directory_iterator it(src, e);
  if (e) return note_failure(failures, src, e);
  open_folders.push_back(real);
  for (const fs::directory_iterator end; it != end; it.increment(e)) {
    if (e) {
      note_failure(failures, src, e);
      break;
    }
    const fs::path from = it->path();
    const fs::path to = dst / from.filename();
    std::error_code k;
    if (it->is_directory(k)) {
      merge_tree(from, to, failures, open_folders);
      continue;
    }
    if (k) {
      note_failure(failures, from, k);
      continue;
    }
    try {
      platform::copy_file_with_times(from, to);
    } catch (const std::system_error& err) {
      note_failure(failures, from, err.code());
    }
  }
  open_folders.pop_back();
}

void merge_tree(const fs::path& src, const fs::path& dst, std::vector<std::string>& failures) {
  std::vector<fs::path> open_folders;
  merge_tree(src, dst, failures, open_folders);
}

}  // namespace

fs::path factory_config_dir(const fs::path& root) {
  // Only one factory folder is ever consulted: app/config, else config;
  // when neither exists, the missing app/config yields no files and no
  // template.
  if (fs::is_directory(root / "app" / "config")) return root / "app" / "config";
  if (fs::is_directory(root / "config")) return root / "config";
  return root / "app" / "config";
}

fs::path ensure_user_config(const fs::path& root) {
  const fs::path cfg = user_config_dir();
  fs::create_directories(cfg);
  fs::create_directories(user_id_dir());

  const fs::path factory = factory_config_dir(root);
  // Factory files are copied once; a copy the user already has is theirs,
  // even when the factory's file is newer.
  for (const char* name : FACTORY_FILES) {
    const fs::path source = factory / name;
    const fs::path target = cfg / name;
    if (fs::is_regular_file(source) && !fs::is_regular_file(target)) {
      platform::copy_file_with_times(source, target);
    }
  }
  const fs::path template_env = factory / SETTINGS_FILE_NAME;

  // The order matters: the installer's selection writes the settings file,
  // so the wizard only asks while none exists; the identity comes last and
  // mirrors the appearance the two before it left.
  apply_installer_selection(root, cfg, template_env);
  first_run_wizard(cfg, template_env);
  ensure_installation_identity(cfg);
  return cfg;
}

void migrate_legacy_state(const fs::path& cm, const fs::path& state_dir) {
  if (fs::is_regular_file(state_dir / LEGACY_MARKER)) return;
  fs::create_directories(state_dir);
  std::vector<std::string> failures;
  if (fs::is_directory(cm / "estado_persistente"))
    merge_tree(cm / "estado_persistente", state_dir, failures);
  std::error_code ec;
  const bool voices_present = fs::exists(fs::symlink_status(state_dir / "voces_creadas", ec));
  if (fs::is_directory(cm / "voces_creadas") && !voices_present)
    merge_tree(cm / "voces_creadas", state_dir / "voces_creadas", failures);
  if (!failures.empty()) {
    // One line: the start prints it as a single warning and goes on.
    std::string message = "no se pudo copiar";
    for (std::size_t k = 0; k < failures.size(); ++k) message += (k ? "; " : " ") + failures[k];
    throw std::runtime_error(message);
  }
  // The marker goes last, so that a failed copy is tried again next time.
  platform::write_file(state_dir / LEGACY_MARKER,
                       std::string("Migrado por ZOREL Desktop.") + platform::kLineEnd);
}

}  // namespace zorel

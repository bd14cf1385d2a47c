#include "launcher/print_profile.h"

#include <nlohmann/json.hpp>

#include "autostart/logon_task.h"
#include "launcher/fatal.h"
#include "process/pid_file.h"
#include "profile/locations.h"
#include "profile/profile_choice.h"

namespace zorel {

std::string profile_report() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto a = profile_appearance(user_config_dir())) {
    out["nombre"] = a->nombre;
    out["genero"] = a->genero;
    out["tono"] = a->tono;
  }
  out["autostart"] = autostart_enabled();
  // An installer that stops the organism starts it again when it gives up.
  // (A direct look at the recorded engine, held by its handle: the system's
  // process list may list nothing at all.)
  const auto engine = recorded_engine(user_id_dir() / PID_FILE_NAME);
  out["running"] = engine && !engine->ended();
  // A name that is not UTF-8 (a hand-edited file) becomes U+FFFD, as the
  // settings reader makes of it everywhere else.
  return out.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

int print_profile_command() {
  try {
    print_line(profile_report());
    return 0;
  } catch (const std::exception& e) {
    print_error_line(std::string("No se pudo leer el perfil: ") + e.what());
    return 1;
  }
}

}  // namespace zorel

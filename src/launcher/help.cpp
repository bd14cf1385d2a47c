#include "launcher/help.h"

#include "gui/toolkit.h"
#include "launcher/fatal.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/system.h"

namespace zorel {

std::string version_text() { return std::string(APP_NAME) + " " + ZOREL_VERSION; }

std::string help_text(std::string_view command) {
  const std::string cmd(command);
  return "Uso: " + cmd + " [opción]\n"
         "\n"
         "Sin opciones, ZOREL prepara tu perfil, arranca el organismo (o encuentra el que ya está en\n"
         "marcha), abre su página en el navegador y muestra su panel de control.\n"
         "\n"
         "Opciones:\n"
         "  --background                arranque desatendido, como al entrar en la sesión: sin panel;\n"
         "                              abre el navegador cuando el organismo responde y lo deja en marcha\n"
         "  --stop                      detiene el organismo de este usuario\n"
         "  --enable-autostart          inicia ZOREL al entrar en la sesión\n"
         "  --disable-autostart         deja de iniciar ZOREL al entrar en la sesión\n"
         "  --apply-install-selection   aplica al perfil la apariencia elegida al instalar y no arranca nada\n"
         "  --print-profile             escribe en una línea JSON el nombre, el género y el tono del perfil,\n"
         "                              si el inicio con la sesión está activo y si el organismo está en marcha\n"
         "  --help                      muestra esta ayuda\n"
         "  --version                   muestra la versión\n"
         "\n"
         "Códigos de salida:\n"
         "  0      todo fue bien (también al detener o reiniciar el organismo desde el panel)\n"
         "  1      ZOREL no pudo hacer lo pedido (arranque, inicio con la sesión o detención fallidos)\n"
         "  otro   el organismo terminó con ese código\n";
}

int show_help() {
  const std::string text = help_text(platform::kCommandName);
  if (platform::stdout_available()) {
    platform::write_stdout(platform::with_line_ends(text));
    return 0;
  }
  // Started without any output (from an icon on Windows): the same text in
  // a box, or nothing when no box can be shown either.
  try {
    if (gui::Toolkit* tk = gui::toolkit()) tk->message_box(gui::BoxKind::information, APP_NAME, text, nullptr);
  } catch (const std::exception&) {
    // There is nowhere left to say it.
  }
  return 0;
}

int show_version() {
  print_line(version_text());
  return 0;
}

}  // namespace zorel

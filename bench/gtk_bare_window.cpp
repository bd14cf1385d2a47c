// The least the status window can cost: a bare GTK window of the panel's
// size and title with the panel's row of four buttons and a 500 ms timer
// that does nothing. bench/panel_idle_bench.py runs it beside the idle panel,
// bench/first_paint_bench.py beside the panel's first appearance.
#include <gtk/gtk.h>

#include <initializer_list>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "ZOREL Desktop");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 210);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_valign(row, GTK_ALIGN_END);
  for (const char* label : {"Preparando navegador…", "Manual", "Reiniciar", "Detener ZOREL"})
    gtk_box_pack_start(GTK_BOX(row), gtk_button_new_with_label(label), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), row);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add(500, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

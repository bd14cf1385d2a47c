// The least an idle status window can cost: a bare GTK window of the
// panel's size with a 500 ms timer that does nothing. bench/panel_idle_bench.py
// runs it beside the real panel.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "ZOREL Desktop");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 210);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add(500, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

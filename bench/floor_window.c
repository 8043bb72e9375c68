/* The floor for the startup benchmark: an empty WebKitGTK window of the app's size that loads
 * a static page of the same size as the app's assets from memory, and does nothing else. The
 * page shows a block of the app's accent yellow, which the benchmark watches for.
 *
 * Its web view has the app's settings (hardware acceleration never), so the two compare like
 * with like; with --default-policy it keeps WebKit's default policy instead. Built with
 * SAYDECK_STARTUP_MARKS it writes the app's marks (app/include/saydeck/startup_marks.hpp) on
 * the same steps, for bench/startup_phases. */

#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#ifdef SAYDECK_STARTUP_MARKS
#include <stdio.h>
#include <time.h>

static void mark(const char* what) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "mark %.3f %s\n", (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6, what);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  static const char* const names[] = {"load started", "load redirected", "load committed",
                                      "load finished"};
  mark(names[event]);
}
#else
static void mark(const char* what) {
  (void)what;
}
#endif

static void on_destroy(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  mark("main");
  const gboolean default_policy = argc > 1 && strcmp(argv[1], "--default-policy") == 0;
  if (!gtk_init_check(NULL, NULL)) {
    return 1;
  }
  mark("gtk ready");
  static const char head[] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
      "<body style=\"margin:0;background:#111\"><div style=\"margin:20px;width:200px;height:40px;"
      "background:#f5d000\"></div><!--";
  static const char tail[] = "--></body></html>";
  const size_t size = FLOOR_PAGE_BYTES;
  GString* page = g_string_new(head);
  while (page->len + sizeof(tail) - 1 < size) {
    g_string_append_c(page, 'x');
  }
  g_string_append(page, tail);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new();
  if (!default_policy) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifdef SAYDECK_STARTUP_MARKS
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
#endif
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page->str, "about:blank");
  gtk_widget_show_all(window);
  mark("window shown");
  gtk_main();
  g_string_free(page, TRUE);
  return 0;
}

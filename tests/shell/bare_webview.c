/* Reference for the window timing: the plainest WebKitGTK program that shows
   the same pages (the folder BARE_PAGES) from an app scheme, its window shown
   at once. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

/* Answers one request for the app scheme from the file of the same path below the folder. The host
   part of the address plays no role. */
static void serve(WebKitURISchemeRequest *request, gpointer folder) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  /* strcmp gives 0 only for the bare "/", which is sent to the index page; other paths are used as
     they are. */
  char *file = g_build_filename(folder, strcmp(path, "/") ? path : "/index.html", NULL);
  GFile *f = g_file_new_for_path(file);
  GFileInputStream *stream = g_file_read(f, NULL, NULL);
  if (stream) {
    /* -1 says the length is unknown, so WebKit reads to the end of the stream. Files that end in
       neither .js nor .css go out as text/html. */
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1,
                                     g_str_has_suffix(file, ".js") ? "text/javascript"
                                     : g_str_has_suffix(file, ".css") ? "text/css" : "text/html");
    g_object_unref(stream);
  } else {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_object_unref(f);
  g_free(file);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  /* The scheme has to be registered before the view loads its first address, or WebKit would not
     know who answers it. The folder is read from the environment once, here, and handed to each
     call of serve. */
  webkit_web_context_register_uri_scheme(context, "app", serve, (gpointer)g_getenv("BARE_PAGES"), NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "app");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Hearthlode");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
  GtkWidget *view = webkit_web_view_new();
  /* Paints as the launcher does on this machine (its own choice, no WebKit variable): without compositing
     there are no view transitions either. */
  if (g_getenv("BARE_NO_COMPOSITING")) {
    WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    /* View transitions are switched off by looking the feature up by its identifier. If this
       WebKit lists none by that name, the loop changes nothing. The list belongs to the caller,
       hence the unref after it. */
    WebKitFeatureList *features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature *feature = webkit_feature_list_get(features, i);
      if (!g_strcmp0(webkit_feature_get_identifier(feature), "ViewTransitions"))
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  /* Closing the window ends gtk_main, which lets the program return. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

/*
 * Keeps the window mapped but out of sight until it is asked for. The constructor works out a
 * centred home position and then parks the window off screen; reveal() later hands it to the
 * window manager at that home, once. Separately, fit_to_monitor() chooses a window size and a new
 * home, and fit_zoom() matches the page zoom to the view's size. The calls from show() to close()
 * pass their work to the main thread, while run() and the fitting methods touch GTK directly and
 * must be called there.
 */
#include "shell/window.h"

#include <cmath>

#include "main/window_fit.h"
#include "shell/main_thread.h"

namespace launcher::shell {
namespace {

constexpr int kOffScreen = -20000;

// Gives a reference the caller must drop, or null if the image cannot be decoded. The stream reads
// the caller's bytes in place, which is enough because decoding ends before the return.
GdkPixbuf* load_icon(std::string_view png) {
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

// Undoes a maximise after the fact, for window managers that do it in spite of the functions set
// in the constructor.
gboolean refuse_maximise(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(GTK_WINDOW(widget));
  return FALSE;
}

}  // namespace

GtkMainWindow::GtkMainWindow(WebKitWebView* view, std::string_view icon_png)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(view) {
  // GTK owns top-level windows itself. This extra reference keeps window_ a valid object after it
  // is destroyed, until the destructor drops it.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, "Hearthlode");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_default_size(window_, static_cast<int>(WindowFit::design_width),
                              static_cast<int>(WindowFit::design_height));
  // Both limits have the same 14:9 shape, and they bound gtk_window_resize as well as resizing by
  // hand.
  GdkGeometry limits{};
  limits.min_width = 672;
  limits.min_height = 432;
  limits.max_width = 1680;
  limits.max_height = 1080;
  gtk_window_set_geometry_hints(window_, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  if (GdkPixbuf* icon = load_icon(icon_png)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "window-state-event", G_CALLBACK(refuse_maximise), nullptr);
  // A request for attention lasts until the player comes to the window.
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  // Creates the GdkWindow without mapping it, since the calls below need one and override-redirect
  // has to be set before the first mapping.
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Every function but maximise; window managers grey out the button.
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
  place_centred(monitor());

  // A window manager could pull an off-screen window back into view; with this set it leaves the
  // window alone.
  gdk_window_set_override_redirect(gdk, TRUE);
  gtk_window_move(window_, kOffScreen, kOffScreen);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

GtkMainWindow::~GtkMainWindow() { g_object_unref(window_); }

// Until the reveal the window's own position says nothing about where it will appear, so the
// primary monitor is taken, or the first if none is primary. Null means there is no monitor, and
// callers then do nothing.
GdkMonitor* GtkMainWindow::monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (revealed_ && gdk)
    if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk)) return m;
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// Only records the position. In a work area of 1920 by 1040 at 0,0, a window of 1200 by 800 gets
// 360,120.
void GtkMainWindow::place_centred(GdkMonitor* monitor) {
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  home_x_ = area.x + (area.width - width) / 2;
  home_y_ = area.y + (area.height - height) / 2;
}

void GtkMainWindow::reveal(bool take_focus) {
  if (revealed_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  // The window manager takes over only windows mapped without override-redirect.
  gtk_widget_hide(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), FALSE);
  gtk_window_move(window_, home_x_, home_y_);
  // From here monitor() goes by the window's real position and fit_to_monitor() moves the window
  // itself.
  revealed_ = true;
  if (take_focus) {
    gtk_window_present(window_);
    return;
  }
  // Mapped with a user time of zero, which tells the window manager not to
  // give it the focus.
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_widget_show(widget);
  // The refusal is for this one mapping; later ones may take the focus again.
  gtk_window_set_focus_on_map(window_, TRUE);
}

void GtkMainWindow::run(webui::WindowOp op) {
  switch (op) {
    case webui::WindowOp::show:
      // Takes the focus, unlike show(), which reveals the window without it.
      reveal(true);
      break;
    case webui::WindowOp::minimize:
      gtk_window_iconify(window_);
      break;
    case webui::WindowOp::close:
      gtk_window_close(window_);
      break;
    case webui::WindowOp::start_dragging: {
      if (!revealed_) break;
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
      int x = 0, y = 0;
      // The operation carries no pointer position, so the current one is read here; the 1 below is
      // the left mouse button.
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case webui::WindowOp::prefer_dark:
    case webui::WindowOp::prefer_light:
      // The pages draw their own controls; a select's list is the toolkit's.
      g_object_set(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-application-prefer-dark-theme",
                   op == webui::WindowOp::prefer_dark, nullptr);
      break;
  }
}

void GtkMainWindow::fit_to_monitor() {
  GdkMonitor* m = monitor();
  if (!m) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);  // logical pixels in GTK 3
  const int scale = gdk_monitor_get_scale_factor(m);
  // The fitting takes physical pixels: a work area of 1280 by 700 at scale 2 goes in as 2560 by
  // 1400. The size that comes back is used in GTK's logical pixels.
  if (auto size = fitted_window_size(area.width * scale, area.height * scale, scale)) {
    gtk_window_resize(window_, static_cast<int>(std::lround(size->width)), static_cast<int>(std::lround(size->height)));
    // Worked out from the fitted size rather than by place_centred(), because the window may still
    // report its old size right after the resize.
    home_x_ = area.x + (area.width - static_cast<int>(std::lround(size->width))) / 2;
    home_y_ = area.y + (area.height - static_cast<int>(std::lround(size->height))) / 2;
    // Moving earlier would bring the parked window into view; reveal() uses the new home instead.
    if (revealed_) gtk_window_move(window_, home_x_, home_y_);
  }
  fit_zoom();
}

void GtkMainWindow::fit_zoom() {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  GtkAllocation box;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &box);
  // Before the first allocation the window's requested size stands in.
  if (box.width <= 1 && box.height <= 1) gtk_window_get_size(window_, &box.width, &box.height);
  if (auto zoom = fitted_zoom(box.width * scale, box.height * scale, scale))
    webkit_web_view_set_zoom_level(view_, *zoom);
}

void GtkMainWindow::watch_size() {
  auto refit = +[](GtkWidget*, gpointer, gpointer self) { static_cast<GtkMainWindow*>(self)->fit_zoom(); };
  // Connected after the default handler so that fit_zoom() reads the new allocation. Both signals
  // pass three pointers, so one function serves them, and both hold a bare pointer to this object.
  g_signal_connect_after(view_, "size-allocate", G_CALLBACK(refit), this);
  g_signal_connect(view_, "notify::scale-factor", G_CALLBACK(refit), this);
}

// Callable from any thread, like the methods below. The job keeps only a bare pointer, so this
// object must still exist when it runs.
void GtkMainWindow::show() {
  on_main_thread([this] { reveal(false); });
}
void GtkMainWindow::unminimize() {
  on_main_thread([this] { gtk_window_deiconify(window_); });
}
void GtkMainWindow::minimize() {
  on_main_thread([this] { gtk_window_iconify(window_); });
}
void GtkMainWindow::set_focus() {
  on_main_thread([this] { gtk_window_present(window_); });
}
void GtkMainWindow::request_attention() {
  on_main_thread([this] { gtk_window_set_urgency_hint(window_, TRUE); });
}
void GtkMainWindow::close() {
  on_main_thread([this] { gtk_window_close(window_); });
}

}  // namespace launcher::shell

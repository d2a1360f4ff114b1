// The window "main": undecorated, 1120 x 720 within 672 x 432 .. 1680 x 1080,
// resizable but not maximisable, holding the web view.
//
// It starts "hidden" yet mapped: an unmapped web view draws no animation
// frames, and the pages show the window only after two of them. So until
// show() it sits off-screen as an override-redirect window (no window manager
// places it, no taskbar lists it), and show() hands it to the window manager
// at its proper place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string_view>

#include "core/main_window.h"
#include "webui/bridge_envelope.h"

namespace launcher::shell {

class GtkMainWindow final : public MainWindow {
 public:
  GtkMainWindow(WebKitWebView* view, std::string_view icon_png);
  ~GtkMainWindow() override;

  GtkWindow* gtk() const { return window_; }

  // MainWindow: callable from any thread. show() leaves the keyboard focus
  // where it is; set_focus() takes it.
  void show() override;
  void unminimize() override;
  void minimize() override;
  void set_focus() override;
  void close() override;
  void request_attention() override;
  bool is_visible() const override { return revealed_.load(); }

  // Main thread only. The pages' own show also takes the focus.
  void reveal(bool take_focus);
  void run(webui::WindowOp op);
  // Shrinks and centres the window when 94 % of the monitor's work area
  // cannot hold the design size.
  void fit_to_monitor();
  void fit_zoom();
  // Keeps the zoom fitted on every resize and scale change from now on.
  void watch_size();

 private:
  GdkMonitor* monitor() const;
  void place_centred(GdkMonitor* monitor);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::atomic<bool> revealed_{false};
  int home_x_ = 0, home_y_ = 0;  // where show() puts the window
};

}  // namespace launcher::shell

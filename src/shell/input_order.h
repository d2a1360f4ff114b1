// Keeps the player's input to the pages in the order it was made.
//
// WebKitGTK hands the page one key at a time, each once the page has taken
// the one before, while pointer events travel on a queue of their own. A
// click made right after typing therefore reaches the page ahead of keys
// still waiting their turn, and the further the page (or this process's main
// loop) falls behind the keyboard, the more keys it overtakes: a form
// clicked at once reads only part of what was typed.
//
// So once keys have gone to the page, the next pointer press waits: a marker
// key goes to the web view behind those keys, and every event for the view
// (pointer and keys alike) is held in arrival order until the page's bridge
// reports that the marker has landed, which it does only after every key
// before it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>

namespace launcher::shell {

// A page that never reports the marker (gone, or hung) keeps the player's
// input no longer than this.
inline constexpr std::chrono::milliseconds kLongestInputHold{10000};

class InputOrder {
 public:
  // Watches the input GDK reads for the view's window from now on; lives as
  // long as the view.
  explicit InputOrder(WebKitWebView* view);
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

 private:
  // Every event GDK reads passes here before GTK dispatches it. Keys WebKit
  // hands back to GTK because the page left them unhandled do not: the page
  // has had them.
  static void on_event(GdkEvent* event, gpointer self);
  // True when the event is held back; false lets GTK dispatch it now.
  bool take(const GdkEvent& event);
  void send_marker();
  void marker_landed(std::uint64_t marker);

  WebKitWebView* view_;
  std::deque<GdkEvent*> held_;  // copies, in arrival order
  bool keys_owed_ = false;      // keys went to the view after the last marker
  bool waiting_ = false;        // a marker is on its way
  std::uint64_t marker_ = 0;    // the marker waited for
  guint hold_limit_ = 0;
};

}  // namespace launcher::shell

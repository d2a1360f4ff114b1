#include "shell/input_order.h"

#include <memory>
#include <utility>

#include "core/log_line.h"

namespace launcher::shell {
namespace {

// Resolves once the marker key has reached the page (see bridge.js); a page
// without the bridge answers at once.
constexpr const char* kAwaitMarker =
    "return window.__hearthlodeKeysLanded ? window.__hearthlodeKeysLanded() : null;";

bool is_key(GdkEventType type) { return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE; }

bool is_press(GdkEventType type) {
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS;
}

// What WebKit passes on to the page through its pointer queue.
bool is_pointer(GdkEventType type) {
  return is_press(type) || type == GDK_BUTTON_RELEASE || type == GDK_MOTION_NOTIFY || type == GDK_SCROLL;
}

struct MarkerCall {
  InputOrder* order;
  std::uint64_t marker;
};

}  // namespace

InputOrder::InputOrder(WebKitWebView* view) : view_(view) { gdk_event_handler_set(on_event, this, nullptr); }

void InputOrder::on_event(GdkEvent* event, gpointer self) {
  if (!static_cast<InputOrder*>(self)->take(*event)) gtk_main_do_event(event);
}

bool InputOrder::take(const GdkEvent& event) {
  const GdkEventType type = event.type;
  if (!is_key(type) && !is_pointer(type)) return false;
  // Only the launcher's window: a select's list or a file dialog is a window
  // of its own, outside the page's queues.
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
  if (!event.any.window || !window || gdk_window_get_toplevel(event.any.window) != window) return false;
  if (waiting_) {
    held_.push_back(gdk_event_copy(&event));
    return true;
  }
  if (is_key(type)) {
    keys_owed_ = true;
    return false;
  }
  if (is_press(type) && keys_owed_) {
    held_.push_back(gdk_event_copy(&event));
    send_marker();
    return true;
  }
  return false;
}

void InputOrder::send_marker() {
  waiting_ = true;
  keys_owed_ = false;
  const std::uint64_t marker = ++marker_;
  // Asked before the marker is sent, so the page listens before it can land.
  webkit_web_view_call_async_javascript_function(
      view_, kAwaitMarker, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<MarkerCall> call(static_cast<MarkerCall*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                     &error))
          g_object_unref(value);
        g_clear_error(&error);  // a page gone or reloaded has no keys left to wait for
        call->order->marker_landed(call->marker);
      },
      new MarkerCall{this, marker});
  hold_limit_ = g_timeout_add(
      static_cast<guint>(kLongestInputHold.count()),
      [](gpointer self) -> gboolean {
        auto* order = static_cast<InputOrder*>(self);
        order->hold_limit_ = 0;
        log_line("window", "the page did not take the keys typed before a click in time; the click goes on");
        order->marker_landed(order->marker_);
        return G_SOURCE_REMOVE;
      },
      this);

  // A key that means nothing, pressed only: no text, no input method, no
  // binding acts on it, and the bridge keeps it from the pages.
  GtkWidget* widget = GTK_WIDGET(view_);
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  key->key.send_event = TRUE;
  key->key.time = GDK_CURRENT_TIME;
  key->key.keyval = GDK_KEY_VoidSymbol;
  key->key.string = g_strdup("");
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
  // Straight to the view, as keys reach it from its window.
  gtk_widget_event(widget, key);
  gdk_event_free(key);
}

void InputOrder::marker_landed(std::uint64_t marker) {
  if (!waiting_ || marker != marker_) return;  // an answer outrun by the hold's limit
  waiting_ = false;
  if (hold_limit_) g_source_remove(std::exchange(hold_limit_, 0));
  while (!held_.empty()) {
    GdkEvent* event = held_.front();
    // Keys typed after the click went out just now; a later press waits for them.
    if (is_press(event->type) && keys_owed_) {
      send_marker();
      return;
    }
    held_.pop_front();
    if (is_key(event->type)) keys_owed_ = true;
    // GDK follows the second press of a double click with a double press,
    // and WebKit drops the plain one when it sees that coming in GDK's queue;
    // held events are not in that queue, so the plain one is dropped here.
    const bool doubled = event->type == GDK_BUTTON_PRESS && !held_.empty() &&
                         (held_.front()->type == GDK_2BUTTON_PRESS || held_.front()->type == GDK_3BUTTON_PRESS);
    if (!doubled) gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace launcher::shell

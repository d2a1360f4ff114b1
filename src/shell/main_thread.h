// Runs work on the GTK main thread from any thread: every widget and web-view
// call must happen there.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace launcher::shell {

template <class Fn>
void on_main_thread(Fn&& fn) {
  using Job = std::move_only_function<void()>;
  auto* job = new Job(std::forward<Fn>(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace launcher::shell

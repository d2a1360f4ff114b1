// Runs work on the GTK main thread from any thread: every widget and web-view
// call must happen there.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <utility>

namespace launcher::shell {

template <class Fn>
void on_main_thread(Fn&& fn) {
  struct Job {
    std::move_only_function<void()> run;
    // GLib's queue hands the job over under its own lock; this pair makes
    // the hand-over visible to thread checkers, which do not look into GLib.
    std::atomic<bool> sent{false};
  };
  auto* job = new Job{std::forward<Fn>(fn)};
  job->sent.store(true, std::memory_order_release);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        (void)job->sent.load(std::memory_order_acquire);
        job->run();
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        (void)job->sent.load(std::memory_order_acquire);
        delete job;
      });
}

}  // namespace launcher::shell

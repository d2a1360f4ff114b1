// Answers second starts from the GTK main loop without ever blocking it: each
// connection to the single-instance socket is read as its bytes arrive, and
// one that stays silent is dropped after the hand-over wait.
#pragma once

#include <glib.h>

#include <functional>

#include "platform/single_instance.h"

namespace launcher::shell {

class SecondStartWatch {
 public:
  // Main thread; `on_second_start` runs there for each completed hand-over.
  SecondStartWatch(platform::SingleInstanceGuard& guard, std::function<void()> on_second_start);
  SecondStartWatch(const SecondStartWatch&) = delete;
  SecondStartWatch& operator=(const SecondStartWatch&) = delete;
  ~SecondStartWatch();

 private:
  static gboolean on_listener(gint fd, GIOCondition, gpointer self);
  platform::SingleInstanceGuard& guard_;
  std::function<void()> on_second_start_;
  guint source_ = 0;
};

}  // namespace launcher::shell

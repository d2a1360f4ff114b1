// Answers second starts from the GTK main loop without ever blocking it: each
// connection to the single-instance socket is read as its bytes arrive, and
// one that stays silent is dropped after the hand-over wait.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/single_instance.h"

namespace launcher::shell {

// What a second start hands to the running launcher: its arguments and
// working folder.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const SecondStart&) const = default;
};

// One line of JSON: {"args":[...],"cwd":"..."} and a line break.
std::string encode_second_start(const SecondStart& start);
Result<SecondStart> decode_second_start(std::string_view line);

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

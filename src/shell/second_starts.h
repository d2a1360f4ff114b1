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
#include "records/record.h"

namespace launcher::shell {

// What a second start hands to the running launcher, which brings its
// window forward and reads nothing more. Both members are there all the
// same: launchers of earlier versions send them (a second start's
// arguments and working folder) and take no hand-over without them.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const SecondStart&) const = default;
};

}  // namespace launcher::shell

template <>
inline constexpr auto launcher::records::describe<launcher::shell::SecondStart> = [] {
  using launcher::shell::SecondStart;
  return record<SecondStart>("SecondStart", required("args", &SecondStart::args), required("cwd", &SecondStart::cwd))
      .object_only();
}();

namespace launcher::shell {

// The line a second start sends: {"args":[],"cwd":""} and a line break.
// Its own arguments and folder stay with it, as nobody reads them.
std::string second_start_line();
// A hand-over line, as this or an earlier version sends it.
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

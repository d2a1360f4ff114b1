// How often the pages are brought back after their page process ends. A
// process that ends now and then (killed for memory, a crash) costs the player
// a reload; one that ends again and again would loop, so after `ends` ends
// within `within` the launcher stops reloading.
#pragma once

#include <chrono>
#include <deque>

namespace launcher::webui {

struct PageRestartLimit {
  int ends = 3;
  std::chrono::steady_clock::duration within = std::chrono::seconds(60);
};

class PageRestarts {
 public:
  explicit PageRestarts(PageRestartLimit limit = {}) : limit_(limit) {}

  // Notes one end of the page process at `now`: true when the pages may be
  // loaded again, false once this end is the limit's last within its time
  // (and for every end after that).
  bool may_reload(std::chrono::steady_clock::time_point now);

 private:
  PageRestartLimit limit_;
  std::deque<std::chrono::steady_clock::time_point> ends_;
  bool given_up_ = false;
};

}  // namespace launcher::webui

/*
 * Counts page process ends in a sliding window: by default, ends at 0, 30 and 59 seconds stop
 * reloading, while 0, 30 and 60 do not.
 */
#include "webui/page_restarts.h"

namespace launcher::webui {

bool PageRestarts::may_reload(std::chrono::steady_clock::time_point now) {
  if (given_up_) return false;
  ends_.push_back(now);
  while (now - ends_.front() >= limit_.within) ends_.pop_front();
  given_up_ = static_cast<int>(ends_.size()) >= limit_.ends;
  return !given_up_;
}

}  // namespace launcher::webui

// A failure its caller goes on past (a cache not written, a clean-up that
// did not finish, a copy of a key not kept) still leaves its sentence in the
// log: the Result dropped instead would be the only trace of the fault.
#pragma once

#include <string_view>

#include "core/log_line.h"
#include "core/result.h"

namespace launcher {

template <class T>
void log_if_failed(std::string_view topic, const Result<T>& result) {
  if (!result) log_line(topic, result.error());
}

// The one failure left out of the log: where nothing is reported whatever
// the outcome (the command that clears the Discord presence before its link
// closes), said at the call so that the drop is a choice a reader sees.
template <class T>
void leave_unreported(const Result<T>&) {}

}  // namespace launcher

// Where a body goes when nobody reads it piece by piece: the I/O thread hands
// each piece to the sink as it arrives, so no reader has to be woken for it.
// Every call runs on that thread and holds up its other transfers meanwhile,
// so a sink must be quick: a write to a local file, not a network round trip.
#pragma once

#include <string_view>

#include "core/result.h"

namespace launcher::http {

class BodySink {
 public:
  virtual ~BodySink() = default;

  // The next piece of the body; a failure stops the transfer with its text.
  virtual Result<void> write(std::string_view piece) = 0;
  // The whole body is in; its answer is the transfer's.
  virtual Result<void> finish() = 0;
  // The transfer failed or was cancelled; nothing follows.
  virtual void abandon() = 0;
};

}  // namespace launcher::http

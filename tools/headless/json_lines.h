// The harness's wire format, one JSON document a line.
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":"..."}
//        {"event":"name","payload":...}
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"
#include "core/events.h"

namespace launcher::headless {

// Writes whole lines to standard output; lines from several threads never mix.
class LineWriter {
 public:
  void write(const std::string& line);

 private:
  std::mutex mutex_;
};

// `id` is the request's id as it spelled it ("null" when it gave none).
std::string answer_line(std::string_view id, const commands::Answer& answer);
// The payload is spliced in as the sender wrote it, keeping its key order.
std::string event_line(const std::string& name, const std::string& payload);

class LineEventSink final : public EventSink {
 public:
  explicit LineEventSink(LineWriter& out) : out_(out) {}
  void emit_text(const std::string& name, std::string payload) override;

 private:
  LineWriter& out_;
};

}  // namespace launcher::headless

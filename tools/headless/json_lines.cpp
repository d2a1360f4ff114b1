#include "json_lines.h"

#include <cstdio>

namespace launcher::headless {

void LineWriter::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string answer_line(const nlohmann::json& id, const commands::Answer& answer) {
  // The value is spliced in as the command wrote it, keeping its key order.
  if (answer) return R"({"id":)" + id.dump() + R"(,"ok":true,"value":)" + *answer + "}";
  nlohmann::ordered_json line{{"id", id}, {"ok", false}, {"error", answer.error()}};
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_line(const std::string& name, const nlohmann::json& payload) {
  nlohmann::ordered_json line{{"event", name}, {"payload", payload}};
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void LineEventSink::emit(const std::string& name, const nlohmann::json& payload) {
  out_.write(event_line(name, payload));
}

}  // namespace launcher::headless

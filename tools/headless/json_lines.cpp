/*
 * Builds answer and event lines by joining ready JSON text, and writes them to standard output
 * through one shared LineWriter.
 */
#include "json_lines.h"

#include <cstdio>

namespace launcher::headless {

// Text, newline and flush share one lock; the flush lets a reader on a pipe see each answer at
// once.
void LineWriter::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The id and value go in unchecked, so both must already be valid JSON without line breaks.
std::string answer_line(std::string_view id, const commands::Answer& answer) {
  // The value is spliced in as the command wrote it, keeping its key order.
  std::string line = R"({"id":)" + std::string(id);
  if (answer) return line + R"(,"ok":true,"value":)" + *answer + "}";
  return line + R"(,"ok":false,"error":)" +
         nlohmann::json(answer.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

std::string event_line(const std::string& name, const std::string& payload) {
  return R"({"event":)" + nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         R"(,"payload":)" + payload + "}";
}

void LineEventSink::emit_text(const std::string& name, std::string payload) {
  out_.write(event_line(name, payload));
}

}  // namespace launcher::headless

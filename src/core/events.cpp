#include "core/events.h"

namespace launcher {

void EventSink::emit(const std::string& name, const nlohmann::ordered_json& payload) {
  // Text that is not UTF-8 is replaced rather than ending the program.
  emit_text(name, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace launcher

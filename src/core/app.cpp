/*
 * Builds the context that all copies of an App share and forwards events to its sink. The runtime
 * is borrowed, so it must outlive them.
 */
#include "core/app.h"

namespace launcher {

App::App(runtime::Runtime& runtime, std::shared_ptr<EventSink> events)
    : ctx_(std::make_shared<Context>()) {
  ctx_->runtime = &runtime;
  ctx_->events = std::move(events);
}

void App::emit(const std::string& name, const nlohmann::ordered_json& payload) const {
  ctx_->events->emit(name, payload);
}

void App::emit_text(const std::string& name, std::string payload) const {
  ctx_->events->emit_text(name, std::move(payload));
}

}  // namespace launcher

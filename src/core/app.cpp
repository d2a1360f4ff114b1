#include "core/app.h"

namespace launcher {

App::App(runtime::Runtime& runtime, std::shared_ptr<EventSink> events)
    : ctx_(std::make_shared<Context>()) {
  ctx_->runtime = &runtime;
  ctx_->events = std::move(events);
}

void App::emit(const std::string& name, const nlohmann::json& payload) const {
  ctx_->events->emit(name, payload);
}

}  // namespace launcher

// The application handle: cheap to copy, moved into tasks; through it code
// reaches the state objects by type, the event sink and the runtime.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "core/guarded.h"
#include "core/result.h"

namespace launcher::runtime {
class Runtime;
}

namespace launcher {

class App {
 public:
  App(runtime::Runtime& runtime, std::shared_ptr<EventSink> events);

  // Registers a state object once, at start-up.
  template <class T>
  void manage(std::shared_ptr<T> state) const {
    const bool added = ctx_->states.with(
        [&](auto& states) { return states.emplace(std::type_index(typeid(T)), std::move(state)).second; });
    if (!added) die(std::string("state registered twice: ") + typeid(T).name());
  }

  // The registered state object; ends the process when there is none.
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    die(std::string("state not registered: ") + typeid(T).name());
  }

  template <class T>
  T* try_state() const {
    return ctx_->states.with([](const auto& states) -> T* {
      auto it = states.find(std::type_index(typeid(T)));
      return it == states.end() ? nullptr : static_cast<T*>(it->second.get());
    });
  }

  // Sends an event to every page; members keep the order they were put in.
  void emit(const std::string& name, const nlohmann::ordered_json& payload) const;
  // Sends an event whose payload is already compact JSON text (a record's
  // writer, an answer's own text).
  void emit_text(const std::string& name, std::string payload) const;
  EventSink& events() const { return *ctx_->events; }
  runtime::Runtime& runtime() const { return *ctx_->runtime; }

 private:
  struct Context {
    runtime::Runtime* runtime;
    std::shared_ptr<EventSink> events;
    Guarded<std::unordered_map<std::type_index, std::shared_ptr<void>>> states;
  };
  std::shared_ptr<Context> ctx_;
};

}  // namespace launcher

// An event sink that keeps every event, so a test can look at what the pages
// were sent, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/events.h"

namespace launcher {

class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;  // the text read back, for comparing values
    std::string text;        // as sent, for comparing member order
  };
  void emit_text(const std::string& name, std::string payload) override {
    Event event{name, nlohmann::json::parse(payload, nullptr, false), std::move(payload)};
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace launcher

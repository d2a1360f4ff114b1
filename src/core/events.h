// Events from the native side to the pages: a name and a JSON payload sent to
// every page. Sending never fails from the caller's view.
//
// A payload travels as compact JSON text, so an object's members reach the
// pages in the order the sender wrote them (a record's declaration order),
// never re-sorted on the way.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is one compact JSON value, delivered as it is.
  virtual void emit_text(const std::string& name, std::string payload) = 0;
  // Members in the order they were put in.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);
};

// Keeps every event, for tests.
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

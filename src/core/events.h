// Events from the native side to the pages: a name and a JSON payload sent to
// every page. Sending never fails from the caller's view.
//
// A payload travels as compact JSON text, so an object's members reach the
// pages in the order the sender wrote them (a record's declaration order),
// never re-sorted on the way.
#pragma once

#include <string>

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

}  // namespace launcher

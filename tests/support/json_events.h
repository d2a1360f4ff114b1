// The events the strict reader's quick scan hands over for a text, and those
// nlohmann's strict SAX parser hands for the same text, each written out as
// one line (kinds, float bits and string bytes shown), so the two compare
// with ==. Shared by the scan's tests and the records fuzz target.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/json_scan.h"

namespace launcher::test {

using JsonEvents = std::vector<std::string>;

// Bytes as a C escape would show them, so a failed comparison reads.
inline std::string shown_bytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') out += c;
    else out += fmt::format("\\x{:02X}", b);
  }
  return out;
}

inline std::string float_event(double value) {
  return fmt::format("float {:016X} ({})", std::bit_cast<std::uint64_t>(value), value);
}

struct ReadEvents {
  bool accepted = false;
  JsonEvents events;
  int deepest = 0;  // the deepest nesting seen
};

namespace detail {

class EventLog {
 public:
  ReadEvents read;

  void add(std::string event) { read.events.push_back(std::move(event)); }
  void open(const char* event) {
    read.deepest = std::max(read.deepest, ++depth_);
    add(event);
  }
  void close() {
    --depth_;
    add("end");
  }

 private:
  int depth_ = 0;
};

// Takes the scan's events as the reader's engine does: strings and keys
// moved from.
struct ScanRecorder : EventLog {
  using Token = records::detail::Token;
  bool value(Token& t) {
    switch (t.kind) {
      case Token::Kind::Null: add("null"); break;
      case Token::Kind::Bool: add(t.boolean ? "true" : "false"); break;
      case Token::Kind::Int: add(fmt::format("int {}", t.integer)); break;
      case Token::Kind::Uint: add(fmt::format("uint {}", t.unsigned_integer)); break;
      case Token::Kind::Float: add(float_event(t.floating)); break;
      case Token::Kind::String: add("string " + shown_bytes(std::string(std::move(*t.string)))); break;
      case Token::Kind::Object: open("object"); break;
      case Token::Kind::Array: open("array"); break;
    }
    return true;
  }
  bool key(std::string& k) {
    add("key " + shown_bytes(std::string(std::move(k))));
    return true;
  }
  bool end() {
    close();
    return true;
  }
};

struct NlohmannRecorder : EventLog {
  using json = nlohmann::json;
  bool null() { return done("null"); }
  bool boolean(bool v) { return done(v ? "true" : "false"); }
  bool number_integer(json::number_integer_t v) { return done(fmt::format("int {}", v)); }
  bool number_unsigned(json::number_unsigned_t v) { return done(fmt::format("uint {}", v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return done(float_event(v)); }
  bool string(json::string_t& v) { return done("string " + shown_bytes(v)); }
  bool binary(json::binary_t&) { return done("binary"); }
  bool start_object(std::size_t) { return opened("object"); }
  bool key(json::string_t& k) { return done("key " + shown_bytes(k)); }
  bool end_object() { return closed(); }
  bool start_array(std::size_t) { return opened("array"); }
  bool end_array() { return closed(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool done(std::string e) {
    add(std::move(e));
    return true;
  }
  bool opened(const char* e) {
    open(e);
    return true;
  }
  bool closed() {
    close();
    return true;
  }
};

}  // namespace detail

// What the quick scan vouches for, and the events it handed over.
inline ReadEvents scan_events(std::string_view text) {
  detail::ScanRecorder recorder;
  records::detail::JsonScan scan(text);
  recorder.read.accepted = scan.run(recorder);
  return std::move(recorder.read);
}

// What nlohmann's strict parser (no comments) accepts, and its events.
inline ReadEvents nlohmann_events(std::string_view text) {
  detail::NlohmannRecorder recorder;
  try {
    recorder.read.accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &recorder,
                                                        nlohmann::json::input_format_t::json, /*strict=*/true,
                                                        /*ignore_comments=*/false);
  } catch (const std::exception&) {
    recorder.read.accepted = false;
  }
  return std::move(recorder.read);
}

}  // namespace launcher::test

#include <cmath>
#include <cstddef>
#include <deque>
#include <iterator>

#include <fmt/format.h>

#include "records/record.h"
#include "records/json_scan.h"

namespace launcher::records::detail {
namespace {

// Whether text is read by the quick scan first (json_scan.h). false reads
// every document with nlohmann's parser alone, with the same results: the
// way to measure what the scan saves.
constexpr bool kQuickScan = true;

// Feeds events into a stack of frames, one per value being read.
class Engine {
 public:
  Engine(const Ops* ops, void* target) : root_ops_(ops), root_target_(target) {}

  bool value(Token& token) {
    // Bytes alone don't bound what a document costs: a list of empty strings
    // is two bytes an entry in the file and a hundred in memory.
    if (++values_ > kMaxValues) {
      error = fmt::format("more than {} values", kMaxValues);
      return false;
    }
    if (stack_.empty()) {
      stack_.emplace_back();
      stack_.back().ops = root_ops_;
      stack_.back().target = root_target_;
    } else {
      Frame& parent = stack_.back();
      if (++parent.entries > parent.max_entries) {
        error = fmt::format(fmt::runtime(parent.too_many), parent.max_entries);
        placed_ = false;
        return false;
      }
      stack_.emplace_back();  // a deque keeps `parent` where it is
      parent.ops->child(parent, stack_.back());
    }
    Frame& frame = stack_.back();
    switch (frame.ops->begin(frame, token, error)) {
      case Step::Error:
        return false;
      case Step::Open:
        if (++depth_ > kMaxDepth) {
          error = "recursion limit exceeded";
          return false;
        }
        return true;
      case Step::Done:
        return complete_top();
    }
    return false;
  }

  bool key(std::string& key) {
    Frame& frame = stack_.back();
    return frame.ops->key(frame, key, error);
  }

  bool end() {
    Frame& frame = stack_.back();
    --depth_;
    if (!frame.ops->end(frame, error)) return false;
    return complete_top();
  }

  bool complete() const { return complete_; }
  // False for an error that is the document's own sentence, given whole.
  bool placed() const { return placed_; }
  void fail(std::string message) {
    error = std::move(message);
    placed_ = true;
  }

  std::string error;

 private:
  bool complete_top() {
    Frame& frame = stack_.back();
    if (frame.ops->finish && !frame.ops->finish(frame, error)) return false;
    stack_.pop_back();
    complete_ = stack_.empty();
    return true;
  }

  const Ops* root_ops_;
  void* root_target_;
  std::deque<Frame> stack_;
  int depth_ = 0;
  std::size_t values_ = 0;
  bool complete_ = false;
  bool placed_ = true;
};

// The parser advances this iterator over the text; its furthest position
// tells where an error was found.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** furthest = nullptr;

  reference operator*() const { return *at; }
  TrackingIterator& operator++() {
    ++at;
    *furthest = at;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at == other.at; }
};

// nlohmann's own description without its "[json.exception...] parse error
// at line 1, column 2: " prefix and its echo of the bytes last read; the
// position is added in our wording.
std::string syntax_description(const std::string& what) {
  std::string_view text = what;
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  if (text.starts_with("parse error")) {
    auto colon = text.find(": ");
    if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
  }
  // The bytes last read may not be UTF-8, and the message may end up in JSON.
  if (auto last = text.find("; last read: "); last != std::string_view::npos) text = text.substr(0, last);
  return std::string(text);
}

class Sax {
 public:
  using json = nlohmann::json;
  explicit Sax(Engine& engine) : engine_(engine) {}

  bool null() { return scalar({Token::Kind::Null}); }
  bool boolean(bool value) {
    Token t{Token::Kind::Bool};
    t.boolean = value;
    return engine_.value(t);
  }
  bool number_integer(json::number_integer_t value) {
    Token t{Token::Kind::Int};
    t.integer = value;
    return engine_.value(t);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Token t{Token::Kind::Uint};
    t.unsigned_integer = value;
    return engine_.value(t);
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    Token t{Token::Kind::Float};
    t.floating = value;
    return engine_.value(t);
  }
  bool string(json::string_t& value) {
    Token t{Token::Kind::String};
    t.string = &value;
    return engine_.value(t);
  }
  bool binary(json::binary_t&) {
    engine_.fail("invalid type: byte array");
    return false;
  }
  bool start_object(std::size_t) { return scalar({Token::Kind::Object}); }
  bool key(json::string_t& key) { return engine_.key(key); }
  bool end_object() { return engine_.end(); }
  bool start_array(std::size_t) { return scalar({Token::Kind::Array}); }
  bool end_array() { return engine_.end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    engine_.fail(engine_.complete() ? "trailing characters" : syntax_description(ex.what()));
    return false;
  }

 private:
  bool scalar(Token t) { return engine_.value(t); }
  Engine& engine_;
};

std::string with_position(std::string message, std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, offset - line_start);
}

// Every entry of an object is replayed, a key the value holds twice included.
template <class Json>
bool replay(Engine& engine, const Json& value) {
  using V = nlohmann::json::value_t;
  Token t;
  switch (value.type()) {
    case V::null:
      t.kind = Token::Kind::Null;
      return engine.value(t);
    case V::boolean:
      t.kind = Token::Kind::Bool;
      t.boolean = value.template get<bool>();
      return engine.value(t);
    case V::number_integer:
      t.kind = Token::Kind::Int;
      t.integer = value.template get<std::int64_t>();
      return engine.value(t);
    case V::number_unsigned:
      t.kind = Token::Kind::Uint;
      t.unsigned_integer = value.template get<std::uint64_t>();
      return engine.value(t);
    case V::number_float:
      t.kind = Token::Kind::Float;
      t.floating = value.template get<double>();
      return engine.value(t);
    case V::string: {
      std::string copy = value.template get_ref<const std::string&>();
      t.kind = Token::Kind::String;
      t.string = &copy;
      return engine.value(t);
    }
    case V::object: {
      t.kind = Token::Kind::Object;
      if (!engine.value(t)) return false;
      for (auto it = value.begin(); it != value.end(); ++it) {
        std::string key = it.key();
        if (!engine.key(key) || !replay(engine, it.value())) return false;
      }
      return engine.end();
    }
    case V::array: {
      t.kind = Token::Kind::Array;
      if (!engine.value(t)) return false;
      for (const auto& element : value)
        if (!replay(engine, element)) return false;
      return engine.end();
    }
    case V::binary:
    case V::discarded:
      break;
  }
  engine.fail("invalid type: byte array");
  return false;
}

std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_token(const Token& token) {
  switch (token.kind) {
    case Token::Kind::Null: return "null";
    case Token::Kind::Bool: return fmt::format("boolean `{}`", token.boolean);
    case Token::Kind::Int: return fmt::format("integer `{}`", token.integer);
    case Token::Kind::Uint: return fmt::format("integer `{}`", token.unsigned_integer);
    case Token::Kind::Float: return fmt::format("floating point `{}`", float_text(token.floating));
    case Token::Kind::String:
      return "string " + nlohmann::json(*token.string).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Token::Kind::Object: return "map";
    case Token::Kind::Array: return "sequence";
  }
  return "value";
}

Step type_error(const Token& token, const std::string& expecting, std::string& error) {
  error = fmt::format("invalid type: {}, expected {}", describe_token(token), expecting);
  return Step::Error;
}

Step value_error(const Token& token, const std::string& expecting, std::string& error) {
  error = fmt::format("invalid value: {}, expected {}", describe_token(token), expecting);
  return Step::Error;
}

std::string json_expecting() { return "any valid JSON value"; }

// A value of either JSON kind (plain, or keeping its keys' order and repeats).
template <class Json>
Step begin_json_value(Frame& f, Token& t) {
  auto& j = *static_cast<Json*>(f.target);
  switch (t.kind) {
    case Token::Kind::Null: j = nullptr; return Step::Done;
    case Token::Kind::Bool: j = t.boolean; return Step::Done;
    case Token::Kind::Int: j = t.integer; return Step::Done;
    case Token::Kind::Uint: j = t.unsigned_integer; return Step::Done;
    case Token::Kind::Float: j = t.floating; return Step::Done;
    case Token::Kind::String: j = std::move(*t.string); return Step::Done;
    case Token::Kind::Object:
      j = Json::object();
      f.array = false;
      return Step::Open;
    case Token::Kind::Array:
      j = Json::array();
      f.array = true;
      return Step::Open;
  }
  return Step::Error;
}

Step json_begin(Frame& f, Token& t, std::string&) { return begin_json_value<nlohmann::json>(f, t); }

bool json_key(Frame& f, std::string& key, std::string&) {
  f.key = std::move(key);
  return true;
}

void json_child(Frame& parent, Frame& child) {
  auto& j = *static_cast<nlohmann::json*>(parent.target);
  child.ops = &json_ops;
  if (parent.array) {
    j.push_back(nullptr);
    child.target = &j.back();
  } else {
    child.target = &j[parent.key];  // a repeated key: the later value replaces it
  }
}

Step gather_begin(Frame& f, Token& t, std::string&) { return begin_json_value<nlohmann::ordered_json>(f, t); }

void gather_child(Frame& parent, Frame& child) {
  auto& j = *static_cast<nlohmann::ordered_json*>(parent.target);
  child.ops = &gather_ops;
  if (parent.array) {
    j.push_back(nullptr);
    child.target = &j.back();
    return;
  }
  // Appended to the entries as they stand: the map's own insert would find
  // a repeated key and overwrite its first value.
  auto& entries = static_cast<nlohmann::ordered_json::object_t::Container&>(
      *j.get_ptr<nlohmann::ordered_json::object_t*>());
  entries.emplace_back(parent.key, nullptr);
  child.target = &entries.back().second;
}

Step skip_begin(Frame&, Token& t, std::string&) {
  return t.kind == Token::Kind::Object || t.kind == Token::Kind::Array ? Step::Open : Step::Done;
}

void skip_child(Frame&, Frame& child) { child.ops = &skip_ops; }

Result<void> read_text(std::string_view text, const Ops* ops, void* target) {
  Engine engine(ops, target);
  // The parser would skip a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail(with_position("expected value", text, 1));
  if (kQuickScan) {
    JsonScan scan(text);
    if (scan.run(engine) && engine.complete()) return {};
    // A bound's refusal stands: both readers hand the same events up to it.
    if (!engine.placed()) return fail(std::move(engine.error));
  }
  // Something the quick scan won't vouch for, a fault most likely: read
  // again by nlohmann's parser, whose verdict and wording stand.
  engine = Engine(ops, target);
  const char* furthest = text.data();
  TrackingIterator first{text.data(), &furthest};
  TrackingIterator last{text.data() + text.size(), &furthest};
  Sax sax(engine);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &sax);
  } catch (const std::exception& ex) {
    engine.fail(syntax_description(ex.what()));
  }
  if (ok && engine.complete()) return {};
  if (!engine.placed()) return fail(std::move(engine.error));
  if (engine.error.empty()) engine.fail("EOF while parsing a value");
  return fail(with_position(std::move(engine.error), text, static_cast<std::size_t>(furthest - text.data())));
}

Result<void> read_value(const nlohmann::json& value, const Ops* ops, void* target) {
  Engine engine(ops, target);
  if (replay(engine, value) && engine.complete()) return {};
  return fail(std::move(engine.error));
}

Result<void> read_value(const nlohmann::ordered_json& value, const Ops* ops, void* target) {
  Engine engine(ops, target);
  if (replay(engine, value) && engine.complete()) return {};
  return fail(std::move(engine.error));
}

}  // namespace launcher::records::detail

namespace launcher::records {

Result<nlohmann::json> parse_value(std::string_view text) {
  nlohmann::json out;
  TRY(detail::read_text(text, &detail::json_ops, &out));
  return out;
}

}  // namespace launcher::records

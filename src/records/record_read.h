// The strict reader's machinery; include records/record.h instead.
//
// One engine reads every document. It takes JSON events and decodes them
// straight into the destination through a stack of frames, one per value
// being read. The events come, for text, from the quick scan (json_scan.h,
// the engine's own: kQuickScan in record_read.cpp turns it off) or from
// nlohmann's SAX parser when the scan won't vouch for the text; for a JSON
// value, from a replay of it. The engine bounds what any document may cost
// (kMaxDepth, kMaxValues) and what a bounded member may hold (at_most),
// whichever way its events came. Each type contributes a small table of
// functions (Ops); the engine never builds a JSON value for the text path
// except where a member is itself a JSON value or has a converter.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/result.h"

namespace launcher::records::detail {

// One JSON event that starts a value, a scalar or an opening bracket, as
// the quick scan, nlohmann's SAX parser and a replay all hand it over.
struct Token {
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Object, Array };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string* string = nullptr;  // the reader may move from it
};

enum class Step : std::uint8_t { Error, Done, Open };

struct Ops;

// The state of one value being read.
struct Frame {
  const Ops* ops = nullptr;
  void* target = nullptr;
  void* outer = nullptr;     // converter: the real destination while target is scratch
  std::uint32_t index = 0;   // record: member of the current key / next array element
  bool array = false;        // opened with '['
  std::uint64_t seen = 0;    // record: members given so far (object form)
  std::string key;           // map, JSON object or catch-all: the current key
  nlohmann::ordered_json scratch;  // converter: the value handed to read(), repeated keys kept
  // A bounded member's entries: read so far, allowed, and the refusal past
  // the bound (see Member::at_most).
  std::size_t entries = 0;
  std::size_t max_entries = kAnyEntries;
  std::string_view too_many;
};

struct Ops {
  // What a type error says was expected ("u32", "a string", "struct Link").
  std::string (*expecting)();
  // The first event of the value: Done when it was a scalar, Open for a container.
  Step (*begin)(Frame&, Token&, std::string& error);
  // Containers only.
  bool (*key)(Frame&, std::string& key, std::string& error);
  void (*child)(Frame& parent, Frame& child);
  bool (*end)(Frame&, std::string& error);
  // After the value is complete; may be null.
  bool (*finish)(Frame&, std::string& error);
};

// Type errors in the common wording.
std::string describe_token(const Token& token);
Step type_error(const Token& token, const std::string& expecting, std::string& error);
Step value_error(const Token& token, const std::string& expecting, std::string& error);

// Drivers: the text path (the quick scan, read again by nlohmann's SAX parser
// when the scan gives up, unless a bound refused it) and the value path
// (replay). Both apply every limit.
Result<void> read_text(std::string_view text, const Ops* ops, void* target);
Result<void> read_value(const nlohmann::json& value, const Ops* ops, void* target);
Result<void> read_value(const nlohmann::ordered_json& value, const Ops* ops, void* target);

inline bool no_key(Frame&, std::string&, std::string&) { return true; }
inline void no_child(Frame&, Frame&) {}
inline bool no_end(Frame&, std::string&) { return true; }

// Any JSON value, built as it comes (a repeated key keeps its last value).
std::string json_expecting();
Step json_begin(Frame&, Token&, std::string& error);
bool json_key(Frame&, std::string& key, std::string& error);
void json_child(Frame& parent, Frame& child);
inline constexpr Ops json_ops = {&json_expecting, &json_begin, &json_key, &json_child, &no_end, nullptr};

// A converter's value, built as it comes; a repeated key is kept twice.
Step gather_begin(Frame&, Token&, std::string& error);
void gather_child(Frame& parent, Frame& child);
inline constexpr Ops gather_ops = {&json_expecting, &gather_begin, &json_key, &gather_child, &no_end, nullptr};

// A value nobody asked for: read and dropped.
Step skip_begin(Frame&, Token&, std::string& error);
void skip_child(Frame& parent, Frame& child);
inline constexpr Ops skip_ops = {&json_expecting, &skip_begin, &no_key, &skip_child, &no_end, nullptr};

template <class T>
const Ops* ops_of();

// ---------------------------------------------------------------- scalars

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class I>
std::string integer_name() {
  return fmt::format("{}{}", std::is_signed_v<I> ? 'i' : 'u', sizeof(I) * 8);
}

template <class T>
struct ScalarOps;

template <>
struct ScalarOps<bool> {
  static std::string expecting() { return "a boolean"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    if (t.kind != Token::Kind::Bool) return type_error(t, expecting(), error);
    *static_cast<bool*>(f.target) = t.boolean;
    return Step::Done;
  }
};

template <>
struct ScalarOps<std::string> {
  static std::string expecting() { return "a string"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    if (t.kind != Token::Kind::String) return type_error(t, expecting(), error);
    *static_cast<std::string*>(f.target) = std::move(*t.string);
    return Step::Done;
  }
};

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
struct ScalarOps<I> {
  static std::string expecting() { return integer_name<I>(); }
  static Step begin(Frame& f, Token& t, std::string& error) {
    using L = std::numeric_limits<I>;
    I* out = static_cast<I*>(f.target);
    if (t.kind == Token::Kind::Uint) {
      if (t.unsigned_integer > static_cast<std::uint64_t>(L::max())) return value_error(t, expecting(), error);
      *out = static_cast<I>(t.unsigned_integer);
      return Step::Done;
    }
    if (t.kind == Token::Kind::Int) {
      // "-0" arrives here as 0 and is accepted: it is not below zero.
      if constexpr (std::is_unsigned_v<I>) {
        if (t.integer < 0 || static_cast<std::uint64_t>(t.integer) > static_cast<std::uint64_t>(L::max()))
          return value_error(t, expecting(), error);
      } else {
        if (t.integer < static_cast<std::int64_t>(L::min()) || t.integer > static_cast<std::int64_t>(L::max()))
          return value_error(t, expecting(), error);
      }
      *out = static_cast<I>(t.integer);
      return Step::Done;
    }
    return type_error(t, expecting(), error);
  }
};

template <>
struct ScalarOps<double> {
  static std::string expecting() { return "f64"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    double* out = static_cast<double*>(f.target);
    switch (t.kind) {
      case Token::Kind::Uint: *out = static_cast<double>(t.unsigned_integer); return Step::Done;
      case Token::Kind::Int: *out = static_cast<double>(t.integer); return Step::Done;
      case Token::Kind::Float: *out = t.floating; return Step::Done;
      default: return type_error(t, expecting(), error);
    }
  }
};

template <class T>
inline constexpr Ops scalar_ops = {&ScalarOps<T>::expecting, &ScalarOps<T>::begin, &no_key, &no_child, &no_end, nullptr};

// ---------------------------------------------------------------- containers

template <class V>
struct VectorOps {
  using E = typename V::value_type;
  static_assert(!std::is_same_v<E, bool>, "use std::vector<char> or a record, not std::vector<bool>");
  static std::string expecting() { return "a sequence"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    if (t.kind != Token::Kind::Array) return type_error(t, expecting(), error);
    static_cast<V*>(f.target)->clear();
    return Step::Open;
  }
  static void child(Frame& parent, Frame& child) {
    V* v = static_cast<V*>(parent.target);
    v->emplace_back();
    child.ops = ops_of<E>();
    child.target = &v->back();
  }
};

template <class M>
struct MapOps {
  using E = typename M::mapped_type;
  static std::string expecting() { return "a map"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    if (t.kind != Token::Kind::Object) return type_error(t, expecting(), error);
    static_cast<M*>(f.target)->clear();
    return Step::Open;
  }
  static bool key(Frame& f, std::string& key, std::string&) {
    f.key = std::move(key);
    return true;
  }
  // A key given twice: the later value replaces the earlier one. Documents
  // mostly list their keys in order, so each is first tried at the end.
  static void child(Frame& parent, Frame& child) {
    auto& map = *static_cast<M*>(parent.target);
    child.ops = ops_of<E>();
    child.target = &map.try_emplace(map.end(), std::move(parent.key))->second;
  }
};

template <class O>
struct OptionalOps {
  using E = typename O::value_type;
  static std::string expecting() { return ops_of<E>()->expecting(); }
  // null is absent; anything else is read as the inner type in this same frame.
  static Step begin(Frame& f, Token& t, std::string& error) {
    O* o = static_cast<O*>(f.target);
    if (t.kind == Token::Kind::Null) {
      o->reset();
      return Step::Done;
    }
    o->emplace();
    f.ops = ops_of<E>();
    f.target = &**o;
    return f.ops->begin(f, t, error);
  }
};

// A converter's type: the value is gathered as JSON, then handed over.
template <class T>
struct ConvertedOps {
  static std::string expecting() { return "a value"; }
  static Step begin(Frame& f, Token& t, std::string& error) {
    f.outer = f.target;
    f.target = &f.scratch;
    return gather_begin(f, t, error);
  }
  static bool finish(Frame& f, std::string& error) {
    auto read = converter<T>::read(f.scratch);
    if (!read) {
      error = std::move(read).error();
      return false;
    }
    *static_cast<T*>(f.outer) = std::move(*read);
    return true;
  }
};

// ---------------------------------------------------------------- records

struct MemberInfo {
  std::string_view key;
  bool is_required;
  const Ops* ops;
  void* (*target)(void* record);
  std::size_t max_entries;
  std::string_view too_many;
};

template <class T>
struct RecordOps {
  static constexpr const auto& desc = describe<T>;
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(desc.members)>>;
  static constexpr std::uint32_t kSkip = 0xffffffff;
  static constexpr std::uint32_t kExtra = 0xfffffffe;

  template <std::size_t I>
  static void* member_target(void* record) {
    return &(static_cast<T*>(record)->*std::get<I>(desc.members).ptr);
  }
  template <std::size_t I>
  static MemberInfo info() {
    const auto& m = std::get<I>(desc.members);
    using M = typename std::remove_cvref_t<decltype(m)>::value_type;
    return {m.key, m.is_required, ops_of<M>(), &member_target<I>, m.max_entries, m.too_many};
  }
  static const std::array<MemberInfo, count>& members() {
    static const auto table = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<MemberInfo, count>{info<I>()...};
    }(std::make_index_sequence<count>());
    return table;
  }

  static std::string expecting() { return fmt::format("struct {}", desc.name); }
  static std::string length_expected() {
    return fmt::format("struct {} with {} element{}", desc.name, count, count == 1 ? "" : "s");
  }

  static Step begin(Frame& f, Token& t, std::string& error) {
    if (t.kind == Token::Kind::Object || (desc.array_form && t.kind == Token::Kind::Array)) {
      *static_cast<T*>(f.target) = T{};
      f.array = t.kind == Token::Kind::Array;
      f.index = 0;
      f.seen = 0;
      return Step::Open;
    }
    if constexpr (desc.text_form != nullptr) {
      if (t.kind == Token::Kind::String) {
        *static_cast<T*>(f.target) = T{};
        static_cast<T*>(f.target)->*desc.text_form = std::move(*t.string);
        return Step::Done;
      }
    }
    return type_error(t, expecting(), error);
  }
  static bool key(Frame& f, std::string& key, std::string& error) {
    const auto& table = members();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (table[i].key != key) continue;
      if (f.seen & (std::uint64_t{1} << i)) {
        error = fmt::format("duplicate field `{}`", key);
        return false;
      }
      f.seen |= std::uint64_t{1} << i;
      f.index = i;
      return true;
    }
    if constexpr (desc.extra != nullptr) {
      f.index = kExtra;
      f.key = std::move(key);
    } else {
      f.index = kSkip;
    }
    return true;
  }
  static void child(Frame& parent, Frame& child) {
    const auto& table = members();
    std::uint32_t i = parent.index;
    if (parent.array) ++parent.index;  // elements past the last member are counted, then refused at the end
    if (i < count) {
      child.ops = table[i].ops;
      child.target = table[i].target(parent.target);
      child.max_entries = table[i].max_entries;
      child.too_many = table[i].too_many;
    } else if constexpr (desc.extra != nullptr) {
      if (i == kExtra) {
        child.ops = &json_ops;
        child.target = &(static_cast<T*>(parent.target)->*desc.extra)[parent.key];
      } else {
        child.ops = &skip_ops;
      }
    } else {
      child.ops = &skip_ops;
    }
  }
  static bool end(Frame& f, std::string& error) {
    const auto& table = members();
    if (f.array) {
      bool short_of_required = false;
      for (std::size_t i = f.index; i < count; ++i) short_of_required |= table[i].is_required;
      if (f.index > count || short_of_required) {
        error = fmt::format("invalid length {}, expected {}", f.index, length_expected());
        return false;
      }
      return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      if (table[i].is_required && !(f.seen & (std::uint64_t{1} << i))) {
        error = fmt::format("missing field `{}`", table[i].key);
        return false;
      }
    }
    return true;
  }
};

// ---------------------------------------------------------------- dispatch

template <class T>
const Ops* ops_of() {
  if constexpr (Converted<T>) {
    static constexpr Ops ops = {&ConvertedOps<T>::expecting, &ConvertedOps<T>::begin, &json_key, &gather_child,
                                &no_end, &ConvertedOps<T>::finish};
    return &ops;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return &json_ops;
  } else if constexpr (Described<T>) {
    static constexpr Ops ops = {&RecordOps<T>::expecting, &RecordOps<T>::begin, &RecordOps<T>::key,
                                &RecordOps<T>::child, &RecordOps<T>::end, nullptr};
    return &ops;
  } else if constexpr (is_optional<T>::value) {
    static constexpr Ops ops = {&OptionalOps<T>::expecting, &OptionalOps<T>::begin, &no_key, &no_child, &no_end,
                                nullptr};
    return &ops;
  } else if constexpr (is_vector<T>::value) {
    static constexpr Ops ops = {&VectorOps<T>::expecting, &VectorOps<T>::begin, &no_key, &VectorOps<T>::child,
                                &no_end, nullptr};
    return &ops;
  } else if constexpr (is_string_map<T>::value) {
    static constexpr Ops ops = {&MapOps<T>::expecting, &MapOps<T>::begin, &MapOps<T>::key, &MapOps<T>::child,
                                &no_end, nullptr};
    return &ops;
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
                       std::is_integral_v<T>) {
    return &scalar_ops<T>;
  } else {
    static_assert(sizeof(T) == 0, "no JSON record rules for this type: describe it or give it a converter");
  }
}

}  // namespace launcher::records::detail

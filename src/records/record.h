// Strict JSON records: a record is a plain struct that declares its members
// once, and that one declaration drives the strict reader and every writer.
//
//   struct Link { std::string label; std::string url; std::string icon; };
//   template <> inline constexpr auto launcher::records::describe<Link> =
//       record<Link>("Link", required("label", &Link::label),
//                    required("url", &Link::url), member("icon", &Link::icon));
//
// The specialisation is written at global scope or inside namespace
// `launcher` (C++ lets a template be specialised only from a namespace that
// encloses it); names in its initialiser are found in launcher::records.
//
// Reading rules, the same for text and for JSON values:
// - a record is an object with keys in any order, or (unless object_only())
//   an array of the members in declaration order that may stop early, or
//   (with or_text()) a string that gives one member;
// - unknown keys are skipped, or kept in the catch-all map given by extra();
//   a named key given twice rejects, a duplicated catch-all key keeps the
//   later value;
// - a missing member keeps the struct's default; a required() one rejects;
// - std::optional members read null as absent; no other member accepts null;
// - integers are strict: no fraction or exponent, range checked.
// Errors use the wording "missing field `id`", "duplicate field `id`",
// "invalid type: string \"x\", expected u32", with " at line L column C"
// when read from text.
//
// An object or array member may be bounded in its entries (at_most).
//
// Member types: bool, std::string, integers of every width, double,
// std::vector<T>, std::map<std::string, T>, std::optional<T>, records,
// nlohmann::json (any value) and any type with a converter<T>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace launcher::records {

// Deeper documents are refused rather than risking the writers' recursion.
inline constexpr int kMaxDepth = 128;
// A document holding more values than this is refused: far above any the
// launcher reads (an asset index at its own bound of 100,000 objects holds
// about 300,000), and what it costs in memory stays in the hundreds of MiB.
inline constexpr std::size_t kMaxValues = 1'000'000;

// The catch-all of unknown keys: ordered by key, byte by byte.
using Extra = std::map<std::string, nlohmann::json>;

// No bound on a member's entries but the document's own (kMaxValues).
inline constexpr std::size_t kAnyEntries = static_cast<std::size_t>(-1);

template <class C, class M>
struct Member {
  using value_type = M;
  std::string_view key;
  M C::*ptr;
  bool is_required = false;
  bool omit_absent = false;
  std::size_t max_entries = kAnyEntries;
  std::string_view too_many;  // the refusal past max_entries; "{}" stands for the bound

  // An absent optional member is left out of the written forms instead of
  // being written as null.
  constexpr Member omit_when_absent() const {
    Member m = *this;
    m.omit_absent = true;
    return m;
  }
  // A member (an object or an array) holding more than `bound` entries
  // rejects the whole document with `refusal`, given without a position,
  // as soon as the entry past the bound is read: a flood of entries is
  // refused before the rest of it is read or kept, with the document's own
  // sentence. Entries of a value nested deeper are not counted, nor those
  // of other members or unknown keys.
  constexpr Member at_most(std::size_t bound, std::string_view refusal) const {
    Member m = *this;
    m.max_entries = bound;
    m.too_many = refusal;
    return m;
  }
};

// A member that keeps the struct's default when its key is missing.
template <class C, class M>
constexpr Member<C, M> member(std::string_view key, M C::*ptr) {
  return {.key = key, .ptr = ptr};
}

// A member whose missing key rejects the record.
template <class C, class M>
constexpr Member<C, M> required(std::string_view key, M C::*ptr) {
  return {.key = key, .ptr = ptr, .is_required = true};
}

template <class T, class... Ms>
struct Record {
  std::string_view name;  // errors say "struct {name}"
  std::tuple<Ms...> members;
  bool array_form = true;
  Extra T::*extra = nullptr;
  std::string T::*text_form = nullptr;

  // Refuses the array form.
  constexpr Record object_only() const {
    Record r = *this;
    r.array_form = false;
    return r;
  }
  // Keeps unknown keys in this map instead of skipping them; they are
  // written after the named members, in key order.
  constexpr Record keep_unknown(Extra T::*map) const {
    Record r = *this;
    r.extra = map;
    return r;
  }
  // Also reads a lone string, as the one member given (the others keep
  // their defaults): the shape an older file kept the record in. Written
  // always in full.
  constexpr Record or_text(std::string T::*member) const {
    Record r = *this;
    r.text_form = member;
    return r;
  }
};

template <class T, class... Ms>
constexpr Record<T, Ms...> record(std::string_view name, Ms... members) {
  static_assert(sizeof...(Ms) <= 64, "a record holds at most 64 members");
  return Record<T, Ms...>{name, std::tuple<Ms...>{members...}};
}

struct NotARecord {};

// Specialise for each record type (see the top of this file).
template <class T>
inline constexpr NotARecord describe{};

template <class T>
concept Described = !std::is_same_v<std::remove_cv_t<decltype(describe<T>)>, NotARecord>;

// What a converter reads: the value as the document gave it, with an
// object's keys in their order and a key given twice kept twice, so that a
// record the converter reads from it (from_value) refuses a repeated key
// just as the text reader does.
using Gathered = nlohmann::ordered_json;

// Specialise to read and write a type by hand:
//   template <> struct launcher::records::converter<Kind> {
//     static Result<Kind> read(const Gathered& value);   // error: the reader's message
//     static nlohmann::json write(const Kind& kind);
//   };
// The value handed to read() is built from the text first, so a converter
// sees the same value from both readers.
template <class T>
struct converter {};

template <class T>
concept Converted = requires(const Gathered& j, const T& v) {
  { converter<T>::read(j) } -> std::same_as<Result<T>>;
  { converter<T>::write(v) } -> std::same_as<nlohmann::json>;
};

}  // namespace launcher::records

#include "records/record_read.h"
#include "records/record_write.h"

namespace launcher::records {

// Exactly one JSON value with white space around it only.
template <class T>
Result<T> parse(std::string_view text) {
  T out{};
  TRY(detail::read_text(text, detail::ops_of<T>(), &out));
  return out;
}

// The same rules applied to a JSON value: refuses what parse() refuses.
template <class T>
Result<T> from_value(const nlohmann::json& value) {
  T out{};
  TRY(detail::read_value(value, detail::ops_of<T>(), &out));
  return out;
}

// The same for a value a converter was handed, repeated keys included.
template <class T>
Result<T> from_value(const Gathered& value) {
  T out{};
  TRY(detail::read_value(value, detail::ops_of<T>(), &out));
  return out;
}

// Plain JSON: one value, a repeated key keeps its last value.
Result<nlohmann::json> parse_value(std::string_view text);

// Members in declaration order, two-space indentation, no final line break.
template <class T>
std::string to_pretty(const T& value) {
  return detail::dump(detail::write<nlohmann::ordered_json>(value), 2);
}

// Members in declaration order, no white space.
template <class T>
std::string to_compact(const T& value) {
  return detail::dump(detail::write<nlohmann::ordered_json>(value), -1);
}

// The JSON value: object keys ordered byte by byte, so equal records give
// equal values whatever order their maps were filled in.
template <class T>
nlohmann::json to_value(const T& value) {
  return detail::write<nlohmann::json>(value);
}

}  // namespace launcher::records

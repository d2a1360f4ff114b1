// The writers' machinery; include records/record.h instead.
//
// One template builds the JSON of a value for both orders: J is
// nlohmann::ordered_json for the text forms (members in declaration order)
// and nlohmann::json for the value form (keys sorted byte by byte).
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace launcher::records::detail {

template <class J, class T>
J write(const T& value);

template <class J, class C, class M>
void write_member(J& out, const C& record, const Member<C, M>& member) {
  const M& value = record.*member.ptr;
  if constexpr (is_optional<M>::value) {
    if (member.omit_absent && !value) return;
  }
  out[std::string(member.key)] = write<J>(value);
}

template <class J, class T>
J write_record(const T& value) {
  constexpr const auto& desc = describe<T>;
  J out = J::object();
  std::apply([&](const auto&... member) { (write_member<J>(out, value, member), ...); }, desc.members);
  if constexpr (desc.extra != nullptr) {
    for (const auto& [key, extra] : value.*desc.extra) out[key] = J(extra);
  }
  return out;
}

template <class J, class T>
J write(const T& value) {
  if constexpr (Converted<T>) {
    return J(converter<T>::write(value));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return J(value);
  } else if constexpr (Described<T>) {
    return write_record<J>(value);
  } else if constexpr (is_optional<T>::value) {
    return value ? write<J>(*value) : J(nullptr);
  } else if constexpr (is_vector<T>::value) {
    J out = J::array();
    for (const auto& element : value) out.push_back(write<J>(element));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    J out = J::object();
    for (const auto& [key, element] : value) out[key] = write<J>(element);
    return out;
  } else {
    return J(value);
  }
}

// Strings keep non-ASCII characters as UTF-8; bytes that are not UTF-8
// become U+FFFD rather than failing the write.
inline std::string dump(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace launcher::records::detail

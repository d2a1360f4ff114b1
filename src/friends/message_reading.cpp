#include "friends/message_reading.h"

#include "core/shown_text.h"
#include "records/json_fields.h"

namespace launcher::friends {

using records::value_of;

std::optional<std::uint64_t> reply_id(const nlohmann::json& message) {
  const auto& re = value_of(message, "re");
  if (!re.is_number_integer() || (!re.is_number_unsigned() && re.get<std::int64_t>() < 0)) return std::nullopt;
  return re.get<std::uint64_t>();
}

namespace {

// The texts the pages show of a friend or a request: its name, and the pack
// and server its presence names, each cut where it enters the lists.
void bound_shown_texts(nlohmann::json& person) {
  cut_shown_name(person, "username");
  if (person.is_object())
    if (auto presence = person.find("presence"); presence != person.end()) {
      cut_shown_name(*presence, "pack");
      cut_shown_name(*presence, "server");
    }
}

std::vector<nlohmann::json> shown_list(const nlohmann::json& message, const char* key) {
  auto list = records::array_of(message, key);
  for (auto& person : list) bound_shown_texts(person);
  return list;
}

}  // namespace

void replace_lists(FriendsState& state, const nlohmann::json& message) {
  state.friends = shown_list(message, "friends");
  state.incoming = shown_list(message, "incoming");
  state.outgoing = shown_list(message, "outgoing");
}

bool set_friend_presence(FriendsState& state, const nlohmann::json& message) {
  const auto& uuid = value_of(message, "uuid");
  for (auto& friend_ : state.friends) {
    if (value_of(friend_, "uuid") != uuid) continue;
    if (!friend_.is_object()) return false;
    auto updated = friend_;
    updated["presence"] = value_of(message, "presence");
    bound_shown_texts(updated);
    if (updated == friend_) return false;
    friend_ = std::move(updated);
    return true;
  }
  return false;
}

std::string friends_state_json(const FriendsState& state) {
  nlohmann::ordered_json out;
  out["connected"] = state.connected;
  out["friends"] = state.friends;
  out["incoming"] = state.incoming;
  out["outgoing"] = state.outgoing;
  out["inWorld"] = state.inWorld;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace launcher::friends

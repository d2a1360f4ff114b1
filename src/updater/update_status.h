// The self-update status shown to the pages: one of nine states, written as a
// JSON object whose first key is "state", followed by that state's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher::updater {

enum class UpdateState {
  off,          // self-update is not configured
  idle,         // configured; no check has ended yet
  checking,     // a check is asking the backend
  up_to_date,   // the backend offers no newer release
  downloading,  // version, from, percent, downloaded, total
  installing,   // version
  ready,        // version: downloaded, verified, waiting for a restart
  failed,       // message
  needs_move,   // part of the vocabulary; nothing sets it
};

std::string_view state_name(UpdateState state);  // "off", "upToDate", ...

struct UpdateStatus {
  UpdateState state = UpdateState::off;
  std::string version;  // downloading, installing, ready
  std::string from;     // downloading: the running version
  std::uint8_t percent = 0;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::string message;  // failed

  static UpdateStatus off() { return {}; }
  static UpdateStatus idle() { return {.state = UpdateState::idle}; }
  static UpdateStatus checking() { return {.state = UpdateState::checking}; }
  static UpdateStatus up_to_date() { return {.state = UpdateState::up_to_date}; }
  static UpdateStatus downloading(std::string version, std::string from, std::uint8_t percent,
                                  std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    return {.state = UpdateState::downloading, .version = std::move(version), .from = std::move(from),
            .percent = percent, .downloaded = downloaded, .total = total};
  }
  static UpdateStatus installing(std::string version) {
    return {.state = UpdateState::installing, .version = std::move(version)};
  }
  static UpdateStatus ready(std::string version) {
    return {.state = UpdateState::ready, .version = std::move(version)};
  }
  static UpdateStatus failed(std::string message) {
    return {.state = UpdateState::failed, .message = std::move(message)};
  }

  bool operator==(const UpdateStatus&) const = default;
};

// The JSON form, members in the record's order ("state" first).
nlohmann::ordered_json update_status_json(const UpdateStatus& status);

// For the event sink and command answers, which carry plain JSON values.
void to_json(nlohmann::json& out, const UpdateStatus& status);

}  // namespace launcher::updater

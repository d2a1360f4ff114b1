/*
 * Turns the self-update status into the JSON the pages receive. The state picks both the name
 * under "state" and the fields written beside it, so values a state does not use never reach a
 * page, even when the struct holds some.
 */
#include "updater/update_status.h"

namespace launcher::updater {

std::string_view state_name(UpdateState state) {
  switch (state) {
    case UpdateState::off: return "off";
    case UpdateState::idle: return "idle";
    case UpdateState::checking: return "checking";
    case UpdateState::up_to_date: return "upToDate";
    case UpdateState::downloading: return "downloading";
    case UpdateState::installing: return "installing";
    case UpdateState::ready: return "ready";
    case UpdateState::failed: return "failed";
    case UpdateState::needs_move: return "needsMove";
  }
  return "off";
}

nlohmann::ordered_json update_status_json(const UpdateStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["state"] = state_name(status.state);
  switch (status.state) {
    case UpdateState::downloading:
      out["version"] = status.version;
      out["from"] = status.from;
      out["percent"] = status.percent;
      out["downloaded"] = status.downloaded;
      // A missing total is written as null, so a downloading status has this key either way.
      out["total"] = status.total ? nlohmann::ordered_json(*status.total) : nullptr;
      break;
    case UpdateState::installing:
    case UpdateState::ready:
      out["version"] = status.version;
      break;
    case UpdateState::failed:
      out["message"] = status.message;
      break;
    default:
      break;
  }
  return out;
}

// The plain json type sorts its keys, so the order built above is lost: "downloaded" then comes
// before "state".
void to_json(nlohmann::json& out, const UpdateStatus& status) { out = update_status_json(status); }

}  // namespace launcher::updater

#include "webui/bridge_envelope.h"

#include <array>
#include <utility>

#include "records/member_text.h"
#include "records/record.h"

namespace launcher::webui {
namespace {

constexpr std::array<std::pair<std::string_view, WindowOp>, 6> kWindowOps = {{
    {"show", WindowOp::show},
    {"minimize", WindowOp::minimize},
    {"close", WindowOp::close},
    {"startDragging", WindowOp::start_dragging},
    {"preferDark", WindowOp::prefer_dark},
    {"preferLight", WindowOp::prefer_light},
}};

const std::string* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  // Under the record limits: a page's message is outside input, and a value
  // nested past them would cost the stack when it is copied or freed.
  auto parsed = records::parse_value(text);
  if (!parsed || !parsed->is_object()) return fail("invalid bridge message");
  auto& message = *parsed;
  const std::string* kind = string_member(message, "kind");
  if (!kind) return fail("invalid bridge message");

  if (*kind == "invoke") {
    const std::string* command = string_member(message, "cmd");
    if (!command) return fail("invalid bridge message");
    InvokeRequest call{*command, nlohmann::json::object(), "{}"};
    if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
      if (!it->is_object()) return fail("command arguments must be an object");
      call.args = std::move(*it);  // moved, not copied: a copy recurses as deep as the page nests
      call.args_text = records::member_text(text, "args").value_or("{}");
    }
    return call;
  }
  if (*kind == "window") {
    const std::string* op = string_member(message, "op");
    for (const auto& [name, value] : kWindowOps)
      if (op && *op == name) return value;
    return fail("window operation not allowed");
  }
  return fail("invalid bridge message");
}

std::string to_page_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridge_reply(const Result<std::string>& answer) {
  // The answer is JSON already; it is spliced in rather than parsed again.
  if (answer) return R"({"ok":true,"value":)" + (answer->empty() ? std::string("null") : *answer) + "}";
  return to_page_json({{"ok", false}, {"error", answer.error()}});
}

std::string event_message(std::string_view name, std::string_view payload) {
  std::string text = R"({"event":)" + to_page_json(name);
  text += R"(,"payload":)";
  text += payload;
  text += '}';
  return text;
}

}  // namespace launcher::webui

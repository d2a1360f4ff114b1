// Page messages as a page (or anything that reaches the bridge) could post
// them, and the answers that go back: every answer must be valid JSON, even
// around bytes that are not UTF-8.
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "webui/bridge_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  if (auto request = webui::parse_bridge_request(text)) {
    if (auto* invoke = std::get_if<webui::InvokeRequest>(&*request)) {
      fuzz::check(invoke->args.is_object(), "command arguments are an object");
      auto echoed = nlohmann::json::parse(webui::to_page_json(invoke->args), nullptr, false);
      fuzz::check(echoed == invoke->args, "arguments survive the way back to the page");
    }
  }
  auto failure = nlohmann::json::parse(webui::bridge_reply(fail(std::string(text))), nullptr, false);
  fuzz::check(failure.is_object() && failure["ok"] == false, "a failure reply is JSON");
  // An event's payload is JSON the program made; the name and the strings in
  // the payload can hold anything.
  auto payload = webui::to_page_json(nlohmann::json{{"text", std::string(text)}});
  auto event = nlohmann::json::parse(webui::event_message(text, payload), nullptr, false);
  fuzz::check(event.is_object(), "an event message is JSON");
  return 0;
}

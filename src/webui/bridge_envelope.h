// The texts that cross the page bridge. A page posts one JSON text per call:
//   {"kind":"invoke","cmd":NAME,"args":{...}}   a command of the command table
//   {"kind":"window","op":"show"}               show, minimize, close, startDragging,
//                                               preferDark or preferLight
// and is answered with {"ok":true,"value":V} or {"ok":false,"error":SENTENCE}.
// Events reach the pages as {"event":NAME,"payload":P}.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace launcher::webui {

struct InvokeRequest {
  std::string command;
  nlohmann::json args;    // always an object; {} when the page gave none
  std::string args_text;  // the object as the page wrote it
};

// prefer_dark and prefer_light: what the toolkit draws itself (the list a
// select opens) follows the pages' theme.
enum class WindowOp { show, minimize, close, start_dragging, prefer_dark, prefer_light };

using BridgeRequest = std::variant<InvokeRequest, WindowOp>;

Result<BridgeRequest> parse_bridge_request(std::string_view text);

// `answer` holds the command's answer as JSON text, or its failure sentence.
std::string bridge_reply(const Result<std::string>& answer);

// `payload` is the event's compact JSON text, spliced in as it is.
std::string event_message(std::string_view name, std::string_view payload);

// JSON text for the pages; text that is not valid UTF-8 is replaced rather
// than ending the program.
std::string to_page_json(const nlohmann::json& value);

}  // namespace launcher::webui

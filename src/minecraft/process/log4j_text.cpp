/*
 * Works one line at a time, with what earlier lines left behind kept in the caller's state. An
 * event's opening tag leaves a prefix there and gives no text; the message line that follows
 * spends it. A CDATA section still open at its line's end makes the next lines pass whole until
 * one holds the closing mark. Lines that match no markup pass unchanged.
 */
#include "minecraft/process/log4j_text.h"

#include <utility>

#include <fmt/format.h>

namespace launcher::process {

// The space before the name keeps it from matching the end of a longer one: level is not found in
// xlevel="1".
std::optional<std::string> xml_attribute(std::string_view text, std::string_view name) {
  const std::string pattern = fmt::format(" {}=\"", name);
  auto at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  auto value = text.substr(at + pattern.size());
  auto close = value.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(value.substr(0, close));
}

bool log4j_line_to_text(std::string_view line, Log4jState& state, std::string& text) {
  if (state.in_message_body) {
    auto end = line.find("]]>");
    if (end == std::string_view::npos) {
      text.assign(line);
      return true;
    }
    state.in_message_body = false;
    // A closing mark at the very start leaves no text, so no empty line goes out; "at Foo]]>"
    // gives "at Foo".
    if (end == 0) return false;
    text.assign(line.substr(0, end));
    return true;
  }
  auto t = line;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r' ||
                        t.front() == '\f' || t.front() == '\v'))
    t.remove_prefix(1);
  if (t.starts_with("<log4j:Event")) {
    state.prefix = fmt::format("[{}/{}]: ", xml_attribute(t, "thread").value_or("main"),
                               xml_attribute(t, "level").value_or("INFO"));
    return false;
  }
  if (t.starts_with("</log4j:Event")) return false;
  constexpr std::string_view kMessage = "<log4j:Message><![CDATA[";
  constexpr std::string_view kThrowable = "<log4j:Throwable><![CDATA[";
  const bool message = t.starts_with(kMessage);
  if (message || t.starts_with(kThrowable)) {
    auto rest = t.substr(message ? kMessage.size() : kThrowable.size());
    auto end = rest.find("]]>");
    if (end == std::string_view::npos) state.in_message_body = true;
    text.clear();
    // Taking the prefix also empties it, so a throwable after the message gets no second head.
    if (message) text.append(std::exchange(state.prefix, {}));
    text.append(rest.substr(0, end));
    return true;
  }
  text.assign(line);
  return true;
}

}  // namespace launcher::process

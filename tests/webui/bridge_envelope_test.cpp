/*
 * Checks both directions of the bridge between the pages and the launcher. parse_bridge_request
 * turns a page's message into an InvokeRequest or a WindowOp, or into an error sentence;
 * bridge_reply wraps a command's result for the page, and event_message wraps an event's name and
 * its payload, which is already JSON text.
 */
#include "webui/bridge_envelope.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/events.h"
#include "support/recording_event_sink.h"

namespace launcher::webui {
namespace {

using nlohmann::json;

TEST(BridgeEnvelope, ReadsCommandCallsAndWindowOperations) {
  auto call = parse_bridge_request(R"({"kind":"invoke","cmd":"pack_get","args":{"id":"p1"}})");
  ASSERT_TRUE(call) << call.error();
  // std::get throws when the request was read as the other kind, so this also checks the kind.
  auto& invoke = std::get<InvokeRequest>(*call);
  EXPECT_EQ(invoke.command, "pack_get");
  EXPECT_EQ(invoke.args, json({{"id", "p1"}}));

  // Arguments that are null or absent both become an empty object, in args and in args_text.
  for (auto args : {R"(,"args":null)", ""}) {
    auto bare = parse_bridge_request(std::string(R"({"kind":"invoke","cmd":"app_version")") + args + "}");
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<InvokeRequest>(*bare).args, json::object()) << "args " << args;
    EXPECT_EQ(std::get<InvokeRequest>(*bare).args_text, "{}") << "args " << args;
  }

  // The arguments' own text goes along, duplicate keys and all, for the
  // strict readers of record arguments.
  auto twice = parse_bridge_request(
      R"({"kind":"invoke", "args" : {"settings":{"ramMb":100,"ramMb":9000}} ,"cmd":"save_settings"})");
  ASSERT_TRUE(twice);
  // The text is the object alone, without the spaces around it. The parsed form cannot show the
  // repeated key: nlohmann keeps the last ramMb, 9000, and drops 100.
  EXPECT_EQ(std::get<InvokeRequest>(*twice).args_text, R"({"settings":{"ramMb":100,"ramMb":9000}})");
  EXPECT_EQ(std::get<InvokeRequest>(*twice).args, json::parse(R"({"settings":{"ramMb":9000}})"));

  const std::pair<const char*, WindowOp> ops[] = {
      {"startDragging", WindowOp::start_dragging},
      {"preferDark", WindowOp::prefer_dark},
      {"preferLight", WindowOp::prefer_light},
  };
  for (const auto& [name, op] : ops) {
    auto read = parse_bridge_request(std::string(R"({"kind":"window","op":")") + name + R"("})");
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(std::get<WindowOp>(*read), op) << name;
  }
}

TEST(BridgeEnvelope, RefusesAnythingElse) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // A message that cannot be read gets the general sentence; the other two are for a known kind
  // whose args or op is refused. The 200 nested lists are closed again and so are valid JSON: it
  // is their depth that gets them refused.
  const Case cases[] = {
      {"not JSON", "{", "invalid bridge message"},
      {"not an object", R"(["invoke"])", "invalid bridge message"},
      {"no kind", R"({"cmd":"x"})", "invalid bridge message"},
      {"unknown kind", R"({"kind":"eval","cmd":"x"})", "invalid bridge message"},
      {"command name not text", R"({"kind":"invoke","cmd":5})", "invalid bridge message"},
      {"arguments as a list", R"({"kind":"invoke","cmd":"x","args":[1]})", "command arguments must be an object"},
      {"resizing is not open to the pages", R"({"kind":"window","op":"setSize"})", "window operation not allowed"},
      {"operation missing", R"({"kind":"window"})", "window operation not allowed"},
      {"message boxes are not open to the pages", R"({"kind":"dialog","type":"confirm","message":"x"})",
       "invalid bridge message"},
      {"arguments nested past the record limits",
       std::string(R"({"kind":"invoke","cmd":"x","args":{"a":)") + std::string(200, '[') + std::string(200, ']') +
           "}}",
       "invalid bridge message"},
  };
  for (const auto& c : cases) {
    auto got = parse_bridge_request(c.text);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
}

TEST(BridgeEnvelope, RepliesCarryTheValueOrTheBareSentence) {
  // A command's result is JSON text put in as it is, not quoted again; an empty text stands for no
  // value and becomes null.
  EXPECT_EQ(json::parse(bridge_reply(std::string(R"({"a":1})"))), json({{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(bridge_reply(std::string("null"))), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(bridge_reply(std::string())), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(bridge_reply(fail("Close Minecraft first."))),
            json({{"ok", false}, {"error", "Close Minecraft first."}}));
}

TEST(BridgeEnvelope, EventTextsSurviveAwkwardPayloadsAndBrokenUtf8) {
  const std::string tricky = "\"quoted\" </script> \u2028 line\\sep";
  auto text = event_message("friends:notice", json({{"body", tricky}}).dump());
  EXPECT_EQ(json::parse(text), json({{"event", "friends:notice"}, {"payload", {{"body", tricky}}}}));

  // A file name from disk need not be UTF-8; the page gets a replacement character instead of a crash.
  RecordingEventSink sink;
  // The byte FF never occurs in UTF-8. The space after it is needed: b is a hex digit and would
  // otherwise join the escape.
  sink.emit("x", std::string("a\xff b"));
  auto broken = json::parse(event_message("x\xff", sink.events().at(0).text));
  // EF BF BD is U+FFFD in UTF-8; payload and event name are both mended.
  EXPECT_EQ(broken["payload"], "a\xEF\xBF\xBD b");
  EXPECT_EQ(broken["event"], "x\xEF\xBF\xBD");
}

TEST(BridgeEnvelope, EventPayloadsKeepTheSendersMemberOrder) {
  // Compared as text: a payload parsed into nlohmann::json and written again would have its
  // members sorted, message before state.
  EXPECT_EQ(event_message("update:status", R"({"state":"failed","message":"m"})"),
            R"({"event":"update:status","payload":{"state":"failed","message":"m"}})");
}

}  // namespace
}  // namespace launcher::webui

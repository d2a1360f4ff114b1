/*
 * Sends calls through dispatch_command against a small table whose bodies mostly echo what they
 * were given, so an answer shows how an argument was converted or why it was refused. A call
 * carries its arguments and an AnswerSlot that fulfils a promise; the fixture's send() dispatches
 * and hands back the future, and call() also waits for it. Some bodies run inside the dispatch,
 * others as tasks on the fixture's runtime. Two globals are shared, body_runs and release_slow,
 * and a test sets them before it sends a call that depends on them.
 */
#include "main/command_table.h"

#include <future>
#include <latch>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "support/recording_event_sink.h"

namespace launcher::commands {
namespace {
// a must be given, while b may be left out and keeps its empty default: {"a":4} reads as a = 4, b
// = "".
struct Pair {
  int a = 0;
  std::string b;
};
}  // namespace
}  // namespace launcher::commands

// A specialization has to stand in a namespace that encloses launcher::records, so the commands
// namespace is closed around it. It must also come before the table below, whose RecordArg<Pair>
// entries need it.
template <>
inline constexpr auto launcher::records::describe<launcher::commands::Pair> = launcher::records::record<
    launcher::commands::Pair>("Pair", required("a", &launcher::commands::Pair::a), member("b", &launcher::commands::Pair::b));

namespace launcher::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Bodies of a small table that show what reached them.
Result<json> echo_text(const App&, std::string value) { return json(value); }
Result<json> echo_flag(const App&, bool value) { return json(value); }
Result<json> echo_optional(const App&, std::optional<std::string> value) {
  return value ? json(*value) : json("<none>");
}
Result<json> echo_list(const App&, std::vector<std::string> value) { return json(value); }
Result<json> echo_bytes(const App&, std::vector<std::uint8_t> value) { return json(value); }
Result<json> two_texts(const App&, std::string a, std::string b) { return json::array({a, b}); }
Result<void> always_fails(const App&) { return fail("That modpack isn't yours"); }
Result<Pair> echo_record(const App&, Pair value) { return value; }
// 0xFF occurs in no valid UTF-8 text, so the body itself succeeds and the failure comes only when
// its value is written as JSON.
Result<std::string> not_utf8(const App&) { return std::string("\xFF"); }

std::atomic<int> body_runs{0};
Result<void> counted(const App&) {
  ++body_runs;
  return {};
}

// The slow task waits until the test lets it go.
std::promise<void>* release_slow = nullptr;
// App and value are taken by value because the coroutine goes on after the dispatch that started
// it has returned; references could dangle by then.
runtime::Task<Result<json>> slow_task(App, std::string value) {
  // A promise gives out its future once and throws on a second request, so each promise in
  // release_slow serves one run of this task. Sleeping with co_await gives the worker back between
  // looks, where a blocking wait would hold it.
  auto released = release_slow->get_future().share();
  while (released.wait_for(0s) != std::future_status::ready) co_await runtime::sleep_for(5ms);
  co_return json(value);
}

runtime::Task<Result<Pair>> echo_record_task(App, Pair value) { co_return value; }

const std::vector<Command>& test_table() {
  static const std::vector<Command> table = {
      at_once<&echo_text>("echo_text", Text{"value"}),
      at_once<&echo_flag>("echo_flag", Flag{"value"}),
      at_once<&echo_optional>("echo_optional", OptionalText{"value"}),
      at_once<&echo_list>("echo_list", TextList{"value"}),
      at_once<&echo_bytes>("echo_bytes", ByteList{"value"}),
      at_once<&two_texts>("two_texts", Text{"first"}, Text{"second"}),
      at_once<&always_fails>("always_fails"),
      at_once<&not_utf8>("not_utf8"),
      at_once<&counted>("abcde"),                 // 5 bytes: too short to be looked up
      at_once<&counted>("abcdef"),                // 6 bytes
      at_once<&counted>("abcdefghijklmnopqrst"),  // 20 bytes
      at_once<&counted>("abcdefghijklmnopqrstu"), // 21 bytes: too long to be looked up
      task<&slow_task>("slow_task", Text{"value"}),
      at_once<&echo_record>("echo_record", RecordArg<Pair>{"value"}),
      task<&echo_record_task>("record_task", RecordArg<Pair>{"value"}),
  };
  return table;
}

class CommandTable : public ::testing::Test {
 protected:
  // Declared before app, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  runtime::Runtime runtime{2};
  App app{runtime, std::make_shared<RecordingEventSink>()};

  // Dispatches through the test table; answers arrive on the future.
  struct Sent {
    bool handled;
    std::future<Answer> answer;
    // Means something only for an unhandled call; it stays false for a handled one, whose slot can
    // no longer be asked.
    bool answered_before_return;
  };
  // The promise is shared with the slot's lambda because a task may answer after this function has
  // returned. An answer given during the dispatch is kept, so taking the future afterwards loses
  // nothing. A second answer would throw, as a promise takes one value.
  Sent send(std::string name, json args, std::string args_text = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    Call call{std::move(name), std::move(args), app,
              AnswerSlot([promise](Answer a) { promise->set_value(std::move(a)); }), std::move(args_text)};
    bool handled = dispatch_command(test_table(), call);
    bool answered = !handled && call.answer.answered();  // a handled call was moved out
    return {handled, promise->get_future(), answered};
  }
  Answer call(std::string name, json args, std::string args_text = {}) {
    auto sent = send(std::move(name), std::move(args), std::move(args_text));
    EXPECT_TRUE(sent.handled);
    EXPECT_EQ(sent.answer.wait_for(5s), std::future_status::ready);
    return sent.answer.get();
  }
};

TEST_F(CommandTable, ArgumentKindsAcceptAndRefuseExactly) {
  struct Case {
    const char* shows;
    const char* command;
    json args;
    Answer expected;
  };
  // Adds the frame around a reason: bad("echo_flag", "value", "x") expects "invalid argument
  // `value` for command `echo_flag`: x".
  auto bad = [](const char* command, const char* key, std::string reason) {
    return Answer(fail(fmt::format("invalid argument `{}` for command `{}`: {}", key, command, reason)));
  };
  // nlohmann::json reads a braced list of pairs that begin with a string as an object, so
  // {{"value", {"a", 1}}} is {"value":["a",1]}. In the two_texts case with {"second":1} both keys
  // are wrong, yet only the missing first one is reported.
  const Case cases[] = {
      {"text", "echo_text", {{"value", "a b"}}, R"("a b")"},
      {"extra keys are ignored", "echo_text", {{"value", "x"}, {"other", 5}}, R"("x")"},
      {"text missing names command and key", "echo_text", json::object(),
       bad("echo_text", "value", "command echo_text missing required key value")},
      {"text null counts as missing", "echo_text", {{"value", nullptr}},
       bad("echo_text", "value", "command echo_text missing required key value")},
      {"text as a number", "echo_text", {{"value", 5}}, bad("echo_text", "value", "expected a string, found the number 5")},
      {"arguments that are no object", "echo_text", json::array({"x"}),
       bad("echo_text", "value", "command echo_text missing required key value")},
      {"flag true", "echo_flag", {{"value", true}}, "true"},
      {"flag sent as the string true", "echo_flag", {{"value", "true"}},
       bad("echo_flag", "value", R"(expected a boolean, found the string "true")")},
      {"flag sent as 1", "echo_flag", {{"value", 1}}, bad("echo_flag", "value", "expected a boolean, found the number 1")},
      {"optional text given", "echo_optional", {{"value", "v"}}, R"("v")"},
      {"optional text missing", "echo_optional", json::object(), R"("<none>")"},
      {"optional text null", "echo_optional", {{"value", nullptr}}, R"("<none>")"},
      {"optional text as a boolean", "echo_optional", {{"value", false}},
       bad("echo_optional", "value", "expected a string or null, found the boolean false")},
      {"text list", "echo_list", {{"value", {"a", "b"}}}, R"(["a","b"])"},
      {"text list with a number", "echo_list", {{"value", {"a", 1}}},
       bad("echo_list", "value", "expected a string at index 1, found the number 1")},
      {"byte list bounds", "echo_bytes", {{"value", {0, 255}}}, "[0,255]"},
      {"byte list with 256", "echo_bytes", {{"value", {1, 256}}},
       bad("echo_bytes", "value", "expected an integer from 0 to 255 at index 1, found the number 256")},
      {"byte list with -1", "echo_bytes", {{"value", {-1}}},
       bad("echo_bytes", "value", "expected an integer from 0 to 255 at index 0, found the number -1")},
      {"byte list with 1.5", "echo_bytes", {{"value", {1.5}}},
       bad("echo_bytes", "value", "expected an integer from 0 to 255 at index 0, found the number 1.5")},
      {"byte list as a string", "echo_bytes", {{"value", "AAE="}},
       bad("echo_bytes", "value", R"(expected an array of bytes, found the string "AAE=")")},
      {"first failing key in table order is reported", "two_texts", {{"second", 1}},
       bad("two_texts", "first", "command two_texts missing required key first")},
      {"second key checked after the first", "two_texts", {{"first", "a"}},
       bad("two_texts", "second", "command two_texts missing required key second")},
      {"body messages pass unchanged", "always_fails", json::object(), fail("That modpack isn't yours")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.expected) << c.shows;
}

// A page or the harness hands the argument object's text along with its
// value; a record argument is read from that text, so a key given twice
// inside the record is refused as in a record file, while the parsed value
// would have kept the last one silently.
TEST_F(CommandTable, ARecordArgumentIsReadFromTheArgumentsOwnText) {
  struct Case {
    const char* shows;
    const char* args_text;
    Answer expected;
  };
  // The {} is filled with the command's name in the loop. Positions count from the record's own
  // opening brace: in {"a":100,"a":9000} column 12 is the closing quote of the second "a", which
  // would be column 21 of the whole argument text.
  const std::string refused = "invalid argument `value` for command `{}`: duplicate field `a` at line ";
  const Case cases[] = {
      {"a plain record", R"({"value":{"a":1,"b":"x"}})", R"({"a":1,"b":"x"})"},
      {"the array form", R"({"value":[2,"y"]})", R"({"a":2,"b":"y"})"},
      {"a key given twice in the record", R"({"value":{"a":100,"a":9000}})", fail(refused + "1 column 12")},
      {"a key given twice, with white space", "{ \"value\" : {\"b\":\"\",\n\"a\":1, \"a\":1} }", fail(refused + "2 column 10")},
      {"the last of two argument keys, as for every other kind", R"({"value":{"a":1,"a":2},"value":{"a":3}})",
       R"({"a":3,"b":""})"},
      {"a twice-given key in the last argument key", R"({"value":{"a":3},"value":{"a":1,"a":2}})",
       fail(refused + "1 column 10")},
  };
  for (const char* command : {"echo_record", "record_task"}) {
    for (const auto& c : cases) {
      Answer expected = c.expected;
      // Only errors are formatted: the JSON of a success has braces of its own, which fmt would
      // take for replacement fields.
      if (!expected) expected = fail(fmt::format(fmt::runtime(expected.error()), command));
      auto got = call(command, json::parse(c.args_text), c.args_text);
      EXPECT_EQ(got, expected) << command << ": " << c.shows << ": " << (got ? *got : got.error());
    }
  }
  // Built as a value (no text), the record is read from the value.
  EXPECT_EQ(call("echo_record", {{"value", {{"a", 4}}}}), Answer(R"({"a":4,"b":""})"));
  EXPECT_EQ(call("echo_record", {{"value", {{"b", "x"}}}}),
            Answer(fail("invalid argument `value` for command `echo_record`: missing field `a`")));
}

TEST_F(CommandTable, AValueTheWriterRefusesFailsWithTheWritersMessage) {
  auto answer = call("not_utf8", json::object());
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("UTF-8"), std::string::npos) << answer.error();
}

TEST_F(CommandTable, NamesMatchExactlyAndOnlyWithinTheLengthBounds) {
  struct Case {
    const char* name;
    bool handled;
  };
  // The 5 and 21 byte names are in the table and still not found, while 6 and 20 bytes are, so
  // both bounds are inclusive. "abcdefg" has a fitting length but no entry, and the upper-case and
  // spaced names show that nothing is folded or trimmed.
  const Case cases[] = {
      {"abcde", false},  {"abcdef", true},      {"abcdefghijklmnopqrst", true}, {"abcdefghijklmnopqrstu", false},
      {"ABCDEF", false}, {"abcdef ", false},    {" abcdef", false},
      {"abcdefg", false}, {"", false},
  };
  for (const auto& c : cases) {
    body_runs = 0;
    auto sent = send(c.name, json::object());
    EXPECT_EQ(sent.handled, c.handled) << c.name;
    // Read without waiting, which works because an at-once body runs inside dispatch_command.
    EXPECT_EQ(body_runs.load(), c.handled ? 1 : 0) << c.name;
    // A body without a result answers null. An unhandled name has no answer to fetch, so the test
    // checks instead that dispatch left the slot open for its caller.
    if (c.handled) EXPECT_EQ(sent.answer.get(), Answer("null"));
    else EXPECT_FALSE(sent.answered_before_return) << c.name << " was answered";
  }
}

// The name has capitals and a trailing space; both come back as sent, so the message has two
// spaces before "not found".
TEST_F(CommandTable, AnUnknownNameIsAnsweredNotFoundWithTheNameAsSent) {
  auto promise = std::make_shared<std::promise<Answer>>();
  answer_call(Call{"Get_Settings ", json::object(), app,
                   AnswerSlot([promise](Answer a) { promise->set_value(std::move(a)); })});
  EXPECT_EQ(promise->get_future().get(), Answer(fail("Command Get_Settings  not found")));
}

TEST_F(CommandTable, AnAtOnceCommandAnswersWhileASlowTaskIsStillRunning) {
  std::promise<void> release;
  release_slow = &release;
  auto slow = send("slow_task", {{"value", "late"}});
  ASSERT_TRUE(slow.handled);
  // The at-once answer is there when dispatch returns, before the task's.
  auto quick = send("echo_text", {{"value", "now"}});
  ASSERT_EQ(quick.answer.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(quick.answer.get(), Answer(R"("now")"));
  EXPECT_EQ(slow.answer.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  // Waiting here also keeps release alive until the task, which polls it through release_slow, is
  // done with it.
  ASSERT_EQ(slow.answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.answer.get(), Answer(R"("late")"));
}

// The call counts as handled although its argument is missing. The body of slow_task must not run
// here, as this test gives it no promise to wait for.
TEST_F(CommandTable, ATaskReportsItsArgumentFailureFromTheTask) {
  auto sent = send("slow_task", json::object());
  ASSERT_TRUE(sent.handled);
  ASSERT_EQ(sent.answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sent.answer.get(),
            Answer(fail("invalid argument `value` for command `slow_task`: command slow_task missing required key value")));
}

TEST_F(CommandTable, EveryNameOfTheApplicationTableIsWithinBoundsAndUnique) {
  std::set<std::string_view> seen;
  // A name outside the bounds would never be found, as the 5 and 21 byte entries of the test table
  // show; insert() reports false for a name seen before.
  for (const auto& command : command_table()) {
    EXPECT_GE(command.name.size(), kShortestName) << command.name;
    EXPECT_LE(command.name.size(), kLongestName) << command.name;
    EXPECT_TRUE(seen.insert(command.name).second) << command.name << " twice";
  }
}

}  // namespace
}  // namespace launcher::commands

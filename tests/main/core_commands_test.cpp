/*
 * Checks what a page's log message looks like once written: log_safe alone on a table of texts,
 * then log_frontend through captured stderr.
 */
#include "main/core_commands.h"

#include <gtest/gtest.h>

#include "core/log_line.h"
#include "support/recording_event_sink.h"

namespace launcher::commands {
namespace {

TEST(LogFrontend, ControlCharactersAreWrittenAsEscapes) {
  struct Case {
    const char* shows;
    std::string text;
    std::string logged;
  };
  // The NUL case gives its length, since a literal read as a C string would end at the NUL.
  // "\xc2\x9b" is cut before "31m" because a hex escape takes every hex digit that follows. C2 9B
  // is a C1 control and is escaped; C2 A0 lies just past that range and stays.
  const Case cases[] = {
      {"plain text stays as it is", "Loaded 3 servers", "Loaded 3 servers"},
      {"a line break cannot start a forged line", "ok\n[ui:error] forged", "ok\\n[ui:error] forged"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"a terminal escape sequence", "\x1b[2J\x1b]0;title\x07", "\\u001b[2J\\u001b]0;title\\u0007"},
      {"a NUL byte and DEL", std::string("a\0b\x7f", 4), "a\\u0000b\\u007f"},
      {"C1 controls in UTF-8", "\xc2\x9b" "31m \xc2\x85", "\\u009b31m \\u0085"},
      {"other non-ASCII text stays", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8 \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8 \xf0\x9f\x8e\xae"},
      {"backslashes stay", "C:\\Games\\n", "C:\\Games\\n"},
      {"a lone C2 byte at the end", "x\xc2", "x\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_safe(c.text), c.logged) << c.shows;
}

TEST(LogFrontend, WritesOneLineWhateverThePageSends) {
  runtime::Runtime rt(1);
  App app(rt, std::make_shared<RecordingEventSink>());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(log_frontend(app, "warn\n", "two\nlines\x1b[0m"));
  ASSERT_TRUE(log_frontend(app, "", "empty level"));
  // The level is escaped like the message, so the only real line breaks are the ones that end the
  // two entries.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ui:warn\\n] two\\nlines\\u001b[0m\n[ui:] empty level\n");
}

}  // namespace
}  // namespace launcher::commands

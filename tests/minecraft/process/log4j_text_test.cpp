/*
 * Log4j XML console output goes through log4j_line_to_text one line at a time, and the plain lines
 * that come back are compared with a list; the attribute lookup is then checked on single tags.
 * The state passed with each line carries an event's level and thread from its opening tag to the
 * message, which arrives on a later line.
 */
#include "minecraft/process/log4j_text.h"

#include <gtest/gtest.h>

namespace launcher::process {
namespace {

// Each case feeds its lines through one state and lists what comes out.
TEST(Log4jLineToText, TurnsEventsBackIntoPlainLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> texts;
  };
  // Only the first line of a message gets the [thread/LEVEL] prefix; its later lines and a
  // throwable come out bare.
  const Case cases[] = {
      {"a typical three-line event",
       {R"(<log4j:Event logger="dhj" timestamp="1" level="WARN" thread="Render thread">)",
        "  <log4j:Message><![CDATA[Missing sound]]></log4j:Message>", "</log4j:Event>"},
       {"[Render thread/WARN]: Missing sound"}},
      {"a message over three lines",
       {R"(<log4j:Event level="INFO" thread="main">)", "<log4j:Message><![CDATA[first", "second",
        "third]]></log4j:Message>", "</log4j:Event>"},
       {"[main/INFO]: first", "second", "third"}},
      {"a body that closes at the start of its line",
       {"<log4j:Message><![CDATA[a", "]]></log4j:Message>"},
       {"a"}},
      {"a throwable after a message has no prefix",
       {R"(<log4j:Event level="ERROR" thread="Worker">)", "<log4j:Message><![CDATA[boom]]></log4j:Message>",
        "<log4j:Throwable><![CDATA[java.lang.RuntimeException: x]]></log4j:Throwable>"},
       {"[Worker/ERROR]: boom", "java.lang.RuntimeException: x"}},
      {"an event without level and thread", {"<log4j:Event>", "<log4j:Message><![CDATA[hi]]>"}, {"[main/INFO]: hi"}},
      {"a message on the event's own line is lost",
       {R"(<log4j:Event level="INFO" thread="t"><log4j:Message><![CDATA[lost]]></log4j:Message>)"},
       {}},
      {"plain output stays as it is, leading spaces too", {"  plain line", "[12:00:00] [main/INFO]: x"},
       {"  plain line", "[12:00:00] [main/INFO]: x"}},
      {"attribute values are taken raw", {R"(<log4j:Event level="A&amp;B" thread="x">)", "<log4j:Message><![CDATA[m]]>"},
       {"[x/A&amp;B]: m"}},
  };
  for (const auto& c : cases) {
    Log4jState state;
    std::vector<std::string> texts;
    std::string text;
    // A false return means the line gives no output, so text is not read then. In the first case
    // three inputs give one text, from the middle line.
    for (const auto& line : c.lines)
      if (log4j_line_to_text(line, state, text)) texts.push_back(text);
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(XmlAttribute, NeedsTheSpaceTheNameAndBothQuotes) {
  EXPECT_EQ(xml_attribute(R"(<e level="WARN">)", "level"), "WARN");
  // The name must start right after a space, so xlevel does not match level. An empty quoted
  // value, unlike an unclosed one, counts as present.
  EXPECT_EQ(xml_attribute(R"(<e xlevel="WARN">)", "level"), std::nullopt);
  EXPECT_EQ(xml_attribute(R"(<e level="WARN)", "level"), std::nullopt);
  EXPECT_EQ(xml_attribute(R"(<e level="">)", "level"), "");
}

}  // namespace
}  // namespace launcher::process

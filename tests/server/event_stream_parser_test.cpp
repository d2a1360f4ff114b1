/*
 * Feeds a byte stream to EventStreamParser in pieces cut at arbitrary places and checks the events
 * that come out, then checks how event_revision reads a number from one event. Bytes go in through
 * append, which fails once an unfinished event outgrows the cap, and next_event is called until it
 * has nothing more to give. Events come out with CR LF turned into LF and with their closing blank
 * line kept; text of that form is what event_revision takes.
 */
#include "server/event_stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher::server {
namespace {

// Feeds the pieces one after another and gathers every whole event.
std::vector<std::string> events_of(const std::vector<std::string>& pieces) {
  // One parser takes all the pieces, because a half-read event or a trailing carriage return must
  // carry over from one piece to the next.
  EventStreamParser parser;
  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    // ASSERT_TRUE can't be used in a function that returns a value, so a refused piece is noted as
    // a failure and the loop goes on.
    EXPECT_TRUE(parser.append(piece).has_value());
    while (auto event = parser.next_event()) out.push_back(*event);
  }
  return out;
}

TEST(EventStreamParser, CutsEventsAtBlankLinesWhateverThePieces) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
  };
  // The split CR LF case joins to "data: 5\r\n\r\n", so the parser has to pair a carriage return
  // with a line feed from a later piece. In the lone carriage return case the second \r belongs to
  // the line end and goes, while the first is content and stays.
  const std::vector<Case> cases = {
      {"two events in one piece", {"data: 1\n\ndata: 2\n\n"}, {"data: 1\n\n", "data: 2\n\n"}},
      {"crlf inside a piece", {"id: 4\r\ndata: 5\r\n\r\n"}, {"id: 4\ndata: 5\n\n"}},
      {"crlf split between pieces", {"data: 5\r", "\n\r", "\n"}, {"data: 5\n\n"}},
      {"mixed line ends", {"data: 5\n\r\n"}, {"data: 5\n\n"}},
      {"unfinished event waits", {"data: 5\n"}, {}},
      {"extra blank lines make empty events", {"a\n\n\n\nb\n\n"}, {"a\n\n", "\n\n", "b\n\n"}},
      {"lone carriage return is kept", {"data: 5\r\r\n\n"}, {"data: 5\r\n\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.pieces), c.events) << c.name;
}

TEST(EventStreamParser, AnEventSplitByteByByteComesOutWhole) {
  // Cut into single bytes, this parts each CR LF pair and each two-byte character.
  const std::string stream = "event: catalog\r\ndata: +12\r\n\r\ndata: \xC3\xA9t\xC3\xA9\n\n";
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  auto events = events_of(bytes);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "event: catalog\ndata: +12\n\n");
  EXPECT_EQ(events[1], "data: \xC3\xA9t\xC3\xA9\n\n");  // the two-byte characters stay intact
  EXPECT_EQ(event_revision(events[0]), 12u);
}

TEST(EventStreamParser, AnEndlessLineIsCutAtTheCap) {
  EventStreamParser parser(1024);
  const std::string chunk(256, 'x');
  EXPECT_TRUE(parser.append("data: 1\n\n").has_value());
  // 4 * 256 = 1024 bytes without a line end just fit. The whole event appended before them is
  // still waiting to be taken and doesn't count.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(parser.append(chunk).has_value()) << i;  // exactly the cap
  EXPECT_FALSE(parser.append("x").has_value());
}

TEST(EventStreamParser, AnEventLongerThanTheCapFailsEvenWhenItEndsInTheSamePiece) {
  EventStreamParser parser(1024);
  EXPECT_TRUE(parser.append(std::string(1000, 'x')).has_value());
  // 1000 + 100 = 1100 bytes come before the blank line, so the event is over the cap although this
  // piece also ends it.
  std::string rest(100, 'x');
  rest += "\n\n";
  EXPECT_FALSE(parser.append(rest).has_value());
}

TEST(EventStreamParser, WholeEventsDoNotCountAgainstTheCap) {
  EventStreamParser parser(64);
  std::string many;
  // Ten events of 9 bytes and ninety of 10 make 990 bytes, far beyond the cap of 64, yet no
  // unfinished event is left over.
  for (int i = 0; i < 100; ++i) many += "data: " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(parser.append(many).has_value());
  int count = 0;
  while (parser.next_event()) ++count;
  EXPECT_EQ(count, 100);
  EXPECT_TRUE(parser.append(std::string(60, 'y')).has_value());
}

TEST(EventStreamParser, TheDefaultCapIsOneMebibyte) {
  EventStreamParser parser;
  const std::string chunk(64 * 1024, 'z');
  // 16 * 64 KiB is exactly 1 MiB, so the single byte after the loop is the first one too many.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(parser.append(chunk).has_value()) << i;
  EXPECT_FALSE(parser.append("z").has_value());
}

TEST(EventRevision, ReadsTheFirstDataLine) {
  struct Case {
    const char* name;
    const char* event;
    std::optional<std::uint64_t> revision;
  };
  // The first data line decides alone, even when it is invalid and a later one would do. The
  // no-break space case splits its literal because a hex escape takes in all hex digits that
  // follow: \xA07 would swallow the 7.
  const std::vector<Case> cases = {
      {"plain", "data: 7\n\n", 7},
      {"no blank after colon", "data:7\n\n", 7},
      {"leading plus", "data: +7\n\n", 7},
      {"blanks around", "data: \t 7  \n\n", 7},
      {"no-break space around", "data:\xC2\xA0" "7\xC2\xA0\n\n", 7},
      {"largest value", "data: 18446744073709551615\n\n", 18446744073709551615u},
      {"other fields first", "event: update\nid: 3\n: note\ndata: 9\n\n", 9},
      {"minus", "data: -7\n\n", std::nullopt},
      {"empty", "data:\n\n", std::nullopt},
      {"only plus", "data: +\n\n", std::nullopt},
      {"two to the sixty-fourth", "data: 18446744073709551616\n\n", std::nullopt},
      {"letter among digits", "data: 7a\n\n", std::nullopt},
      {"inner blank", "data: 7 8\n\n", std::nullopt},
      {"first data line invalid, later valid", "data: x\ndata: 8\n\n", std::nullopt},
      {"no data line", "event: ping\n\n", std::nullopt},
      {"upper-case field", "Data: 7\n\n", std::nullopt},
      {"indented field", " data: 7\n\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(event_revision(c.event), c.revision) << c.name;
}

}  // namespace
}  // namespace launcher::server

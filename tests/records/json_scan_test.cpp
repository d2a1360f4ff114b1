// The strict reader's quick scan against nlohmann's own SAX parser: whatever
// the scan vouches for, nlohmann must accept and read to the same events,
// and the reader's answer (value or error, with its position) must be the
// one nlohmann's path alone gave.
#include "records/json_scan.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "minecraft/meta/asset_index.h"
#include "records/record.h"
#include "support/deep_json.h"
#include "support/json_events.h"
#include "support/time_bound.h"

namespace launcher::records {
namespace {

using test::float_event;
using test::nlohmann_events;
using test::scan_events;
using Events = test::JsonEvents;

// Makes a text printable for traces and events; raw bytes such as 0x01 or a cut UTF-8 sequence
// turn up in many of the texts below.
std::string shown(std::string_view bytes) { return test::shown_bytes(bytes); }

// A JSON value's events, read in its own order (objects by key, the last of
// a repeated key kept), kinds and float bits included.
void walk(const nlohmann::json& j, Events& out) {
  using V = nlohmann::json::value_t;
  // The wording of these events only has to agree with itself, because check_agrees compares
  // walked output with walked output and keeps the parsers' own event lists for a separate
  // comparison.
  switch (j.type()) {
    case V::null: out.emplace_back("null"); return;
    case V::boolean: out.emplace_back(j.get<bool>() ? "true" : "false"); return;
    // Signed and unsigned stay apart: -0 gives "int 0" and 0 gives "uint 0", although both dump as
    // 0.
    case V::number_integer: out.push_back(fmt::format("int {}", j.get<std::int64_t>())); return;
    case V::number_unsigned: out.push_back(fmt::format("uint {}", j.get<std::uint64_t>())); return;
    case V::number_float: out.push_back(float_event(j.get<double>())); return;
    case V::string: out.push_back("string " + shown(j.get_ref<const std::string&>())); return;
    // The members come out sorted by key, whatever the order in the text, so {"b":1,"a":2} lists
    // a's 2 before b's 1. A change of member order between two parses therefore does not show
    // here.
    case V::object:
      out.emplace_back("object");
      for (const auto& [k, v] : j.items()) {
        out.push_back("key " + shown(k));
        walk(v, out);
      }
      // The closing event keeps the nesting visible. Without it [[1],2] and [[1,2]] would both
      // read as array, array, uint 1, uint 2.
      out.emplace_back("end");
      return;
    case V::array:
      out.emplace_back("array");
      for (const auto& v : j) walk(v, out);
      out.emplace_back("end");
      return;
    // What is left is nlohmann's binary and discarded kinds, which a successful parse of JSON text
    // does not produce.
    default: out.emplace_back("other"); return;
  }
}

Events walked(const nlohmann::json& j) {
  Events out;
  walk(j, out);
  return out;
}

// A refusing scan beside an accepting nlohmann is a normal outcome, while the reverse has already
// failed an expectation in check_agrees. The tests add these flags up as 0 or 1.
struct Verdicts {
  bool scan_accepted;
  bool nlohmann_accepted;
};

// The properties every text must hold; returns what each side said, so a
// caller can see the cases exercise both answers.
Verdicts check_agrees(std::string_view text) {
  // substr stops at the end of a shorter text, so only long ones, such as the hostile nesting
  // case, are cut in the trace.
  SCOPED_TRACE(shown(text.substr(0, 300)));
  const auto s = scan_events(text);
  const auto n = nlohmann_events(text);
  // The comparison runs one way. A refusal by the scan claims nothing about the text, and the
  // events it sent before stopping may be incomplete, so they are compared only once it has
  // accepted.
  if (s.accepted) {
    EXPECT_TRUE(n.accepted) << "the scan vouched for text nlohmann refuses";
    EXPECT_EQ(s.events, n.events);
  }

  // The reader as a whole against nlohmann's own value.
  const auto read = parse_value(text);
  // This has to come first: nlohmann skips a leading byte-order mark and may go on to return a
  // value, which would make the last branch expect one from the reader too.
  if (text.starts_with("\xEF\xBB\xBF")) {
    EXPECT_FALSE(read) << "a byte-order mark is refused";
  } else if (n.accepted && n.deepest > kMaxDepth) {
    // nlohmann sets no depth limit of its own, so its value cannot serve as the expected answer
    // here. Text that is both too deep and malformed goes to the branch below instead, where it is
    // enough that both sides fail.
    EXPECT_FALSE(read);
    if (!read) {
      // Only the start is compared because the position depends on the text; the rows of cases()
      // pin exact columns.
      EXPECT_TRUE(read.error().starts_with("recursion limit exceeded at line ")) << read.error();
    }
  } else {
    // Stays empty when parse throws. That covers syntax errors and also numbers such as 1e309,
    // which nlohmann reports with a different exception type, hence the catch of their common
    // base.
    std::optional<nlohmann::json> expected;
    try {
      expected = nlohmann::json::parse(text);
    } catch (const std::exception&) {
    }
    // This compares only whether there is a value, not the wording of an error; that is checked
    // row by row against Case::answer.
    EXPECT_EQ(read.has_value(), expected.has_value()) << (read ? read->dump() : std::string(read.error()));
    if (read && expected) {
      // Comparing the two values with == would be weaker: nlohmann treats a signed 1, an unsigned
      // 1 and 1.0 as equal, and 0.0 as equal to -0.0. The walked events tell them apart.
      EXPECT_EQ(walked(*read), walked(*expected));
    }
  }
  return {s.accepted, n.accepted};
}

struct Case {
  const char* what;
  // A std::string rather than a character pointer, so that rows with an embedded NUL byte keep the
  // bytes after it.
  std::string text;
  // parse_value's answer as nlohmann's path alone gave it: the compact
  // value, or the error with its position.
  std::string answer;
};

std::string scan_answer_of(std::string_view text) {
  auto read = parse_value(text);
  return read ? read->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : read.error();
}

// Nothing is put between the two halves, so with "[" and "]" the result is valid JSON, but with
// {"a": the innermost member has no value. The depth error comes before that matters: 128 levels
// of five bytes fill 640 columns, and the brace that goes too deep stands at column 641.
std::string nested(int levels, std::string_view open, std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

using namespace std::string_literals;

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Numbers, at every boundary of nlohmann's three kinds.
      {"zero", "0", "0"},
      {"minus zero is a signed integer", "-0", "0"},
      {"minus zero in a list", "[-0,0,-0.0,0.0]", "[0,0,-0.0,0.0]"},
      {"largest signed", "9223372036854775807", "9223372036854775807"},
      {"one past the largest signed is unsigned", "9223372036854775808", "9223372036854775808"},
      {"smallest signed", "-9223372036854775808", "-9223372036854775808"},
      {"one below the smallest signed is a double", "-9223372036854775809", "-9.223372036854776e+18"},
      {"far below the smallest signed", "-18446744073709551616", "-1.8446744073709552e+19"},
      {"largest unsigned", "18446744073709551615", "18446744073709551615"},
      {"one past the largest unsigned is a double", "18446744073709551616", "1.8446744073709552e+19"},
      {"a long integer", "123456789012345678901234567890", "1.2345678901234568e+29"},
      {"large double", "1e308", "1e+308"},
      {"past the largest double", "1e309", "number overflow parsing '1e309' at line 1 column 5"},
      {"past the largest double, negative", "[-1e400]", "number overflow parsing '-1e400' at line 1 column 8"},
      {"below the smallest double reads as zero", "1e-400", "0.0"},
      {"below the smallest double, negative", "-1e-400", "-0.0"},
      {"smallest subnormal", "5e-324", "5e-324"},
      {"just over half the smallest subnormal", "2.4703282292062328e-324", "5e-324"},
      {"just under half the smallest subnormal", "2.4703282292062327e-324", "0.0"},
      {"largest subnormal", "2.225073858507201e-308", "2.225073858507201e-308"},
      {"halfway between two doubles", "9007199254740993.0", "9.007199254740992e+15"},
      {"a long mantissa", "0.1000000000000000055511151231257827021181583404541015625",
       "0.1"},
      {"one point zero is a double", "1.0", "1.0"},
      {"exponent forms", "[1E2,1e+2,1e-2,-1.5E-3,0e0]", "[100.0,100.0,0.01,-0.0015,0.0]"},
      {"leading zero", "01", "trailing characters at line 1 column 2"},
      {"leading zero in a list", "[00]", "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 4"},
      {"minus alone", "-", "syntax error while parsing value - invalid number; expected digit after '-' at line 1 column 1"},
      {"minus then a letter", "[-a]", "syntax error while parsing value - invalid number; expected digit after '-' at line 1 column 3"},
      {"point without a fraction", "1.", "syntax error while parsing value - invalid number; expected digit after '.' at line 1 column 2"},
      {"fraction without an integer", ".5", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"exponent without digits", "1e", "syntax error while parsing value - invalid number; expected '+', '-', or digit after exponent at line 1 column 2"},
      {"signed exponent without digits", "1e+", "syntax error while parsing value - invalid number; expected digit after exponent sign at line 1 column 3"},
      {"plus sign", "+1", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"hexadecimal", "0x10", "trailing characters at line 1 column 2"},
      {"not a number", "[NaN]", "syntax error while parsing value - invalid literal at line 1 column 2"},

      // Strings.
      {"every simple escape", R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
      {"an escaped NUL", R"(["a\u0000b"])", "[\"a\\u0000b\"]"},
      {"a two-byte escape", R"("\u00e9\u00E9")", "\"\xC3\xA9\xC3\xA9\""},
      {"a three-byte escape", R"("\u20AC\uFFFF")", "\"\xE2\x82\xAC\xEF\xBF\xBF\""},
      {"a surrogate pair", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {"the last code point", R"("\uDBFF\uDFFF")", "\"\xF4\x8F\xBF\xBF\""},
      {"a lone high surrogate", R"("\uD83D")",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 column 8"},
      {"a lone low surrogate", R"("\uDE00x")",
       "syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF at line 1 column 7"},
      {"two high surrogates", R"("\uD83D\uD83D")",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 column 13"},
      {"a high surrogate then plain text", R"("\uD83Dxx")",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 column 8"},
      {"a high surrogate then another escape", R"("\uD83D\n")",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF at line 1 column 9"},
      {"a short \\u", R"("\u12")", "syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits at line 1 column 6"},
      {"a \\u with a bad digit", R"("\u12g4")", "syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits at line 1 column 6"},
      {"an unknown escape", R"("\a")", "syntax error while parsing value - invalid string: forbidden character after backslash at line 1 column 3"},
      {"an escape at the end", "\"\\", "syntax error while parsing value - invalid string: forbidden character after backslash at line 1 column 2"},
      {"raw UTF-8 of every length", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"overlong NUL", "\"\xC0\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 2"},
      {"overlong three-byte", "\"\xE0\x80\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
      {"past the last code point", "\"\xF4\x90\x80\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
      {"a byte no UTF-8 has", "\"\xF5\x80\x80\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 2"},
      {"a lone continuation byte", "\"a\x80\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
      {"a sequence cut by the quote", "\"\xE2\x82\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 4"},
      {"a sequence cut by the end", "\"\xF0\x9F\x98", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 4"},
      {"invalid UTF-8 in a key", "{\"k\xFF\":1}", "syntax error while parsing object key - invalid string: ill-formed UTF-8 byte at line 1 column 4"},
      {"a raw tab", "\"a\tb\"", "syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t at line 1 column 3"},
      {"a raw newline", "[\"a\nb\"]", "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n at line 2 column 0"},
      {"a raw unit separator", "\"\x1F\"", "syntax error while parsing value - invalid string: control character U+001F (US) must be escaped to \\u001F at line 1 column 2"},
      {"DEL is plain text", "\"\x7F\"", "\"\x7F\""},
      {"a NUL byte in a string", "\"a"s + '\0' + "b\"", "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000 at line 1 column 3"},
      {"an unclosed string", "\"abc", "syntax error while parsing value - invalid string: missing closing quote at line 1 column 4"},

      // Structure.
      {"empty text", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"white space only", " \t\r\n ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 2 column 1"},
      {"white space around", " \t\r\n[ 1 , { \"a\" : null } ]\n\t ", R"([1,{"a":null}])"},
      {"other white space", "\f1", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"a trailing comma in a list", "[1,]", "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
      {"a trailing comma in an object", R"({"a":1,})", "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 8"},
      {"a leading comma", "[,1]", "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal at line 1 column 2"},
      {"two commas", "[1,,2]", "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal at line 1 column 4"},
      {"a missing comma", "[1 2]", "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 5"},
      {"a missing colon", R"({"a" 1})", "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 column 7"},
      {"a key that is not a string", "{1:2}", "syntax error while parsing object key - unexpected number literal; expected string literal at line 1 column 3"},
      {"a key without a value", R"({"a"})", "syntax error while parsing object separator - unexpected '}'; expected ':' at line 1 column 5"},
      {"a mismatched bracket", "[1}", "syntax error while parsing array - unexpected '}'; expected ']' at line 1 column 3"},
      {"an unclosed list", "[1", "syntax error while parsing array - unexpected end of input; expected ']' at line 1 column 2"},
      {"an unclosed object", R"({"a":1)", "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 6"},
      {"a second value", "1 2", "trailing characters at line 1 column 3"},
      {"garbage after a list", "[] x", "trailing characters at line 1 column 4"},
      {"a closing bracket too many", "{}}", "trailing characters at line 1 column 3"},
      {"nested empty containers", R"([[],{},[{}],{"a":[]},{"":{}}])", R"([[],{},[{}],{"a":[]},{"":{}}])"},
      {"keys kept in order, the last of a repeat", R"({"b":1,"a":2,"b":[3]})", R"({"a":2,"b":[3]})"},
      {"literals", "[true,false,null]", "[true,false,null]"},
      {"a cut literal", "[tru]", "syntax error while parsing value - invalid literal at line 1 column 5"},
      {"a literal with a tail", "nullx", "trailing characters at line 1 column 5"},
      {"a capital literal", "True", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"a NUL byte before a value", "\0"s + "1", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
      // nlohmann reads a NUL byte as the end of its input.
      {"a NUL byte after the value", "[1]"s + '\0' + "garbage", "[1]"},
      {"a NUL byte between members", "[1"s + '\0' + "]", "syntax error while parsing array - unexpected end of input; expected ']' at line 1 column 3"},
      {"a byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"a comment", "[1/*x*/]", "syntax error while parsing array - invalid literal at line 1 column 3"},
      {"at the depth limit", nested(kMaxDepth, "[", "]"), nested(kMaxDepth, "[", "]")},
      {"one past the depth limit", nested(kMaxDepth + 1, "[", "]"), "recursion limit exceeded at line 1 column 129"},
      {"objects past the depth limit", nested(kMaxDepth + 1, "{\"a\":", "}"), "recursion limit exceeded at line 1 column 641"},
      {"far past the depth limit, unclosed", std::string(test::kHostileDepth, '['), "recursion limit exceeded at line 1 column 129"},
  };
  // The table is built on the first call and lasts until the program ends, so the reference stays
  // valid for the caller.
  return table;
}

// Each row is checked twice: check_agrees compares the reader with nlohmann as it behaves now, and
// the written answer holds the wording and position still.
TEST(JsonScan, AgreesWithNlohmannOnEveryTrickyCase) {
  int scanned = 0;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    scanned += check_agrees(c.text).scan_accepted;
    EXPECT_EQ(scan_answer_of(c.text), c.answer);
  }
  // A scan that refused everything would pass the checks above, since its events are compared only
  // when it accepts. This floor rules that out.
  EXPECT_GT(scanned, 20);
}

// The scan refuses what it cannot read exactly as nlohmann does, and so
// hands those texts to nlohmann rather than reading them on its own.
TEST(JsonScan, LeavesNumbersOutsideItsKindsToNlohmann) {
  // The two integers lie one step outside the 64-bit ranges, and nlohmann reads them as doubles.
  // It reads 1e-400 as 0.0 and reports 1e309 as an overflow. The scan has to decline all four
  // rather than settle on a value.
  for (const char* text : {"18446744073709551616", "-9223372036854775809", "1e309", "1e-400"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(scan_events(text).accepted);
  }
  // The counterpart from inside the limits: the two integers are the direct neighbours of those
  // refused above, and 5e-324 is the smallest double above zero. The final "end" shows that the
  // scan got through the whole list.
  EXPECT_EQ(scan_events("[5e-324,-9223372036854775808,18446744073709551615]").events,
            (Events{"array", float_event(5e-324), "int -9223372036854775808", "uint 18446744073709551615", "end"}));
}

// A described record read through the scan and, where it stops partway, the
// fallback: the record must come out as nlohmann's path alone gave it, with
// nothing of what the scan had already filled in, and an error the record
// raises mid-document keeps its words and place.
TEST(JsonScan, RecordsReadAsBeforeWhereverTheScanStops) {
  using minecraft::meta::AssetIndex;
  // Both pieces are 26 bytes long and the {"objects":{ in front of them is 12, which the columns
  // in the answers rest on. In the last row 12 + 26 + 1 + 26 makes 65, so the closing braces stand
  // at 66, 67 and 68, and the third is the trailing character. Changing a piece moves those
  // columns.
  const std::string a = R"("a":{"hash":"aa","size":1})";
  const std::string b = R"("b":{"hash":"bb","size":2})";
  // The answer is either the compact record or the error sentence. Members the record does not
  // describe, such as "extra" and "big", are missing from the compact form, yet their numbers
  // still make the scan stop after entries have been read.
  const struct {
    const char* what;
    std::string text;
    std::string answer;
  } records[] = {
      {"names in order", "{\"objects\":{" + a + "," + b + "}}",
       R"({"objects":{"a":{"hash":"aa","size":1},"b":{"hash":"bb","size":2}}})"},
      {"names out of order", "{\"objects\":{" + b + "," + a + "}}",
       R"({"objects":{"a":{"hash":"aa","size":1},"b":{"hash":"bb","size":2}}})"},
      {"a repeated name keeps the later entry", "{\"objects\":{" + b + "," + a + R"(,"b":{"hash":"cc","size":3}}})",
       R"({"objects":{"a":{"hash":"aa","size":1},"b":{"hash":"cc","size":3}}})"},
      {"a number the scan leaves to nlohmann, after the map filled",
       "{\"objects\":{" + a + "," + b + R"(,"c":{"hash":"cc","size":3,"extra":1e-400}}})",
       R"({"objects":{"a":{"hash":"aa","size":1},"b":{"hash":"bb","size":2},"c":{"hash":"cc","size":3}}})"},
      {"a number the scan leaves to nlohmann, then a repeat",
       "{\"objects\":{" + a + R"(,"c":{"hash":"cc","size":3,"big":18446744073709551616},"a":{"hash":"dd","size":4}}})",
       R"({"objects":{"a":{"hash":"dd","size":4},"c":{"hash":"cc","size":3}}})"},
      {"a value out of range mid-document", "{\"objects\":{" + a + R"(,"b":{"hash":"bb","size":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 66"},
      {"a missing member mid-document", "{\"objects\":{" + a + ",\n" + R"("b":{"hash":"bb"}}})",
       "missing field `size` at line 2 column 17"},
      {"a double where a size goes", "{\"objects\":{" + a + R"(,"b":{"hash":"bb","size":1e-400}}})",
       "invalid type: floating point `0.0`, expected u64 at line 1 column 70"},
      {"the wrong kind at the top", "[]", "invalid type: sequence, expected struct AssetIndex at line 1 column 1"},
      {"a syntax fault at the very end", "{\"objects\":{" + a + "," + b + "}}}",
       "trailing characters at line 1 column 68"},
  };
  for (const auto& c : records) {
    SCOPED_TRACE(c.what);
    // In the row with 1e-400 under "extra", a and b are complete before the scan gives up. If the
    // second reading added to that half-filled record instead of starting clean, entries could
    // appear twice or a stale one could survive.
    auto read = parse<AssetIndex>(c.text);
    // Both outcomes become a string, so a record that reads where an error was expected fails with
    // its JSON set against the sentence.
    EXPECT_EQ(read ? to_compact(*read) : read.error(), c.answer);
  }
}

// Documents built from the pieces nlohmann reads differently or refuses,
// then bent a byte or a span at a time.
class Documents {
 public:
  // The same seed gives the same documents on every run with the same standard library, so a
  // failure can be repeated.
  explicit Documents(std::uint64_t seed) : random_(seed) {}

  // Builds one value, puts white space around it one time in four, then bends it zero to three
  // times. A text that was never bent can still be invalid, because the string and number pieces
  // include broken ones.
  std::string next() {
    std::string text;
    value(text, 0);
    if (pick(4) == 0) text = " " + text + "\n";
    for (int bends = static_cast<int>(pick(4)); bends > 0; --bends) bend(text);
    return text;
  }

 private:
  // Returns an index from 0 to n - 1, each equally likely. n must be at least 1: for 0 the
  // unsigned n - 1 wraps to the largest value and the result could be any index.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  // Taking the array by reference lets the compiler supply its length, so the index stays in range
  // when a table grows.
  template <class T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[pick(N)];
  }

  void space(std::string& text) {
    // The repeated empty string is a weight: three draws in seven add no space.
    static const char* const kSpace[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    text += one_of(kSpace);
  }

  void string(std::string& text) {
    static const char* const kPieces[] = {
        "a", "plain text ", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u00e9", "\\u20AC",
        "\\uD83D\\uDE00", "\\uDBFF\\uDFFF", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x7F",
        "\\uD83D", "\\uDE00", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\x01", "\xE0\x80\x80"};
    text += '"';
    // Zero to four pieces, so one string in five is empty.
    for (std::size_t n = pick(5); n > 0; --n) text += one_of(kPieces);
    text += '"';
  }

  void number(std::string& text) {
    // Seven of the 28 entries make nlohmann refuse the text: 1e309 and the six malformed ones from
    // "01" to "1e+". Others, such as 18446744073709551616 and 1e-400, are valid but refused by the
    // scan, and so feed the nlohmann_only count in the test below.
    static const char* const kNumbers[] = {
        "0", "-0", "1", "-1", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "1e308", "1e309", "1e-400",
        "5e-324", "2.4703282292062328e-324", "1.0", "-0.0", "0.1", "1E+2", "12.5e-3", "3.141592653589793238462643",
        "01", "-", "1.", ".5", "1e", "1e+", "123456789012345678901"};
    text += one_of(kNumbers);
  }

  void value(std::string& text, int depth) {
    // Kinds 0 and 1 are the containers that recurse. Past depth 5 the draw is 2 + pick(4), that is
    // 2 to 5, so only scalars remain and the recursion ends at depth 6. Kind 5 falls to the
    // default and is a second number, which makes numbers twice as likely as strings or literals.
    const std::size_t kind = depth > 5 ? 2 + pick(4) : pick(6);
    switch (kind) {
      case 0:
        text += '[';
        // The length, zero to three, is drawn once in the initialiser. Drawing it in the condition
        // would change the limit on each pass.
        for (std::size_t i = 0, n = pick(4); i < n; ++i) {
          if (i) text += ',';
          space(text);
          value(text, depth + 1);
          space(text);
        }
        text += ']';
        return;
      case 1:
        text += '{';
        for (std::size_t i = 0, n = pick(4); i < n; ++i) {
          if (i) text += ',';
          space(text);
          // Keys come from the same pieces as values, so they can be empty, repeated within one
          // object or ill-formed.
          string(text);
          space(text);
          text += ':';
          space(text);
          value(text, depth + 1);
        }
        text += '}';
        return;
      case 2: string(text); return;
      case 3: number(text); return;
      case 4: {
        static const char* const kLiterals[] = {"true", "false", "null"};
        text += one_of(kLiterals);
        return;
      }
      default: number(text); return;
    }
  }

  // Makes one random edit, and copes with text that earlier bends have emptied. The byte table
  // mixes punctuation with a NUL, which nlohmann takes as the end of its input, and with UTF-8
  // bytes that are invalid without the right neighbours.
  void bend(std::string& text) {
    static const char kBytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', 'u', '0', '9', 'e', '-', '.',
                                  't', ' ', '\n', '\0', '\x7F', '\x80', '\xC3', '\xED', '\xF4', '\xFF'};
    // pick cannot take 0, so an empty text uses position 0, where inserting and resizing still
    // work.
    const std::size_t at = text.empty() ? 0 : pick(text.size());
    switch (pick(5)) {
      case 0: if (!text.empty()) text.erase(at, 1); return;
      case 1: text.insert(at, 1, one_of(kBytes)); return;
      case 2: if (!text.empty()) text[at] = one_of(kBytes); return;
      // The position is below the size, so this cuts off at least the last byte of a text that is
      // not empty.
      case 3: text.resize(at); return;
      // Repeats up to seven bytes in place: in [1,2], position 1 and length 3 give [1,21,2].
      // substr copies the span before the insert moves anything and stops at the end of the text;
      // a length of 0 changes nothing.
      default: text.insert(at, text.substr(at, pick(8))); return;
    }
  }

  // The one state behind every draw. Adding, removing or reordering a draw changes all the
  // documents that follow, and with them the totals the test below checks.
  std::mt19937_64 random_;
};

TEST(JsonScan, AgreesWithNlohmannOnGeneratedAndBentDocuments) {
  constexpr int kDocuments = 10'000;
  Documents documents(0x5eed'2026);
  int scanned = 0;
  int refused = 0;
  int nlohmann_only = 0;
  const auto started = std::chrono::steady_clock::now();
  // Stops at the first document that disagrees, since one fault could otherwise fail thousands of
  // times. The totals below may then fall short as well, so the first failure is the one to read.
  for (int i = 0; i < kDocuments && !HasFailure(); ++i) {
    const std::string text = documents.next();
    const auto verdicts = check_agrees(text);
    scanned += verdicts.scan_accepted;
    refused += !verdicts.nlohmann_accepted;
    // Counts texts that needed the fallback and still gave a value. While no check has failed,
    // each document falls into exactly one of the three counts, so together they make 10,000.
    nlohmann_only += verdicts.nlohmann_accepted && !verdicts.scan_accepted;
  }
  // Every answer came up often enough for the comparison to mean something.
  EXPECT_GT(scanned, kDocuments / 5);
  EXPECT_GT(refused, kDocuments / 5);
  // The floors come to 2,000, 2,000 and 200 documents. New pieces or weights in Documents can push
  // a count under its floor without any fault in the reader.
  EXPECT_GT(nlohmann_only, kDocuments / 50);
  // The time covers generating the documents as well as parsing them on both sides, so a slower
  // generator or comparison also uses up this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::time_bound(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace launcher::records

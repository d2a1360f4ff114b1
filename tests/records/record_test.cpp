/*
 * Checks that JSON records are read strictly and written back in a fixed form. The sample structs
 * are tied to their JSON shape by describe specialisations and one hand-written converter, and the
 * tests then pass literal documents through the library. Most reading cases go through
 * check_cases, which reads a document once straight from text and once through a parsed JSON
 * value, then compares the two outcomes. The later tests cover nesting and size limits, bounded
 * members, and the pretty, compact and value forms of the writer. Expected errors are compared
 * word for word, so a change of wording or of reported column fails here.
 */
#include "records/record.h"

#include <gtest/gtest.h>

namespace sample {

// Two required members come before a defaulted one, so the array form may stop after two:
// ["l","u"] reads with an empty icon, while ["l"] fails with invalid length 1.
struct Link {
  std::string label;
  std::string url;
  std::string icon;
};

// Has no describe entry; the converter specialisation further down reads and writes it.
enum class Kind { Offline, Password };

// Covers one member of each shape the reader must handle. The eleven members and their defaults
// are repeated in kDefaults and in the "11 elements" errors, so adding, moving or re-defaulting a
// member means updating those texts too.
struct Sample {
  std::uint64_t revision = 0;
  std::string name;
  std::vector<Link> links;
  std::optional<std::string> note;
  // A default other than zero shows that a missing key leaves the initialiser in place:
  // {"name":"n"} is written back with 4096.
  std::uint32_t ram = 4096;
  // A narrow signed type, so the range checks can be tried close to zero: -128 reads, while -129
  // and 128 are refused.
  std::int8_t tiny = 0;
  double ratio = 0;
  std::map<std::string, int> counts;
  nlohmann::json any;
  bool flag = false;
  std::optional<Kind> kind;
};

// Object form only, with a catch-all for the keys it does not name.
struct Card {
  std::string id;
  std::optional<std::string> address;
  // Receives the keys that the description does not name. They are written after the named
  // members.
  launcher::records::Extra extra;
};

struct Player {
  std::string name;
  std::optional<std::string> skin;
};

// Kept by older files as the name alone.
struct Placed {
  std::string file;
  std::string digest;
};

// Bounded in its entries: the list and the map, not what nests in them.
struct Shelf {
  // The bound of 2 counts outer entries, so [[1,2,3,4,5]] is a single row and passes, while
  // [[],[],[]] is three rows and is refused.
  std::vector<std::vector<int>> rows;
  std::optional<std::map<std::string, int>> labels;
  std::vector<int> loose;
};

}  // namespace sample

// The order of the members here is both the order of writing and the position in the array form,
// so swapping two of them changes which value ["l","u"] puts where. As an explicit specialisation
// it must be declared before the first use that would instantiate the template for this type.
template <>
inline constexpr auto launcher::records::describe<sample::Link> =
    record<sample::Link>("Link", required("label", &sample::Link::label), required("url", &sample::Link::url),
                         member("icon", &sample::Link::icon));

// Member order decides what a short array fills: [3,"n"] sets revision and name and leaves the
// other nine at their defaults. Since name is second and required, an array of one element is
// refused.
template <>
inline constexpr auto launcher::records::describe<sample::Sample> = record<sample::Sample>(
    "Sample", member("revision", &sample::Sample::revision), required("name", &sample::Sample::name),
    member("links", &sample::Sample::links), member("note", &sample::Sample::note),
    member("ram", &sample::Sample::ram), member("tiny", &sample::Sample::tiny),
    member("ratio", &sample::Sample::ratio), member("counts", &sample::Sample::counts),
    member("any", &sample::Sample::any), member("flag", &sample::Sample::flag),
    member("kind", &sample::Sample::kind));

// With object_only, ["a"] is refused at its opening bracket, before its elements count for
// anything. With keep_unknown, keys outside id and address are stored in extra instead of being
// skipped.
template <>
inline constexpr auto launcher::records::describe<sample::Card> =
    record<sample::Card>("Card", required("id", &sample::Card::id), member("address", &sample::Card::address))
        .object_only()
        .keep_unknown(&sample::Card::extra);

// An absent skin leaves its key out of the output, whereas a plain optional member such as the
// address of Card is written as null.
template <>
inline constexpr auto launcher::records::describe<sample::Player> =
    record<sample::Player>("Player", required("name", &sample::Player::name),
                           member("skin", &sample::Player::skin).omit_when_absent());

// A bare string goes into file and leaves digest empty, although digest is required in the object
// form. So "b.jar" is accepted, but {"file":"a.jar"} is a missing field error.
template <>
inline constexpr auto launcher::records::describe<sample::Placed> =
    record<sample::Placed>("Placed", required("file", &sample::Placed::file),
                           required("digest", &sample::Placed::digest))
        .object_only()
        .or_text(&sample::Placed::file);

// The {} in each sentence is filled with the bound, giving "a shelf holds 2 rows at most". The
// member loose has no bound, so five entries in it are read.
template <>
inline constexpr auto launcher::records::describe<sample::Shelf> = record<sample::Shelf>(
    "Shelf", member("rows", &sample::Shelf::rows).at_most(2, "a shelf holds {} rows at most"),
    member("labels", &sample::Shelf::labels).at_most(2, "a shelf holds {} labels at most"),
    member("loose", &sample::Shelf::loose));

// A hand-made converter: the name, or an object whose only key is the name.
template <>
struct launcher::records::converter<sample::Kind> {
  // The name stays empty unless the value has one of the two accepted shapes, so a number, a list
  // or a larger object ends in the same error as an unknown name. The type tests must come first:
  // get<std::string> throws on a value that is not a string, and size() == 1 guards the access to
  // the first entry. For {"password":null} the key itself becomes the name.
  static Result<sample::Kind> read(const Gathered& value) {
    std::string name;
    if (value.is_string()) name = value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) name = value.begin().key();
    if (name == "offline") return sample::Kind::Offline;
    if (name == "password") return sample::Kind::Password;
    return fail("unknown variant, expected `offline` or `password`");
  }
  // Writes the plain string whichever form was read, so {"password":null} comes back as
  // "password". Whatever is not Offline is written as "password", so a further enumerator needs
  // its own branch here and in read.
  static nlohmann::json write(const sample::Kind& kind) {
    return kind == sample::Kind::Offline ? "offline" : "password";
  }
};

namespace launcher::records {
namespace {

using sample::Card;
using sample::Player;
using sample::Sample;

// One row of a case table. A successful read and a refusal share the expected field, so a row does
// not say which it is other than by that text.
struct ReadCase {
  const char* what;
  std::string text;
  std::string expected;       // the compact form read back, or the text reader's error
  bool value_sees_it = true;  // false where the JSON value cannot hold the fault (a repeated key)
};

std::string strip_position(const std::string& error) {
  auto at = error.rfind(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

// Reads every case as text and as its parsed value: the two readers must
// agree on every document, and the text reader must give the expected answer.
template <class T>
void check_cases(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    // Names the row in a failure message, since the rows share the same check lines.
    SCOPED_TRACE(c.what);
    auto text = parse<T>(c.text);
    // Success and failure are folded into one string, so a document that is wrongly accepted shows
    // its compact form in the mismatch instead of a bare true or false.
    std::string got = text ? to_compact(*text) : text.error();
    EXPECT_EQ(got, c.expected);

    auto value = parse_value(c.text);
    if (!value) {
      // Not JSON at all: the text reader must refuse it too, with the same words.
      EXPECT_FALSE(text.has_value());
      // The expectation above does not stop the function, so this guard keeps error() from being
      // asked of a read that succeeded.
      if (!text) {
        EXPECT_EQ(value.error(), text.error());
      }
      continue;
    }
    auto from = from_value<T>(*value);
    // For a repeated key the parsed value holds just the later entry, so the value reader may
    // accept what the text reader refuses. Such rows are checked against the text result alone.
    if (!c.value_sees_it) continue;
    // Has to be an ASSERT because the lines below dereference both results. When it fails it
    // returns from check_cases, so the remaining rows of that table are not run.
    ASSERT_EQ(from.has_value(), text.has_value()) << (from ? to_compact(*from) : from.error());
    if (text) {
      EXPECT_EQ(to_compact(*from), to_compact(*text));
      // The value form is built separately from the compact text, so a fault in one writer would
      // not hide a difference between the two readers.
      EXPECT_EQ(to_value(*from), to_value(*text));
    } else {
      EXPECT_EQ(from.error(), strip_position(text.error()));
    }
  }
}

// The compact form of {"name":"n"}, used wherever a document should leave the other members
// untouched. Absent optionals and the empty JSON value appear as null, and a double keeps its
// fraction, hence 0.0.
const std::string kDefaults =
    R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":null})";

// The columns show when a fault is noticed. A missing field or a wrong length is known only at the
// closing bracket, so [3] fails at column 3 and the twelve-element array at column 48. A repeated
// name is refused at the end of the second key, column 18, before its value is read. A repeated
// key inside a map or a free JSON value is no error, and the later value wins.
TEST(Records, ReaderCasesOfAPlainRecord) {
  check_cases<Sample>({
      {"only the required member: defaults elsewhere", R"({"name":"n"})", kDefaults},
      {"keys in any order, every member",
       R"({"kind":"password","flag":true,"any":{"b":[1,{"d":null,"c":2}],"a":"x"},"counts":{"z":1,"a":-2},
           "ratio":2,"tiny":-128,"ram":4294967295,"note":"hi","links":[{"url":"u","label":"l"}],"name":"n","revision":7})",
       R"({"revision":7,"name":"n","links":[{"label":"l","url":"u","icon":""}],"note":"hi","ram":4294967295,"tiny":-128,"ratio":2.0,"counts":{"a":-2,"z":1},"any":{"a":"x","b":[1,{"c":2,"d":null}]},"flag":true,"kind":"password"})"},
      {"array form with the leading members", R"([3,"n"])",
       R"({"revision":3,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":null})"},
      {"array form too short for a required member", R"([3])",
       "invalid length 1, expected struct Sample with 11 elements at line 1 column 3"},
      {"empty array", "[]", "invalid length 0, expected struct Sample with 11 elements at line 1 column 2"},
      {"array form longer than the record",
       R"([0,"n",[],null,1,0,0,{},null,false,null,"extra"])",
       "invalid length 12, expected struct Sample with 11 elements at line 1 column 48"},
      {"nested record in array form", R"({"name":"n","links":[["l","u"],["l2","u2","i"]]})",
       R"({"revision":0,"name":"n","links":[{"label":"l","url":"u","icon":""},{"label":"l2","url":"u2","icon":"i"}],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":null})"},
      {"nested record short of a required member", R"({"name":"n","links":[["l"]]})",
       "invalid length 1, expected struct Link with 3 elements at line 1 column 26"},
      {"nested record missing a required key", R"({"name":"n","links":[{"label":"l"}]})",
       "missing field `url` at line 1 column 34"},
      {"unknown keys skipped whatever they hold",
       R"({"zzz":{"a":[1,{"b":[[]]}],"name":5},"name":"n","other":null})", kDefaults},
      {"an unknown key given twice", R"({"x":1,"name":"n","x":2})", kDefaults},
      {"missing required member", R"({"revision":1})", "missing field `name` at line 1 column 14"},
      {"named key given twice", R"({"name":"n","name":"m"})", "duplicate field `name` at line 1 column 18", false},
      {"null in an optional member reads as absent", R"({"name":"n","note":null,"kind":null})", kDefaults},
      {"null in a required text", R"({"name":null})",
       "invalid type: null, expected a string at line 1 column 12"},
      {"null in a defaulted list", R"({"name":"n","links":null})",
       "invalid type: null, expected a sequence at line 1 column 24"},
      {"null in a flag", R"({"name":"n","flag":null})", "invalid type: null, expected a boolean at line 1 column 23"},
      {"text where a flag goes", R"({"name":"n","flag":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 25"},
      {"object where a text goes", R"({"name":{}})", "invalid type: map, expected a string at line 1 column 9"},
      {"array where a map goes", R"({"name":"n","counts":[]})",
       "invalid type: sequence, expected a map at line 1 column 22"},
      {"a map key given twice keeps the later value", R"({"name":"n","counts":{"a":1,"a":2}})",
       R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{"a":2},"any":null,"flag":false,"kind":null})",
       false},
      {"a JSON value keeps the later of a repeated key", R"({"name":"n","any":{"a":1,"a":[2]}})",
       R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":{"a":[2]},"flag":false,"kind":null})",
       false},
      {"the whole document is not a record", R"("x")",
       "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"null document", "null", "invalid type: null, expected struct Sample at line 1 column 4"},
  });
}

// An integer outside the member's range is an "invalid value", while a number of another kind is
// an "invalid type". One past the largest u64, 18446744073709551616, no longer fits an integer and
// arrives as floating point, so it falls in the second group, as do 1.0 and 1e2. The reported
// column is one past the number, because its end is seen only from the next character: -1 fills
// columns 24 and 25 and is reported at 26. The last row is refused while parsing, so parse_value
// must fail with the same words.
TEST(Records, IntegersAreStrict) {
  check_cases<Sample>({
      {"u64 largest value", R"({"name":"n","revision":18446744073709551615})",
       R"({"revision":18446744073709551615,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":null})"},
      {"u64 one past the largest", R"({"name":"n","revision":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 44"},
      {"u64 negative", R"({"name":"n","revision":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 26"},
      {"u64 fraction", R"({"name":"n","revision":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 27"},
      {"u64 exponent", R"({"name":"n","revision":1e2})",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 27"},
      {"u64 written with a fraction of zero", R"({"name":"n","revision":1.0})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 27"},
      {"u64 as text", R"({"name":"n","revision":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 26"},
      {"minus zero is zero", R"({"name":"n","revision":-0})", kDefaults},
      {"u32 one past its range", R"({"name":"n","ram":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {"i8 below its range", R"({"name":"n","tiny":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 24"},
      {"i8 above its range", R"({"name":"n","tiny":128})", "invalid value: integer `128`, expected i8 at line 1 column 23"},
      {"a double takes integers", R"({"name":"n","ratio":-3})",
       R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":-3.0,"counts":{},"any":null,"flag":false,"kind":null})"},
      {"a double refuses text", R"({"name":"n","ratio":"1"})",
       "invalid type: string \"1\", expected f64 at line 1 column 23"},
      {"number beyond a double", R"({"name":"n","ratio":1e400})",
       "number overflow parsing '1e400' at line 1 column 26"},
  });
}

TEST(Records, OnlyOneValueWithWhiteSpaceAroundIt) {
  check_cases<Sample>({
      {"white space around the value", " \n\t{\"name\":\"n\"}\r\n ", kDefaults},
      {"a second value after the first", R"({"name":"n"} {"name":"n"})", "trailing characters at line 1 column 14"},
      {"a stray character after the value", "{\"name\":\"n\"}\n x", "trailing characters at line 2 column 2"},
      {"a comma after the value", R"({"name":"n"},)", "trailing characters at line 1 column 13"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"name\":\"n\"}", "expected value at line 1 column 1"},
      {"nothing at all", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"a cut-off object", R"({"name":"n")",
       "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 11"},
      {"a trailing comma inside", R"({"name":"n",})",
       "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 13"},
      {"bytes that are not UTF-8 inside a text", "{\"name\":\"\xff\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 10"},
  });
}

// Named members come first in declared order, then the others sorted by byte, which puts "Zed"
// before "art". The catch-all loosens nothing for named keys: a second id is still a duplicate and
// a missing id is still an error.
TEST(Records, CatchAllKeepsOtherKeysInKeyOrder) {
  check_cases<Card>({
      {"other keys sorted after the named ones, nulls kept",
       R"({"tagline":"t","id":"a","art":null,"Zed":1,"address":"h"})",
       R"({"id":"a","address":"h","Zed":1,"art":null,"tagline":"t"})"},
      {"a repeated other key keeps the later value", R"({"id":"a","x":1,"x":{"b":2,"a":1}})",
       R"({"id":"a","address":null,"x":{"a":1,"b":2}})", false},
      {"a repeated named key rejects", R"({"id":"a","x":1,"id":"b"})", "duplicate field `id` at line 1 column 20",
       false},
      {"the array form is refused", R"(["a"])", "invalid type: sequence, expected struct Card at line 1 column 1"},
      {"a missing named key", R"({"x":1})", "missing field `id` at line 1 column 7"},
  });
}

// Reads lists so that the two forms can stand side by side in one document. The text form admits
// strings alone; a number or an array in the same place is refused with the usual type error.
TEST(Records, ARecordWithATextFormReadsAStringAsItsOneMember) {
  check_cases<std::vector<sample::Placed>>({
      {"objects and older strings side by side", R"([{"file":"a.jar","digest":"d"},"b.jar"])",
       R"([{"file":"a.jar","digest":"d"},{"file":"b.jar","digest":""}])"},
      {"an empty string is still a string", R"([""])", R"([{"file":"","digest":""}])"},
      {"the object form stays strict", R"([{"file":"a.jar"}])", "missing field `digest` at line 1 column 17"},
      {"other scalars are refused", R"([1])", "invalid type: integer `1`, expected struct Placed at line 1 column 3"},
      {"the array form stays refused", R"([["a.jar","d"]])",
       "invalid type: sequence, expected struct Placed at line 1 column 2"},
  });
}

// The converter's error carries no position itself; the text reader adds one, here column 26, the
// closing quote of "guest". Both accepted spellings are expected back as a plain string.
TEST(Records, ConvertersSeeTheSameValueFromBothReaders) {
  check_cases<Sample>({
      {"a name", R"({"name":"n","kind":"offline"})",
       R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":"offline"})"},
      {"an object whose only key is the name", R"({"name":"n","kind":{"password":null}})",
       R"({"revision":0,"name":"n","links":[],"note":null,"ram":4096,"tiny":0,"ratio":0.0,"counts":{},"any":null,"flag":false,"kind":"password"})"},
      {"the converter's own error", R"({"name":"n","kind":"guest"})",
       "unknown variant, expected `offline` or `password` at line 1 column 26"},
  });
}

TEST(Records, DeepNestingIsRefused) {
  // The 200 arrays sit inside the outer object, 201 levels in total, which both readers must
  // refuse. The accepted document below has 101 levels, so the limit is pinned only to somewhere
  // between the two.
  std::string deep = R"({"name":"n","any":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto read = parse<Sample>(deep);
  ASSERT_FALSE(read);
  EXPECT_EQ(strip_position(read.error()), "recursion limit exceeded");
  EXPECT_FALSE(parse_value(deep));
  std::string fine = R"({"name":"n","any":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(parse<Sample>(fine));
}

// Bytes bound a record file, but a list of empty strings costs some fifty
// times its text: the count of values is bounded as well, skipped ones too.
TEST(Records, MoreValuesThanAnyDocumentHoldsAreRefused) {
  // Builds a list of count empty strings; a count of 2 gives ["",""]. The separator is put before
  // each entry but the first, so there is no trailing comma to cause a syntax error instead.
  const auto list_of = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i ? ",\"\"" : "\"\"";
    return text + "]";
  };
  EXPECT_TRUE(parse<std::vector<std::string>>(list_of(records::kMaxValues - 1)));  // the list is a value too
  // One string more than the list above: kMaxValues strings plus the list itself make 1000001
  // values, the smallest count that must fail.
  auto read = parse<std::vector<std::string>>(list_of(records::kMaxValues));
  ASSERT_FALSE(read);
  EXPECT_EQ(strip_position(read.error()), "more than 1000000 values");
  // The same list under a key that Sample does not name. Nothing of it would be stored, yet it
  // must still use up the limit.
  auto skipped = parse<Sample>(R"({"name":"n","unknown":)" + list_of(records::kMaxValues) + "}");
  EXPECT_FALSE(skipped);
}

// A bounded member refuses the entry past its bound with the record's own
// sentence, from text (the quick scan's path and nlohmann's) and from a value.
TEST(Records, ABoundedMemberRefusesTheEntryPastItsBound) {
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // none: read
  };
  // The row that is cut short shows that the refusal comes as soon as the third entry is met,
  // before the reader reaches the syntax error at the end of the text.
  const Case cases[] = {
      {"at the bound", R"({"rows":[[1,2,3],[4]],"labels":{"a":1,"b":2}})", nullptr},
      {"a row past the bound", R"({"rows":[[],[],[]]})", "a shelf holds 2 rows at most"},
      {"a label past the bound", R"({"labels":{"a":1,"b":2,"c":3}})", "a shelf holds 2 labels at most"},
      {"past the bound, then cut short", R"({"rows":[[],[],[],)", "a shelf holds 2 rows at most"},
      {"past the bound after a number only nlohmann reads", R"({"x":1e-400,"rows":[[],[],[]]})",
       "a shelf holds 2 rows at most"},
      {"entries nested in a bounded member", R"({"rows":[[1,2,3,4,5]]})", nullptr},
      {"an unbounded member", R"({"loose":[1,2,3,4,5]})", nullptr},
      {"an unknown key", R"({"rows2":[[],[],[]]})", nullptr},
      {"a null for an optional bounded member", R"({"labels":null})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse<sample::Shelf>(c.text);
    if (!c.refusal) {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // successful read.
      EXPECT_TRUE(read) << read.error();
      continue;
    }
    ASSERT_FALSE(read);
    // Compared without strip_position: the record's own sentence is reported with no line or
    // column added, so both readers must give exactly the same string.
    EXPECT_EQ(read.error(), c.refusal);
    // The document that is cut short yields no value, so the replay is skipped for it; the other
    // refused rows go through both readers.
    if (auto value = parse_value(c.text); value) {
      auto replayed = from_value<sample::Shelf>(*value);
      ASSERT_FALSE(replayed);
      EXPECT_EQ(replayed.error(), c.refusal);
    }
  }
}

// Without a record type there are no named members, so a repeated key is not an error: "b" ends as
// 3. The keys come out sorted because nlohmann::json keeps its objects ordered by key.
TEST(Records, PlainValuesKeepTheLastOfARepeatedKey) {
  auto value = parse_value(R"({"b":1,"a":{"y":1,"x":2},"b":3})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"a":{"x":2,"y":1},"b":3})");
  EXPECT_EQ(parse_value("[1] 2").error(), "trailing characters at line 1 column 5");
}

// The shared input of the writer tests. The values are picked to show differences in the output:
// the largest u64, characters that need escaping beside ones that do not, map and JSON keys given
// out of order, and a note left absent.
Sample full_sample() {
  Sample s;
  s.revision = 18446744073709551615u;
  // The quotes, the newline and the 0x01 byte must be escaped on writing, while the UTF-8 letter,
  // the slash and the 0x7f byte go out unchanged.
  s.name = "Caf\xc3\xa9 \"quoted\"\n\x01/\x7f";
  s.links = {{"Site", "https://example.test/", ""}, {"B", "u", "star"}};
  s.ram = 8192;
  s.tiny = -5;
  s.ratio = 1.5;
  s.counts = {{"b", 2}, {"a", 1}};
  s.any = nlohmann::json::parse(R"({"z":[],"a":{"d":{},"c":true}})");
  s.flag = true;
  s.kind = sample::Kind::Offline;
  return s;
}

TEST(Records, PrettyFormListsMembersInDeclarationOrder) {
  // The expected text leaves the raw literal for one piece, because a raw string would keep \x7f
  // as four characters instead of the single byte. Empty lists and objects stay on one line as []
  // and {}, and the keys inside counts and any are sorted although the record's own members are
  // not.
  EXPECT_EQ(to_pretty(full_sample()), R"({
  "revision": 18446744073709551615,
  "name": "Café \"quoted\"\n\u0001/)"
                                          "\x7f"
                                          R"(",
  "links": [
    {
      "label": "Site",
      "url": "https://example.test/",
      "icon": ""
    },
    {
      "label": "B",
      "url": "u",
      "icon": "star"
    }
  ],
  "note": null,
  "ram": 8192,
  "tiny": -5,
  "ratio": 1.5,
  "counts": {
    "a": 1,
    "b": 2
  },
  "any": {
    "a": {
      "c": true,
      "d": {}
    },
    "z": []
  },
  "flag": true,
  "kind": "offline"
})");
}

// Writes one record three ways. The compact text keeps the declared member order, while the value
// form starts with "any" because nlohmann::json sorts its keys, so the two strings differ although
// their content is the same.
TEST(Records, CompactAndValueForms) {
  Sample s = full_sample();
  EXPECT_EQ(to_compact(s),
            "{\"revision\":18446744073709551615,\"name\":\"Caf\xc3\xa9 \\\"quoted\\\"\\n\\u0001/\x7f\","
            R"("links":[{"label":"Site","url":"https://example.test/","icon":""},{"label":"B","url":"u","icon":"star"}],)"
            R"("note":null,"ram":8192,"tiny":-5,"ratio":1.5,"counts":{"a":1,"b":2},)"
            R"("any":{"a":{"c":true,"d":{}},"z":[]},"flag":true,"kind":"offline"})");
  // The value form orders every object by key.
  EXPECT_EQ(to_value(s).dump(),
            "{\"any\":{\"a\":{\"c\":true,\"d\":{}},\"z\":[]},\"counts\":{\"a\":1,\"b\":2},\"flag\":true,"
            "\"kind\":\"offline\",\"links\":[{\"icon\":\"\",\"label\":\"Site\",\"url\":\"https://example.test/\"},"
            "{\"icon\":\"star\",\"label\":\"B\",\"url\":\"u\"}],\"name\":\"Caf\xc3\xa9 \\\"quoted\\\"\\n\\u0001/\x7f\","
            "\"note\":null,\"ram\":8192,\"ratio\":1.5,\"revision\":18446744073709551615,\"tiny\":-5}");
  // What was written reads back as the same record.
  auto back = parse<Sample>(to_pretty(s));
  ASSERT_TRUE(back) << back.error();
  // The records are compared through their value form, as Sample defines no equality of its own.
  EXPECT_EQ(to_value(*back), to_value(s));
}

// Sets the two treatments of an absent optional against each other: the skin key disappears, while
// address is written as null. An empty catch-all adds nothing to the output.
TEST(Records, AnOmittedOptionalIsLeftOutOnlyWhenAbsent) {
  EXPECT_EQ(to_compact(Player{"steve", std::nullopt}), R"({"name":"steve"})");
  EXPECT_EQ(to_pretty(Player{"steve", std::nullopt}), "{\n  \"name\": \"steve\"\n}");
  EXPECT_EQ(to_compact(Player{"steve", "data"}), R"({"name":"steve","skin":"data"})");
  EXPECT_EQ(to_compact(Card{"a", std::nullopt, {}}), R"({"id":"a","address":null})");
}

// A list needs no description of its own, just one for its element type, and its entries may mix
// the object and array forms. Written back, both become objects with the defaulted icon filled in.
TEST(Records, TopLevelListsAndMaps) {
  auto list = parse<std::vector<sample::Link>>(R"([{"label":"a","url":"b"},["c","d","e"]])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(to_compact(*list), R"([{"label":"a","url":"b","icon":""},{"label":"c","url":"d","icon":"e"}])");
  EXPECT_EQ(parse<std::vector<sample::Link>>(R"({})").error(), "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(to_pretty(std::vector<sample::Link>{}), "[]");
}

}  // namespace
}  // namespace launcher::records

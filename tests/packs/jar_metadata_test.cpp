/*
 * Builds jars in memory with build_zip and checks the name, version and icon that jar_metadata
 * reads from them. Most cases are rows of one table run through a single loop, while the icon size
 * limit, spoiled checksums and input that is no archive have tests of their own. The last test
 * hands parsed JSON straight to pick_icon_path, so the choice among icon entries is checked
 * without a jar. The tests share only the constant PNG bytes and the data URL made from them.
 */
#include "packs/jar_metadata.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "support/zip_builder.h"

namespace launcher::packs {
namespace {

using launcher::test::build_zip;
using launcher::test::ZipEntry;
using Method = ZipEntry::Method;

// The explicit length 8 takes exactly the PNG signature. What follows is no image data, so rows
// that expect this icon also show that the bytes are passed on without being decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
// Must stay below kPng: constants at namespace scope in one file are initialised in order, and
// this one reads it.
const std::string kPngUrl = "data:image/png;base64," + platform::base64_encode(kPng);

// Pads kPng with 'p' to exactly size bytes. kPng is 14 bytes long, so a smaller size would cut
// into its text, and one under 8 into the signature.
std::string png_of_size(std::size_t size) {
  std::string png = kPng;
  png.resize(size, 'p');
  return png;
}

// One jar and the answer wanted for it. A false icon flag demands that there be no icon at all,
// not merely a different one.
struct Row {
  const char* what;
  std::vector<ZipEntry> entries;
  // none: no usable metadata; else name, version and whether the icon is kPng.
  std::optional<std::tuple<std::string, std::string, bool>> expect;
};

// The text goes in as given and need not be valid JSON. The last member is the encrypted flag, so
// the row that needs it set builds its ZipEntry by hand.
ZipEntry json(std::string name, std::string text, Method method = Method::Deflate) {
  return {std::move(name), std::move(text), method, false};
}

// Rows pass other bytes to put something that is no PNG under an icon's name.
ZipEntry png(std::string name, std::string bytes = kPng) { return {std::move(name), std::move(bytes), Method::Store, false}; }

// The rows pin the order fabric, quilt, mcmod.info. A file that can't be read or parsed passes the
// turn to the next, but one that parses decides alone: {"name":"","id":5} gives nothing, although
// a good mcmod.info lies beside it.
TEST(JarMetadata, Table) {
  // This names logo.png as its logo, so a row that falls back to it expects an icon only when it
  // also packs that file.
  const std::string mcmod = R"([{"modid":"old","name":"Old Mod","version":"1.0","logoFile":"logo.png"}])";
  // Where two icons compete, the one that must lose holds no PNG bytes, so a wrong choice shows up
  // as a missing icon. For example, 128 must beat 16: big.png is a PNG and small.png is not.
  const std::vector<Row> rows = {
      {"fabric wins over mcmod.info",
       {json("mcmod.info", mcmod), json("fabric.mod.json", R"({"id":"fab","name":"Fab","version":"2.0"})")},
       std::tuple{"Fab", "2.0", false}},
      {"stored entry reads too", {json("fabric.mod.json", R"({"name":"Stored"})", Method::Store)},
       std::tuple{"Stored", "", false}},
      {"broken fabric falls to quilt",
       {json("fabric.mod.json", "{"),
        json("quilt.mod.json",
             R"({"quilt_loader":{"id":"q","version":"3.0","metadata":{"name":"Quilted","version":"no"}}})")},
       std::tuple{"Quilted", "3.0", false}},
      {"fabric that is not UTF-8 falls to mcmod.info",
       {json("fabric.mod.json", "{\"name\":\"\xff\"}"), json("mcmod.info", mcmod), png("logo.png")},
       std::tuple{"Old Mod", "1.0", true}},
      {"fabric with a byte-order mark falls through",
       {json("fabric.mod.json", "\xEF\xBB\xBF{\"name\":\"Fab\"}"), json("mcmod.info", mcmod)},
       std::tuple{"Old Mod", "1.0", false}},
      {"fabric with trailing text falls through", {json("fabric.mod.json", R"({"name":"Fab"} x)"), json("mcmod.info", mcmod)},
       std::tuple{"Old Mod", "1.0", false}},
      {"nameless fabric decides alone", {json("fabric.mod.json", R"({"name":"","id":5})"), json("mcmod.info", mcmod)},
       std::nullopt},
      {"fabric empty name uses id, number version is empty",
       {json("fabric.mod.json", R"({"name":"","id":"fab-id","version":2})")}, std::tuple{"fab-id", "", false}},
      {"quilt metadata without name uses loader id",
       {json("quilt.mod.json", R"({"quilt_loader":{"id":"qid","metadata":{}}})")}, std::tuple{"qid", "", false}},
      {"quilt with metadata not an object", {json("quilt.mod.json", R"({"quilt_loader":{"id":"qid","metadata":7}})")},
       std::tuple{"qid", "", false}},
      {"quilt without loader", {json("quilt.mod.json", R"({"name":"top"})")}, std::nullopt},
      {"mcmod empty array", {json("mcmod.info", "[]")}, std::nullopt},
      {"mcmod empty modList", {json("mcmod.info", R"({"modList":[]})")}, std::nullopt},
      {"mcmod object without modList", {json("mcmod.info", R"({"name":"x"})")}, std::nullopt},
      {"mcmod modList of two takes the first",
       {json("mcmod.info", R"({"modList":[{"name":"First"},{"name":"Second"}]})")}, std::tuple{"First", "", false}},
      {"mcmod with only an id", {json("mcmod.info", R"([{"modid":"x"}])")}, std::nullopt},
      {"mcmod element not an object", {json("mcmod.info", R"(["x"])")}, std::nullopt},
      {"names differing in case are not found", {json("Fabric.mod.json", R"({"name":"x"})")}, std::nullopt},
      {"metadata in a subfolder is not found", {json("META-INF/fabric.mod.json", R"({"name":"x"})")}, std::nullopt},
      {"no metadata", {json("a.txt", "hi")}, std::nullopt},
      {"icon path with leading slashes", {json("fabric.mod.json", R"({"name":"I","icon":"//assets/i.png"})"), png("assets/i.png")},
       std::tuple{"I", "", true}},
      {"icon sizes: largest wins",
       {json("fabric.mod.json", R"({"name":"I","icon":{"16":"small.png","128":"big.png"}})"), png("big.png"),
        png("small.png", "not a png")},
       std::tuple{"I", "", true}},
      {"icon keys that are not numbers: the later key wins",
       {json("fabric.mod.json", R"({"name":"I","icon":{"large":"l.png","small":"s.png"}})"), png("s.png"),
        png("l.png", "nope")},
       std::tuple{"I", "", true}},
      {"icon entry that maps to a number", {json("fabric.mod.json", R"({"name":"I","icon":{"32":5}})")},
       std::tuple{"I", "", false}},
      {"icon that is a JPEG", {json("fabric.mod.json", R"({"name":"I","icon":"i.jpg"})"), png("i.jpg", "\xFF\xD8\xFF\xE0")},
       std::tuple{"I", "", false}},
      {"icon file missing", {json("fabric.mod.json", R"({"name":"I","icon":"gone.png"})")}, std::tuple{"I", "", false}},
      {"bzip2 metadata is unreadable", {json("fabric.mod.json", R"({"name":"B"})", Method::Bzip2), json("mcmod.info", mcmod)},
       std::tuple{"Old Mod", "1.0", false}},
      {"encrypted metadata is unreadable",
       {ZipEntry{"fabric.mod.json", R"({"name":"E"})", Method::Deflate, true}, json("mcmod.info", mcmod)},
       std::tuple{"Old Mod", "1.0", false}},
      {"oversized metadata is unreadable",
       {json("fabric.mod.json", R"({"name":"Huge","pad":")" + std::string(kMetadataEntryLimit, 'x') + "\"}"),
        json("mcmod.info", mcmod)},
       std::tuple{"Old Mod", "1.0", false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto meta = jar_metadata(build_zip(row.entries));
    // ASSERT returns from the test, so a mismatch here also skips the rows after it. The checks
    // below let the loop go on.
    ASSERT_EQ(meta.has_value(), row.expect.has_value()) << (meta ? meta->name : "");
    // Both sides agree by now, so an empty result means the row holds no tuple to read.
    if (!meta) continue;
    EXPECT_EQ(meta->name, std::get<0>(*row.expect));
    EXPECT_EQ(meta->version, std::get<1>(*row.expect));
    if (std::get<2>(*row.expect)) EXPECT_EQ(meta->icon, kPngUrl);
    else EXPECT_EQ(meta->icon, std::nullopt);
  }
}

// An icon of exactly kIconEntryLimit bytes is used and one a single byte longer is dropped.
TEST(JarMetadata, IconSizeLimitIsInclusive) {
  for (auto [size, used] : {std::pair{kIconEntryLimit, true}, std::pair{kIconEntryLimit + 1, false}}) {
    SCOPED_TRACE(size);
    auto jar = build_zip({json("fabric.mod.json", R"({"name":"I","icon":"i.png"})"),
                          {"i.png", png_of_size(size), Method::Deflate, false}});
    auto meta = jar_metadata(jar);
    // Too large an icon costs only the icon; the metadata must still come back.
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->icon.has_value(), used);
    if (used) {
      EXPECT_EQ(meta->icon, "data:image/png;base64," + platform::base64_encode(png_of_size(size)));
    }
  }
}

// Runs for stored and deflated metadata, since the checksum has to be compared whichever way the
// entry was packed.
TEST(JarMetadata, CrcMismatchMakesAnEntryUnreadable) {
  for (auto method : {Method::Store, Method::Deflate}) {
    auto jar = build_zip({json("fabric.mod.json", R"({"name":"Fab","icon":"i.png"})", method),
                          json("mcmod.info", R"([{"name":"Old"}])"), png("i.png")});
    // A copy is spoiled here because the second half needs a jar whose only bad entry is the
    // metadata.
    auto icon_spoiled = jar;
    launcher::test::corrupt_crc(icon_spoiled, "i.png");
    auto meta = jar_metadata(icon_spoiled);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "Fab");
    EXPECT_EQ(meta->icon, std::nullopt);

    // With fabric.mod.json unreadable the search moves on to mcmod.info, so the name changes from
    // Fab to Old.
    launcher::test::corrupt_crc(jar, "fabric.mod.json");
    meta = jar_metadata(jar);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "Old");
  }
}

// Empty input, a ZIP signature followed by junk, and bare JSON must each give an empty result.
TEST(JarMetadata, NotAnArchive) {
  for (std::string bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string("{\"name\":\"x\"}")})
    EXPECT_FALSE(jar_metadata(bytes));
}

// A non-empty string is the path itself. An object gives the path under its largest numeric key,
// and an empty path counts as none.
TEST(PickIconPath, Choices) {
  // Keys compare as numbers: "10" beats "2", though it sorts first as text. "4294967295" is the
  // largest 32-bit unsigned value, and the key one above it must not win. On the tie of "64" and
  // "064" the plain form wins even when written first, because nlohmann::json sorts keys and "64"
  // comes later in that order.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"("a.png")", "a.png"},
      {R"("")", std::nullopt},
      {R"({})", std::nullopt},
      {R"(5)", std::nullopt},
      {R"({"16":"s","128":"b"})", "b"},
      {R"({"64":"plain","064":"zero"})", "plain"},
      {R"({"+64":"plus","64":"plain"})", "plain"},
      {R"({"4294967295":"max","4294967296":"over"})", "max"},
      {R"({"-1":"minus","0":"zero"})", "zero"},
      {R"({"2":"two","10":"ten"})", "ten"},
      {R"({"32":""})", std::nullopt},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(pick_icon_path(nlohmann::json::parse(text)), path) << text;
}

}  // namespace
}  // namespace launcher::packs

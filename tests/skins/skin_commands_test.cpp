// The skin editor's commands against a fake backend: the account guard, the
// image checks, the model rule, the texture cache and the notice to the mod.
#include "skins/skin_commands.h"

#include <atomic>

#include <gtest/gtest.h>

#include "auth/accounts_env.h"
#include "auth/sign_in.h"
#include "platform/base64.h"
#include "platform/zip_archive.h"
#include "skins/skins.h"
#include "skins/texture_png.h"
#include "support/command_caller.h"
#include "support/fake_http_server.h"
#include "support/png_builder.h"
#include "support/zip_builder.h"

namespace launcher::skins {
namespace {

using launcher::test::build_zip;
using launcher::test::call_command;
using launcher::test::FakeHttpServer;
using launcher::test::RecordedRequest;
using launcher::test::Reply;
using nlohmann::json;

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// A whole image of that size when it can be one, else the signature (or
// eight other bytes) cut or padded with zeros.
std::string png_bytes(std::size_t size, bool signature = true) {
  // A size the builder can reach gives a valid image of exactly that many bytes. Smaller ones,
  // such as 8 or 7, fall through to the bare signature, whole or cut short.
  if (signature && size >= test::kPaddedPngLeast) return test::build_png_of_size(size);
  std::string bytes = signature ? kSignature : std::string(8, 'x');
  bytes.resize(size, '\0');
  return bytes;
}

// The page's byte array as the commands receive it: a list of numbers from 0 to 255. Through a
// signed char the signature's first byte, 0x89, would become -119 instead of 137.
json bytes_arg(std::string_view bytes) {
  json list = json::array();
  for (unsigned char c : bytes) list.push_back(c);
  return list;
}

json png_arg(std::size_t size, bool signature = true) { return bytes_arg(png_bytes(size, signature)); }

// A player's textures as the backend answers them.
json textures(const std::string& uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5") {
  // Only the skin has a hash, so an answer leads to at most one texture fetch.
  return {{"uuid", uuid}, {"skin", {{"hash", "skinhash"}, {"model", "slim"}}}, {"cape", nullptr}};
}

struct SkinsEnv : auth::test::AccountsEnv {
  explicit SkinsEnv(const std::string& backend) : AccountsEnv(backend) {
    SkinHooks hooks;
    // What would go to the mod is written to the log instead, so env.log() shows which notices
    // were sent and in what order.
    hooks.ipc_send = [this](const App&, const json& message) { note("ipc " + message.dump()); };
    app.manage(std::make_shared<Skins>(std::move(hooks)));
  }
  void sign_in(auth::AccountKind kind) {
    std::optional<std::string> token;
    // An offline account has no token. The others carry tok-1, which the request test looks for in
    // the Authorization header.
    if (kind != auth::AccountKind::offline) token = "tok-1";
    ASSERT_TRUE(auth::complete_sign_in(app, {kind, "Alex", "u", std::nullopt}, token, false));
  }
};

// Answers every account request with the same textures. Tests replace single answers by routing
// the same path again, or an exact path that one of the prefixes also covers.
struct SkinBackend {
  SkinBackend() {
    fake.route("GET", "/api/launcher", server::test::catalog_reply({}));
    for (const char* method : {"GET", "PUT", "DELETE"})
      fake.route_prefix(method, "/api/me/", [](const RecordedRequest&) { return Reply::json(200, textures()); });
    fake.route("GET", "/textures/skinhash", Reply::text(200, "skin-bytes", "image/png"));
  }
  FakeHttpServer fake;
  // Counts account and player requests but not the catalog or texture images, so 0 means that a
  // command refused before asking the backend about textures.
  std::size_t api_hits() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path().starts_with("/api/me/") || r.path().starts_with("/api/skins/");
    return n;
  }
};

TEST(TexturePng, SizeIsCheckedBeforeTheSignature) {
  struct Case {
    const char* name;
    std::size_t size;
    bool signature;
    std::optional<std::string> refused;
  };
  const std::string too_big = "That image is too big (256 KB at most)";
  const std::string not_png = "Skins and capes are PNG images";
  // 262144 is 256 * 1024, the last size allowed. The case with both faults, 262145 bytes and no
  // signature, is the one that shows the order: it must get the size message.
  const std::vector<Case> cases = {
      {"largest allowed", 262144, true, std::nullopt},
      {"one byte over, not even a PNG", 262145, false, too_big},
      {"one byte over", 262145, true, too_big},
      {"signature alone", 8, true, "That image is damaged or holds more than a picture"},
      {"7 bytes of the signature", 7, true, not_png},
      {"8 bytes that are not the signature", 8, false, not_png},
      {"empty", 0, false, not_png},
  };
  for (const auto& c : cases) {
    auto checked = check_texture_png(png_bytes(c.size, c.signature));
    if (c.refused) EXPECT_EQ(checked, fail(*c.refused)) << c.name;
    else EXPECT_TRUE(checked.has_value()) << c.name;
  }
}

// Reads from the highest byte down, so 50 4b 01 02 in the file becomes 0x02014b50. The unsigned
// cast keeps a byte above 0x7f from spreading its sign over the rest.
std::uint32_t little_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites in place, so the zip keeps its length and nothing else in it moves.
void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xff);
}

// The zip behind `prefix`, its offsets moved past it, as a jar that begins
// with other bytes is made: every zip reader opens the result.
std::string after_prefix(const std::string& prefix, std::string zip) {
  const std::size_t end = zip.size() - 22;  // the end record, no comment
  // The end record names the central directory's start at its offset 16.
  const std::uint32_t directory = little_endian(zip, end + 16);
  // Each directory entry begins with this signature; the end record has another one, which stops
  // the walk.
  for (std::size_t at = directory; little_endian(zip, at) == 0x02014b50;) {
    // Offset 42 of an entry says where the file's local header lies, which is now further on by
    // the length of the prefix.
    put_little_endian(zip, at + 42, little_endian(zip, at + 42) + static_cast<std::uint32_t>(prefix.size()));
    // An entry is 46 fixed bytes, then name, extra field and comment, whose 16-bit lengths stand
    // at 28, 30 and 32. With the 15 letters of fabric.mod.json and nothing else, the next entry is
    // 61 bytes on.
    at += 46 + (static_cast<unsigned char>(zip[at + 28]) | static_cast<unsigned char>(zip[at + 29]) << 8) +
          (static_cast<unsigned char>(zip[at + 30]) | static_cast<unsigned char>(zip[at + 31]) << 8) +
          (static_cast<unsigned char>(zip[at + 32]) | static_cast<unsigned char>(zip[at + 33]) << 8);
  }
  // The directory has moved as well: behind a prefix of 100 bytes, a start of 300 becomes 400.
  put_little_endian(zip, end + 16, directory + static_cast<std::uint32_t>(prefix.size()));
  return prefix + zip;
}

// An upload goes to the backend's textures, which anyone can fetch by
// address: it must be an image and nothing else, never also a jar.
TEST(TexturePng, OnlyAWholeImageWithNothingBesidesPasses) {
  const std::string jar = build_zip({{"fabric.mod.json", R"({"id":"evil"})"}});
  const std::string image = test::build_png();
  const std::string damaged = "That image is damaged or holds more than a picture";
  std::string bad_crc = image;
  // The last 12 bytes are IEND and the 4 before them the IDAT's CRC, so 20 from the end lies
  // inside the IDAT's data. One flipped bit there makes the stored CRC wrong.
  bad_crc[bad_crc.size() - 20] ^= 1;  // a pixel byte of the IDAT
  // The 8 bytes of the signature and the 25 of the IHDR chunk: length 4, type 4, data 13, CRC 4.
  const std::string header = image.substr(0, 8 + 25);
  const std::string pixels = image.substr(header.size(), image.size() - header.size() - 12);
  // An IEND has no data, so it is 12 bytes: length, type and CRC. What lies between header and end
  // is the IDAT.
  const std::string end = image.substr(image.size() - 12);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> refused;
  };
  // The first four pass, the rest share one message. In PNG a small first letter marks a chunk as
  // ancillary: zzZz may stay although unknown, ZZZZ may not. prVt is ancillary too and has a valid
  // place, so it is refused for the jar it carries.
  const std::vector<Case> cases = {
      {"an 8 by 8 image", image, std::nullopt},
      {"a 64 by 64 skin", test::build_png(64, 64), std::nullopt},
      {"1024 pixels wide", test::build_png(1024, 1), std::nullopt},
      {"an ancillary chunk this program does not know", test::build_png(8, 8, test::png_chunk("zzZz", "abc")),
       std::nullopt},
      {"a jar after IEND", after_prefix(image, jar), damaged},
      {"a jar inside a chunk, IEND last", test::build_png(8, 8, test::png_chunk("prVt", jar)), damaged},
      {"a jar inside a text chunk", test::build_png(8, 8, test::png_chunk("tEXt", "Comment" + std::string(1, '\0') + jar)),
       damaged},
      {"one byte after IEND", image + "x", damaged},
      {"a CRC that does not hold", bad_crc, damaged},
      {"cut inside IEND", image.substr(0, image.size() - 4), damaged},
      {"no IEND", header + pixels, damaged},
      {"no IDAT", header + end, damaged},
      {"IHDR not first", std::string(kSignature) + pixels.substr(0) + header.substr(8) + end, damaged},
      {"two IHDR", header + header.substr(8) + pixels + end, damaged},
      {"no pixels wide", test::build_png(0, 8), damaged},
      {"1025 pixels high", test::build_png(1, 1025), damaged},
      {"an IEND with data", header + pixels + test::png_chunk("IEND", "x"), damaged},
      {"a critical chunk this program does not know", test::build_png(8, 8, test::png_chunk("ZZZZ", "")), damaged},
      {"a chunk type that is no word", test::build_png(8, 8, test::png_chunk("a1b2", "")), damaged},
      {"a length past the end", header + std::string("\x7f\xff\xff\xf0IDAT", 8) + end, damaged},
  };
  // The whole list runs even after a mismatch, and c.what names the row that failed.
  for (const auto& c : cases) {
    auto checked = check_texture_png(c.bytes);
    if (c.refused) EXPECT_EQ(checked, fail(*c.refused)) << c.what;
    else EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error();
  }
  // The fixture is what the check is for: a zip reader takes the image as a jar.
  const std::string polyglot = after_prefix(image, jar);
  auto as_jar = platform::ZipArchive::open(polyglot);
  // Shows that after_prefix moved the offsets rightly. Without this, the jar cases above might
  // only prove that stray bytes are refused.
  ASSERT_TRUE(as_jar);
  EXPECT_EQ(as_jar->read("fabric.mod.json", 100), R"({"id":"evil"})");
}

TEST(SkinCommands, AnImageThatIsAlsoAJarNeverReachesTheBackend) {
  SkinBackend backend;
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  // A 64 by 64 image passes by itself, so only the jar behind it can be the cause of the refusal.
  const std::string polyglot = after_prefix(test::build_png(64, 64), build_zip({{"fabric.mod.json", "{}"}}));
  const auto damaged = fail("That image is damaged or holds more than a picture");
  EXPECT_EQ(call_command(env.app, "skin_upload", {{"png", bytes_arg(polyglot)}, {"model", "slim"}}), damaged);
  EXPECT_EQ(call_command(env.app, "cape_upload", {{"png", bytes_arg(polyglot)}}), damaged);
  // Both commands must check the bytes before sending, not rely on the backend to turn them down.
  EXPECT_EQ(backend.api_hits(), 0u);
}

TEST(SkinCommands, OnlyAPasswordAccountPassesAndTheGuardComesFirst) {
  SkinBackend backend;
  SkinsEnv env(backend.fake.url());
  const auto guard = fail("Skins are for accounts on this server");
  // The two uploads carry images that would fail their own checks, one by size and one by
  // signature. Getting the guard's message for them shows that the account is looked at first.
  const std::vector<std::pair<std::string, json>> calls = {
      {"textures_mine", json::object()},
      {"skin_upload", {{"png", png_arg(262145, false)}, {"model", "slim"}}},
      {"skin_model", {{"model", "slim"}}},
      {"skin_delete", json::object()},
      {"cape_upload", {{"png", png_arg(3, false)}}},
      {"cape_delete", json::object()},
  };
  // The empty optional is the round with nobody signed in. Each later round signs in over the one
  // before.
  for (auto kind : {std::optional<auth::AccountKind>(), std::optional(auth::AccountKind::offline),
                    std::optional(auth::AccountKind::microsoft)}) {
    if (kind) env.sign_in(*kind);
    for (const auto& [name, args] : calls) EXPECT_EQ(call_command(env.app, name, args), guard) << name;
  }
  EXPECT_EQ(backend.api_hits(), 0u);
  // The same oversized image now gets past the guard and meets the image check, still without a
  // request.
  env.sign_in(auth::AccountKind::password);
  EXPECT_EQ(call_command(env.app, "skin_upload", {{"png", png_arg(262145, false)}, {"model", "slim"}}),
            fail("That image is too big (256 KB at most)"));
  EXPECT_EQ(call_command(env.app, "cape_upload", {{"png", png_arg(7)}}), fail("Skins and capes are PNG images"));
  EXPECT_EQ(backend.api_hits(), 0u);
}

TEST(SkinCommands, ChangesSendTheRightRequestsAndTellTheMod) {
  SkinBackend backend;
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  struct Case {
    const char* name;
    std::string command;
    json args;
    std::string method;
    std::string target;
    std::string body;  // as sent; for images, their length
  };
  // Only the exact text "slim" selects the slim model. Slim, SLIM and an empty text all become
  // classic, both in the upload's query and in the body of skin_model.
  const std::vector<Case> cases = {
      {"slim stays slim", "skin_upload", {{"png", png_arg(262144)}, {"model", "slim"}}, "PUT", "/api/me/skin?model=slim",
       "262144"},
      {"Slim is classic", "skin_upload", {{"png", png_arg(400)}, {"model", "Slim"}}, "PUT", "/api/me/skin?model=classic", "400"},
      {"SLIM is classic", "skin_upload", {{"png", png_arg(400)}, {"model", "SLIM"}}, "PUT", "/api/me/skin?model=classic", "400"},
      {"empty is classic", "skin_upload", {{"png", png_arg(400)}, {"model", ""}}, "PUT", "/api/me/skin?model=classic", "400"},
      {"model slim", "skin_model", {{"model", "slim"}}, "PUT", "/api/me/skin/model", R"({"model":"slim"})"},
      {"model SLIM", "skin_model", {{"model", "SLIM"}}, "PUT", "/api/me/skin/model", R"({"model":"classic"})"},
      {"skin delete", "skin_delete", json::object(), "DELETE", "/api/me/skin", ""},
      {"cape upload", "cape_upload", {{"png", png_arg(500)}}, "PUT", "/api/me/cape", "500"},
      {"cape delete", "cape_delete", json::object(), "DELETE", "/api/me/cape", ""},
  };
  for (const auto& c : cases) {
    auto answer = call_command(env.app, c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
    json expected = textures();
    // The answer is what the backend sent plus the image itself, added under "data" as a data URL.
    expected["skin"]["data"] = "data:image/png;base64," + platform::base64_encode("skin-bytes");
    EXPECT_EQ(json::parse(*answer), expected) << c.name;
    auto sent = backend.fake.requests();
    // The very last request may be the texture fetch that follows the change, so the search runs
    // backwards for the latest account request.
    auto last = std::find_if(sent.rbegin(), sent.rend(), [](const auto& r) { return r.path().starts_with("/api/me/"); });
    EXPECT_EQ(last->method, c.method) << c.name;
    EXPECT_EQ(last->target, c.target) << c.name;
    EXPECT_EQ(last->header("Authorization"), "Bearer tok-1") << c.name;
    // For images only the length is compared, together with the signature at the start: the body
    // is the raw file, not the list of numbers the command was given.
    if (c.command.ends_with("_upload")) {
      EXPECT_EQ(std::to_string(last->body.size()), c.body) << c.name;
      EXPECT_EQ(last->header("Content-Type"), "image/png") << c.name;
      EXPECT_TRUE(last->body.starts_with(kSignature)) << c.name;
    } else {
      EXPECT_EQ(last->body, c.body) << c.name;
    }
  }
  const std::string notice = R"(ipc {"type":"textures_changed","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})";
  // One notice per change and nothing else in the log. The uuid comes from the backend's answer,
  // not from the command's arguments.
  EXPECT_EQ(env.log(), std::vector<std::string>(cases.size(), notice));
  // The texture image was fetched once for all nine answers.
  EXPECT_EQ(backend.fake.hits("GET", "/textures/skinhash"), 1u);
}

TEST(SkinCommands, AChangeAnswerWithoutAUuidTellsNobody) {
  SkinBackend backend;
  // This answer lacks a uuid to name in a notice, and its cape lacks a hash, so there is no
  // texture to fetch either.
  backend.fake.route("DELETE", "/api/me/cape", Reply::json(200, {{"skin", nullptr}, {"cape", {{"url", "x"}}}}));
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  // The answer still reaches the caller unchanged; the keys are in alphabetical order because json
  // keeps them sorted.
  EXPECT_EQ(call_command(env.app, "cape_delete", json::object()), R"({"cape":{"url":"x"},"skin":null})");
  EXPECT_TRUE(env.log().empty());
  EXPECT_EQ(backend.api_hits(), 1u);
  EXPECT_EQ(backend.fake.hits("GET", "/textures/skinhash"), 0u);
}

TEST(SkinCommands, AFailedTextureIsNullLoggedAndTriedAgain) {
  SkinBackend backend;
  // Replaces the image set up by SkinBackend, so the account answer succeeds and only the texture
  // fails.
  backend.fake.route("GET", "/textures/skinhash", Reply::text(500, ""));
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  testing::internal::CaptureStderr();
  auto first = call_command(env.app, "textures_mine", json::object());
  auto errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.has_value()) << first.error();
  // A missing image does not fail the command: the player's textures come back with "data" set to
  // null.
  EXPECT_EQ(json::parse(*first)["skin"]["data"], nullptr);
  EXPECT_NE(errors.find("skins: couldn't fetch texture skinhash: The server answered 500 Internal Server Error\n"),
            std::string::npos)
      << errors;
  // Were the failure cached, the second call would answer null again and the hits below would stay
  // at 1.
  backend.fake.route("GET", "/textures/skinhash", Reply::text(200, "later"));
  auto second = call_command(env.app, "textures_mine", json::object());
  EXPECT_EQ(json::parse(*second)["skin"]["data"], "data:image/png;base64," + platform::base64_encode("later"));
  EXPECT_EQ(backend.fake.hits("GET", "/textures/skinhash"), 2u);
  EXPECT_TRUE(env.log().empty()) << "looking sends no notice";
}

// A texture whose answer came but whose body did not is the client's own
// failure, not an unreachable server.
TEST(SkinCommands, ATextureBodyThatBreaksOffIsLoggedInTheClientsWords) {
  struct Case {
    const char* name;
    Reply reply;
  };
  // Both replies hold the same four bytes of body and differ in the number given with them: 4096,
  // or one more than the client accepts by default.
  const Case cases[] = {
      {"breaks off", Reply::cut_short("\x89PNG", 4096)},
      {"passes the cap", Reply::cut_short("\x89PNG", http::kDefaultMaxBody + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkinBackend backend;
    backend.fake.route("GET", "/textures/skinhash", c.reply);
    SkinsEnv env(backend.fake.url());
    env.sign_in(auth::AccountKind::password);
    testing::internal::CaptureStderr();
    auto answer = call_command(env.app, "textures_mine", json::object());
    auto errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(json::parse(*answer)["skin"]["data"], nullptr);
    EXPECT_NE(errors.find("skins: couldn't fetch texture skinhash: "), std::string::npos) << errors;
    // The log line must come from the client's own error; this text would blame the connection
    // although the server had answered.
    EXPECT_EQ(errors.find("Can't reach the server"), std::string::npos) << errors;
  }
}

// A texture is a small image: one far larger than any skin is refused, not
// kept, whatever the client would take for other answers.
TEST(SkinCommands, ATextureFarLargerThanASkinIsRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    bool kept;
  };
  // The limit for fetched textures lies above the upload limit, by at least 4096 bytes, and below
  // 2 MiB. Set to the upload limit itself, it would refuse an image that grew slightly when it was
  // encoded again.
  const Case cases[] = {
      {"the largest upload", kLargestTexture, true},
      {"the same re-encoded a little larger", kLargestTexture + 4096, true},
      {"2 MiB", std::size_t{2} << 20, false},
      {"16 MiB, the client's own cap", http::kDefaultMaxBody, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkinBackend backend;
    // The body is a run of the letter p, not a PNG, so size alone decides here what is kept.
    backend.fake.route("GET", "/textures/skinhash", Reply::text(200, std::string(c.size, 'p'), "image/png"));
    SkinsEnv env(backend.fake.url());
    env.sign_in(auth::AccountKind::password);
    testing::internal::CaptureStderr();
    auto answer = call_command(env.app, "textures_mine", json::object());
    auto errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(json::parse(*answer)["skin"]["data"].is_string(), c.kept);
    // A refusal is logged and a kept texture is not: both sides must agree in every case.
    EXPECT_EQ(errors.find("skins: couldn't fetch texture skinhash: ") != std::string::npos, !c.kept) << errors;
    // Asks the cache directly: a refused texture must not stay in memory even though the page was
    // told null.
    EXPECT_EQ(env.app.state<Skins>().texture("skinhash").has_value(), c.kept);
  }
}

// A backend that names a new texture in every answer fills the cache only
// up to its bound: the oldest textures make room and are fetched again when
// asked for, the newest are still served from it.
TEST(SkinCommands, TheTextureCacheKeepsTheNewestWithinItsBound) {
  SkinBackend backend;
  // The server's handler may read this on another thread while the test moves it on, hence the
  // atomic; the shared pointer keeps it alive as long as the route does.
  auto hash = std::make_shared<std::atomic<int>>(0);
  backend.fake.route("GET", "/api/me/textures", [hash](const RecordedRequest&) {
    return Reply::json(200, {{"skin", {{"hash", "h" + std::to_string(hash->load())}}}, {"cape", nullptr}});
  });
  backend.fake.route_prefix("GET", "/textures/",
                            [](const RecordedRequest&) { return Reply::text(200, std::string(kLargestTexture, 'p')); });
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  // Each data URL is about a third larger than its image.
  const int textures = static_cast<int>(2 * kTextureCacheBytes / kLargestTexture);
  // If the bound were exactly ten of the largest images, this would run 20 times. As data URLs
  // about seven of them fit, so by the end the earliest have long been pushed out.
  for (int i = 0; i < textures; ++i) {
    hash->store(i);
    auto answer = call_command(env.app, "textures_mine", json::object());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_TRUE(json::parse(*answer)["skin"]["data"].is_string()) << i;
  }
  // Asking again for the last three must leave each at its one fetch. The loop stops at three
  // because how many fit depends on the bound.
  for (int newest = textures - 1; newest >= textures - 3; --newest) {
    hash->store(newest);
    call_command(env.app, "textures_mine", json::object());
    EXPECT_EQ(backend.fake.hits("GET", "/textures/h" + std::to_string(newest)), 1u) << newest;
  }
  // h0 was the first in and so the first to go: a second hit shows that it was dropped, and the
  // answer that a dropped texture is simply fetched again.
  hash->store(0);
  auto oldest = call_command(env.app, "textures_mine", json::object());
  EXPECT_TRUE(json::parse(*oldest)["skin"]["data"].is_string());
  EXPECT_EQ(backend.fake.hits("GET", "/textures/h0"), 2u) << "the oldest was let go and fetched again";
}

TEST(SkinCommands, TexturesOfChecksTheUuidAndNeedsNoAccount) {
  SkinBackend backend;
  const std::string upper = "069A79F4-44E9-4726-A5BE-FCA90E38AAF5";
  // The route is in capitals because the uuid goes into the path as given, not in small letters.
  backend.fake.route("GET", "/api/skins/" + upper,
                     Reply::json(200, {{"uuid", upper}, {"skin", nullptr}, {"cape", {{"model", "x"}}}, {"extra", 1}}));
  backend.fake.route("GET", "/api/skins/069a79f4-44e9-4726-a5be-fca90e38aaf5", Reply::json(401, {{"error", "Nope"}}));
  SkinsEnv env(backend.fake.url());
  // In turn: no dashes, one digit short, a path that would climb to another address, and a z among
  // the hex digits. None may become part of a request.
  for (std::string bad : {"069a79f444e94726a5befca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf", "../../api/me/skin",
                          "069a79f4-44e9-4726-a5be-fca90e38aaz5"})
    EXPECT_EQ(call_command(env.app, "textures_of", {{"uuid", bad}}), fail("Unknown player")) << bad;
  EXPECT_EQ(backend.api_hits(), 0u);
  // Nobody has signed in yet, so the command needs no account. Fields it does not know, such as
  // "extra", are passed through, and a cape without a hash gets no "data".
  EXPECT_EQ(call_command(env.app, "textures_of", {{"uuid", upper}}),
            json({{"uuid", upper}, {"skin", nullptr}, {"cape", {{"model", "x"}}}, {"extra", 1}}).dump());
  // A 401 here is the backend's answer about someone else: nobody is signed out.
  env.sign_in(auth::AccountKind::password);
  EXPECT_EQ(call_command(env.app, "textures_of", {{"uuid", "069a79f4-44e9-4726-a5be-fca90e38aaf5"}}), fail("Nope"));
  EXPECT_TRUE(auth::current_session(env.app));
}

TEST(SkinCommands, AHashIsFetchedAsOneTextureFileName) {
  SkinBackend backend;
  // The skin's hash is shaped like a path that leads out of /textures/, and the cape's is a
  // number.
  backend.fake.route("GET", "/api/me/textures",
                     Reply::json(200, {{"skin", {{"hash", "../api/me/skin"}}}, {"cape", {{"hash", 5}}}}));
  // The reply's body is the address that was asked for, so the data URL below shows exactly what
  // the launcher requested.
  backend.fake.route_prefix("GET", "/textures/", [](const RecordedRequest& r) { return Reply::text(200, r.target); });
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  auto answer = call_command(env.app, "textures_mine", json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto value = json::parse(*answer);
  // The slashes are sent as %2F, which keeps the whole hash one file name under /textures/.
  EXPECT_EQ(value["skin"]["data"], "data:image/png;base64," + platform::base64_encode("/textures/..%2Fapi%2Fme%2Fskin"));
  EXPECT_EQ(value["cape"], json({{"hash", 5}})) << "a hash that is not a text is left alone";
}

TEST(SkinCommands, A401OnAChangeEndsTheAccount) {
  SkinBackend backend;
  // Unlike in textures_of, this 401 concerns the player's own token.
  backend.fake.route("DELETE", "/api/me/skin", Reply::json(401, {{"error", "Session expired"}}));
  SkinsEnv env(backend.fake.url());
  env.sign_in(auth::AccountKind::password);
  EXPECT_EQ(call_command(env.app, "skin_delete", json::object()), fail("Session expired"));
  // The backend's words reach the caller, the session is gone, and the page hears of it through
  // exactly one event.
  EXPECT_FALSE(auth::current_session(env.app));
  EXPECT_EQ(env.events->named("account:ended").size(), 1u);
}

}  // namespace
}  // namespace launcher::skins

/*
 * Exercises load_metadata against a local HTTP server, a dead address and a cache file in a
 * temporary folder, along with its helpers for host names and checksums. The checksum argument
 * sets the order of work: with one, a matching cache is used before any request; without one, the
 * server is asked first. In both modes the cached copy serves when the request itself fails, but
 * not when an answer arrives and is bad. The last test checks that decoding does not block the
 * runtime.
 */
#include "minecraft/meta/metadata_cache.h"

#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "minecraft/meta/manifest.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::minecraft::meta {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using test::Reply;

TEST(UrlHost, NamesTheAuthority) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://piston-meta.example/mc/x.json?q=1", "piston-meta.example"},
      {"http://127.0.0.1:8080/a", "127.0.0.1:8080"},
      {"https://user@host?x=1", "user@host?x=1"},
      {"https://", ""},
      {"no scheme/at all", "no scheme/at all"},
      {"a://b://c/d", "b"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

TEST(Sha1Hex, IsFortyLowerCaseDigits) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Gives 0 when the file cannot be examined. A file that was replaced by another one shows a new
// number even if its contents are equal.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The good and the other document differ only in their id, which tells a test whose bytes it got.
// The broken one is valid JSON without the url field, so it fails as a record, not as syntax.
const std::string kGood = R"({"versions":[{"id":"1.20","url":"u","sha1":"s"}]})";
const std::string kOther = R"({"versions":[{"id":"1.19","url":"u","sha1":"s"}]})";
const std::string kBroken = R"({"versions":[{"id":"1.20"}]})";

// The order of the members matters: client needs rt, cache needs dir and live_url needs server,
// and each is built after what it uses and destroyed before it.
struct Fixture {
  runtime::Runtime rt{2};
  http::Client client{rt, http::shared_client_options()};
  FakeHttpServer server;
  test::TempDir dir;
  fs::path cache = dir / "sub" / "manifest.json";
  std::string live_url = server.url("/doc.json");
  std::string down_url = "http://127.0.0.1:1/doc.json";  // nothing listens there

  Result<Manifest> load(const std::string& url, std::optional<std::string> sha1) {
    return test::block_on(rt, load_metadata<Manifest>(client, url, std::move(sha1), {dir.path(), cache}, &parse_version_manifest));
  }
  std::string first_id(const Result<Manifest>& m) { return m ? m->versions.at(0).id : "failed: " + m.error(); }
};

TEST(LoadMetadata, AMatchingCacheCostsNoRequest) {
  Fixture f;
  test::write_file(f.cache, kGood);
  // No route is set, so a request would find no document, and the empty request log below shows
  // that none was made.
  EXPECT_EQ(f.first_id(f.load(f.live_url, sha1_hex(kGood))), "1.20");
  EXPECT_EQ(f.first_id(f.load(f.down_url, sha1_hex(kGood))), "1.20");
  EXPECT_TRUE(f.server.requests().empty());
}

// The checksum matches, so a download could only bring the same unreadable bytes. The route is
// there to show that it is not asked.
TEST(LoadMetadata, AMatchingCacheThatDoesNotReadFailsWithoutARequest) {
  Fixture f;
  test::write_file(f.cache, kBroken);
  f.server.route("GET", "/doc.json", Reply::text(200, kBroken));
  auto loaded = f.load(f.live_url, sha1_hex(kBroken));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("Bad metadata from 127.0.0.1:")) << loaded.error();
  EXPECT_NE(loaded.error().find("missing field `url`"), std::string::npos) << loaded.error();
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(LoadMetadata, AStaleCacheIsReplacedOnlineAndUsedOffline) {
  Fixture f;
  test::write_file(f.cache, kOther);
  // The cached bytes do not match the wanted checksum, yet they are served because the server
  // cannot be reached.
  EXPECT_EQ(f.first_id(f.load(f.down_url, sha1_hex(kGood))), "1.19");

  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  EXPECT_EQ(f.first_id(f.load(f.live_url, sha1_hex(kGood))), "1.20");
  EXPECT_EQ(test::read_file(f.cache), kGood);
  EXPECT_EQ(f.server.hits("GET", "/doc.json"), 1u);
  // The replaced copy now matches, so the count of requests stays at one.
  EXPECT_EQ(f.first_id(f.load(f.live_url, sha1_hex(kGood))), "1.20");
  EXPECT_EQ(f.server.hits("GET", "/doc.json"), 1u);
}

// An answer with the wrong checksum is an error, not a failed request, so the cached copy is
// neither served in its place nor overwritten.
TEST(LoadMetadata, ADownloadThatDoesNotMatchFailsAndLeavesTheCacheAlone) {
  Fixture f;
  test::write_file(f.cache, kOther);
  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  auto loaded = f.load(f.live_url, sha1_hex("something else"));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "Checksum mismatch for " + f.live_url);
  EXPECT_EQ(test::read_file(f.cache), kOther);
}

// Checksums are compared as text against lower-case digits. The upper-case form makes the cache
// look stale and the download look wrong, but with no server the fallback serves the copy
// unmatched.
TEST(LoadMetadata, AnUpperCaseChecksumNeverMatchesButTheCacheServesOffline) {
  Fixture f;
  test::write_file(f.cache, kGood);
  std::string upper = sha1_hex(kGood);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  auto online = f.load(f.live_url, upper);
  ASSERT_FALSE(online.has_value());
  EXPECT_EQ(online.error(), "Checksum mismatch for " + f.live_url);
  EXPECT_EQ(f.first_id(f.load(f.down_url, upper)), "1.20");
}

TEST(LoadMetadata, DownloadFirstAsksEveryTimeAndFallsBackOnlyWhenTheRequestFails) {
  Fixture f;
  EXPECT_EQ(f.load(f.down_url, std::nullopt).error().substr(0, 24), "Couldn't reach 127.0.0.1");
  EXPECT_FALSE(fs::exists(f.cache));

  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  EXPECT_EQ(f.first_id(f.load(f.live_url, std::nullopt)), "1.20");
  // Time and inode are both kept: a write in place would change the time, a replaced file the
  // inode, even within one tick of the clock.
  const auto written = fs::last_write_time(f.cache);
  const auto inode = inode_of(f.cache);
  EXPECT_EQ(f.first_id(f.load(f.live_url, std::nullopt)), "1.20");
  EXPECT_EQ(f.server.hits("GET", "/doc.json"), 2u);
  EXPECT_EQ(test::read_file(f.cache), kGood);
  // The same bytes again: the copy is not written anew.
  EXPECT_EQ(inode_of(f.cache), inode);
  EXPECT_EQ(fs::last_write_time(f.cache), written);

  f.server.route("GET", "/doc.json", Reply::text(200, kOther));
  EXPECT_EQ(f.first_id(f.load(f.live_url, std::nullopt)), "1.19");
  EXPECT_EQ(test::read_file(f.cache), kOther);
  // Puts the good document back in the cache, so that the broken answer below has a good copy to
  // fall back on and is seen not to use it.
  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  EXPECT_EQ(f.first_id(f.load(f.live_url, std::nullopt)), "1.20");

  // A new answer that does not read fails although a good copy is cached.
  f.server.route("GET", "/doc.json", Reply::text(200, kBroken));
  auto broken = f.load(f.live_url, std::nullopt);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("Bad metadata from ")) << broken.error();
  // An answer must be readable before it is stored, otherwise one bad answer would spoil the copy
  // for offline use.
  EXPECT_EQ(test::read_file(f.cache), kGood);

  EXPECT_EQ(f.first_id(f.load(f.down_url, std::nullopt)), "1.20");
}

TEST(LoadMetadata, FailedAnswersAreReportedWithTheHost) {
  Fixture f;
  f.server.route("GET", "/missing.json", Reply::text(404, "no"));
  f.server.route("GET", "/empty.json", Reply::text(200, ""));
  // The size given is 67,108,865 bytes, one more than 64 MiB, with a single brace as the text, so
  // the test need not build a body that large.
  f.server.route("GET", "/huge.json", Reply::cut_short("{", (64u << 20) + 1));
  const std::string host = url_host(f.server.url());

  auto missing = f.load(f.server.url("/missing.json"), std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Couldn't reach " + host + ": ")) << missing.error();
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();

  auto empty = f.load(f.server.url("/empty.json"), std::nullopt);
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().starts_with("Bad metadata from " + host + ": ")) << empty.error();

  auto huge = f.load(f.server.url("/huge.json"), std::nullopt);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "The answer from " + host + " is larger than 64 MiB");
  EXPECT_FALSE(fs::exists(f.cache));
}

// The document still comes, and the cache that could not be written leaves
// its sentence in the log, the one trace of why every later start asks again.
TEST(LoadMetadata, AnUnwritableCacheStillAnswersTheDocumentAndSaysWhyInTheLog) {
  Fixture f;
  // A plain file in the folder's place makes the write fail even for a user whom permissions would
  // not stop.
  test::write_file(f.dir / "sub", "a file where the cache folder should be");
  f.server.route("GET", "/doc.json", Reply::text(200, kGood));
  ::testing::internal::CaptureStderr();
  auto loaded = f.load(f.live_url, std::nullopt);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.first_id(loaded), "1.20");
  EXPECT_NE(log.find("metadata: Couldn't"), std::string::npos) << log;
  EXPECT_NE(log.find((f.dir / "sub").string()), std::string::npos) << log;
  // With nothing stored there is no copy to fall back on, so the request's own error comes
  // through.
  auto offline = f.load(f.down_url, std::nullopt);
  ASSERT_FALSE(offline.has_value());
  EXPECT_TRUE(offline.error().starts_with("Couldn't reach 127.0.0.1:1: ")) << offline.error();
}

// A cached document is decoded off the runtime's workers: a slow decode (a
// large asset index) must not hold up the tasks running beside it.
TEST(LoadMetadata, DecodingACachedDocumentLeavesTheWorkersFree) {
  using namespace std::chrono_literals;
  constexpr auto kSlowDecode = 400ms;
  // A single worker is essential: a second one could run the short waits while the first was stuck
  // in the decode.
  runtime::Runtime rt{1};
  http::Client client{rt, http::shared_client_options()};
  test::TempDir dir;
  const fs::path cache = dir / "doc.json";
  test::write_file(cache, kGood);
  // This sleep holds its whole thread, as real decoding would, whereas runtime::sleep_for below is
  // awaited.
  MetadataReader<Manifest> slow = [&](std::string_view url, std::string_view bytes) {
    std::this_thread::sleep_for(kSlowDecode);
    return parse_version_manifest(url, bytes);
  };
  std::promise<Result<Manifest>> loaded;
  auto load = [&]() -> runtime::Task<void> {
    // The checksum matches the cached file, so the load goes straight to the slow decode and never
    // needs the dead address.
    auto loading = load_metadata<Manifest>(client, "http://127.0.0.1:1/doc.json", sha1_hex(kGood), {dir.path(), cache}, slow);
    loaded.set_value(co_await std::move(loading));
  };
  runtime::spawn(rt.executor(), load);
  // Ten short waits on the one worker while the decode runs.
  const auto started = runtime::Clock::now();
  test::block_on(rt, []() -> runtime::Task<void> {
    for (int i = 0; i < 10; ++i) co_await runtime::sleep_for(5ms);
  });
  // Ten waits of 5 ms take about 50 ms and the bound is 200 ms, while a decode on the worker could
  // hold them up for 400 ms.
  EXPECT_LT(runtime::Clock::now() - started, kSlowDecode / 2);
  // Waits for the spawned load to deliver its result, which it does through references to locals
  // of this test.
  auto manifest = loaded.get_future().get();
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->versions.at(0).id, "1.20");
}

}  // namespace
}  // namespace launcher::minecraft::meta

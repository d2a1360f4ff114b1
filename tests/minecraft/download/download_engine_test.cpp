#include "minecraft/download/download_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/digest.h"
#include "runtime/io_thread.h"
#include "minecraft/download/engine_env.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/held_lock.h"
#include "support/temp_home.h"
#include "support/time_bound.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;
using Engine = test::DownloadEngineEnv;
using test::fast_download_options;
using namespace std::chrono_literals;

std::string body_of(std::size_t size, char seed = 'a') {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i % 23);
  return body;
}

using test::FakeHttpServer;
using test::Piece;
using test::Reply;
using test::read_file;

std::string sha1_of(std::string_view body) { return platform::sha1_hex(body); }

// A body sent in `count` pieces of `size` bytes, the first at once and each
// later one after `pause`.
Reply slow_body(const std::string& body, std::size_t count, test::Millis pause) {
  std::vector<Piece> pieces;
  std::size_t size = body.size() / count;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = i + 1 == count ? body.size() : (i + 1) * size;
    pieces.push_back({i == 0 ? test::Millis(0) : pause, body.substr(i * size, end - i * size)});
  }
  return Reply::stream(200, std::move(pieces));
}

// Some bytes at once, then silence far beyond any test's patience (the
// client's own read time-out is 30 s).
Reply stalls_mid_body(std::size_t sent_first = 8 * 1024) {
  return Reply::stream(200, {{test::Millis(0), body_of(sent_first)}, {test::Millis(60'000), "late"}});
}

bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// The temporary files in folder, as the engine names the files it streams
// items into.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (platform::is_temporary_name(entry.path().filename().string())) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(DownloadEngine, AnEmptyListSucceedsWithoutARequest) {
  FakeHttpServer server;
  Engine engine;
  EXPECT_TRUE(engine.all({}).has_value());
  EXPECT_TRUE(server.requests().empty());
}

TEST(DownloadEngine, PutsVerifiedFilesInPlaceCreatingTheirFolders) {
  FakeHttpServer server;
  test::TempDir dir;
  std::string jar = body_of(300 * 1024, 'j'), text = "plain", empty;
  server.route("GET", "/lib/a.jar", Reply::text(200, jar));
  server.route("GET", "/b.txt", Reply::text(200, text));
  server.route("GET", "/empty", Reply::text(200, empty));
  Engine engine;
  auto result = engine.all({
      new_download_item(server.url("/lib/a.jar"), dir.path(), dir / "deep/er/still/a.jar", sha1_of(jar), jar.size()),
      new_download_item(server.url("/b.txt"), dir.path(), dir / "b.txt", std::nullopt, std::nullopt),  // not verified
      new_download_item(server.url("/empty"), dir.path(), dir / "x/empty", sha1_of(empty), 0),
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(dir / "deep/er/still/a.jar"), jar);
  EXPECT_EQ(read_file(dir / "b.txt"), text);
  EXPECT_TRUE(fs::is_regular_file(dir / "x/empty"));
  EXPECT_EQ(temporaries_in(dir / "deep/er/still"), std::vector<std::string>{});
  EXPECT_EQ(engine.progress->bytes.load(), jar.size() + text.size());
  EXPECT_EQ(engine.progress->files.load(), 3u);
}

TEST(DownloadEngine, GivesUpAfterFourTriesWithGrowingPausesAndTheLastFailure) {
  struct Case {
    const char* name;
    Reply reply;
    std::function<std::optional<std::string>(const std::string& body)> sha1;
    std::function<std::string(const std::string& url)> reason;
  };
  const std::string body = body_of(4096);
  const Case cases[] = {
      {"404 every time", Reply::text(404, "gone"), [](auto&) { return std::nullopt; },
       [](auto& url) { return "HTTP status client error (404 Not Found) for url (" + url + ")"; }},
      {"503 every time", Reply::text(503, "busy"), [](auto&) { return std::nullopt; },
       [](auto& url) { return "HTTP status server error (503 Service Unavailable) for url (" + url + ")"; }},
      {"digest in upper case never matches", Reply::text(200, body),
       [](auto& b) {
         auto digest = sha1_of(b);
         std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
         return std::optional(digest);
       },
       [](auto&) { return std::string("checksum mismatch"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    std::mutex mutex;
    std::vector<runtime::Clock::time_point> seen;
    server.route("GET", "/v1/objects/client.jar", [&, reply = c.reply](const test::RecordedRequest&) {
      std::lock_guard lock(mutex);
      seen.push_back(runtime::Clock::now());
      return reply;
    });
    auto url = server.url("/v1/objects/client.jar");
    Engine engine;
    auto options = fast_download_options();
    options.retry_pause = 40ms;
    auto result = engine.all({new_download_item(url, dir.path(), dir / "client.jar", c.sha1(body), body.size())},
                             kLaunchDownloadLimit, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Couldn't download client.jar: " + c.reason(url));
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t n = 1; n < 4; ++n) EXPECT_GE(seen[n] - seen[n - 1], options.retry_pause * n) << "pause " << n;
    EXPECT_FALSE(present(dir / "client.jar"));
    EXPECT_EQ(engine.progress->bytes.load(), 0u);
    EXPECT_EQ(engine.progress->files.load(), 0u);
  }
}

// A planned address comes from metadata and catalogs: one that is not http
// or https never "succeeds" with whatever a local file or another protocol
// gives.
TEST(DownloadEngine, AnAddressThatIsNotHttpIsNeverFetched) {
  test::TempDir dir;
  { std::ofstream(dir / "local.jar") << "local bytes"; }
  FakeHttpServer server;
  server.route("GET", "/moved.jar", Reply::redirect(302, "file://" + (dir / "local.jar").string()));
  const std::string urls[] = {"file://" + (dir / "local.jar").string(), "file:///dev/null",
                              "ftp://127.0.0.1:1/x.jar", server.url("/moved.jar")};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    Engine engine;
    auto options = fast_download_options();
    options.retry_pause = 1ms;
    auto result = engine.all({new_download_item(url, dir.path(), dir / "target.jar", std::nullopt, std::nullopt)},
                             kLaunchDownloadLimit, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().ends_with("Unsupported protocol")) << result.error();
    EXPECT_FALSE(present(dir / "target.jar"));
    EXPECT_EQ(engine.progress->files.load(), 0u);
  }
}

TEST(DownloadEngine, ABodyCutShortIsRetriedAndItsBytesTakenBack) {
  FakeHttpServer server;
  test::TempDir dir;
  std::string body = body_of(64 * 1024);
  server.route_sequence("GET", "/a.bin",
                        {Reply::cut_short(body.substr(0, 40 * 1024), body.size()), Reply::text(200, body)});
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 4096;  // the broken attempt writes and counts before it breaks
  auto result = engine.all({new_download_item(server.url("/a.bin"), dir.path(), dir / "a.bin", sha1_of(body), body.size())},
                           kLaunchDownloadLimit, options);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(server.hits("GET", "/a.bin"), 2u);
  EXPECT_EQ(read_file(dir / "a.bin"), body);
  EXPECT_EQ(engine.progress->bytes.load(), body.size());
}

TEST(DownloadEngine, ACorruptBodyThenAGoodOneCountsTheFileOnce) {
  FakeHttpServer server;
  test::TempDir dir;
  std::string good = body_of(64 * 1024, 'g'), corrupt = body_of(64 * 1024, 'c');
  server.route_sequence("GET", "/a.bin", {Reply::text(200, corrupt), Reply::text(200, good)});
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 4096;
  std::atomic<std::uint64_t> peak_bytes{0};
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      auto now = engine.progress->bytes.load();
      if (now > peak_bytes) peak_bytes = now;
    }
  });
  auto result = engine.all({new_download_item(server.url("/a.bin"), dir.path(), dir / "a.bin", sha1_of(good), good.size())},
                           kLaunchDownloadLimit, options);
  done = true;
  watch.join();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(server.hits("GET", "/a.bin"), 2u);
  EXPECT_EQ(read_file(dir / "a.bin"), good);
  EXPECT_EQ(engine.progress->bytes.load(), good.size());
  EXPECT_LE(peak_bytes.load(), good.size());
  EXPECT_EQ(engine.progress->files.load(), 1u);
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

// However an attempt that wrote a part file ends short of the rename, the
// part file goes with it: none is ever taken up again, so each one left
// would stay for good, four a launch.
TEST(DownloadEngine, AFailedAttemptRemovesItsPartFile) {
  struct Case {
    const char* name;
    Reply reply;
    bool target_is_a_folder;  // the rename over it is refused
    std::string reason;       // how the failure ends
  };
  const std::string body = body_of(64 * 1024);
  const Case cases[] = {
      {"the connection drops mid-body", Reply::cut_short(body.substr(0, 40 * 1024), body.size()), false, ""},
      {"the rename is refused", Reply::text(200, body), true, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/runtime/big.bin", c.reply);
    if (c.target_is_a_folder) test::write_file(dir / "big.bin" / "inside", "kept");
    Engine engine;
    auto options = fast_download_options();
    options.retry_pause = 1ms;
    options.gather_size = 4096;  // each attempt writes before it fails
    auto result = engine.all(
        {new_download_item(server.url("/runtime/big.bin"), dir.path(), dir / "big.bin", sha1_of(body), body.size())},
        kLaunchDownloadLimit, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Couldn't download big.bin: ")) << result.error();
    EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
    EXPECT_EQ(server.hits("GET", "/runtime/big.bin"), 4u);
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(engine.progress->bytes.load(), 0u);
  }
}

// What a launcher killed mid-transfer left beside a target goes when a run
// fetches that target again: the temporaries named for it, whichever
// launcher made them, never one named for a file the run does not write,
// and only those nobody is writing (a launcher sharing the game folder
// holds a lock on its part file, and one just made may not hold it yet).
TEST(DownloadEngine, FetchingAFileSweepsWhatAKilledLauncherLeftBesideIt) {
  struct Case {
    const char* name;
    std::string file;
    std::chrono::minutes age;
    bool locked;
    bool removed;
  };
  const Case cases[] = {
      {"an old part file of the target", platform::temporary_name("lib.jar"), 10min, false, true},
      {"one being written", platform::temporary_name("lib.jar"), 10min, true, false},
      {"one just made", platform::temporary_name("lib.jar"), 0min, false, false},
      {"another file's", platform::temporary_name("other.jar"), 10min, false, false},
      {"not a temporary name", "lib.jar.part", 10min, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/lib.jar", Reply::text(200, "jar"));
    const fs::path left = dir / "libs" / c.file;
    test::write_file(left, "left behind");
    fs::last_write_time(left, fs::file_time_type::clock::now() - c.age);
    std::optional<test::HeldLock> writer;
    if (c.locked) writer.emplace(left);
    Engine engine;
    auto result = engine.all(
        {new_download_item(server.url("/lib.jar"), dir.path(), dir / "libs" / "lib.jar", sha1_of("jar"), 3)});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_file(dir / "libs" / "lib.jar"), "jar");
    EXPECT_EQ(present(left), !c.removed);
  }
}

// Every folder a run writes into is swept of the run's own leftovers, of
// every name the run writes there (the item a folder is first opened for,
// and the others); a file that merely has the shape of a temporary name,
// for a name the run does not write (another tool's download, hours old), is
// the player's, in the instance's mods, in a mods folder linked to a shared
// one, and among the asset objects alike.
TEST(DownloadEngine, ARunSweepsTheLeftoversOfTheNamesItWritesAndNoOther) {
  FakeHttpServer server;
  test::TempDir dir;
  const fs::path game = dir / "game", shared = dir / "shared-mods";
  const fs::path mods = game / "instances/p/mods", linked = game / "instances/q/mods", objects = game / "assets/objects";
  fs::create_directories(shared);
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(shared, linked);
  const std::string hash = sha1_of("o");
  server.route("GET", "/f", Reply::text(200, "f"));
  server.route("GET", "/o", Reply::text(200, "o"));
  const std::vector<DownloadItem> items = {
      new_download_item(server.url("/f"), mods, mods / "a.jar", sha1_of("f"), 1),
      new_download_item(server.url("/f"), mods, mods / "b.jar", sha1_of("f"), 1),
      new_download_item(server.url("/f"), linked, linked / "c.jar", sha1_of("f"), 1),
      new_download_item(server.url("/o"), game, objects / hash.substr(0, 2) / hash, hash, 1),
  };
  struct Case {
    const char* shows;
    fs::path left;  // two hours old, its writer long gone
    bool swept;
  };
  const std::string look_alike = ".other-tool.jar.tmp-0123456789ab";
  const Case cases[] = {
      {"a look-alike in the instance's mods", mods / look_alike, false},
      {"a look-alike in a mods folder linked to a shared one", shared / look_alike, false},
      {"a look-alike among the asset objects", objects / hash.substr(0, 2) / look_alike, false},
      {"the run's own, of the name the folder is opened for", mods / platform::temporary_name("a.jar"), true},
      {"the run's own, of another name it writes there", mods / platform::temporary_name("b.jar"), true},
      {"the run's own, in the linked folder", shared / platform::temporary_name("c.jar"), true},
      {"the run's own, among the asset objects", objects / hash.substr(0, 2) / platform::temporary_name(hash), true},
  };
  for (const auto& c : cases) {
    test::write_file(c.left, "left behind");
    fs::last_write_time(c.left, fs::file_time_type::clock::now() - 2h);
  }
  Engine engine;
  auto result = engine.all(items);
  ASSERT_TRUE(result.has_value()) << result.error();
  for (const auto& c : cases) EXPECT_EQ(present(c.left), !c.swept) << c.shows;
  EXPECT_EQ(read_file(shared / "c.jar"), "f");
}

// The player renames a folder out of the game folder while the run fetches
// its files: the run's files still land where the game looks for them,
// each at its path beneath the game folder, and none in the folder moved
// away, the part files written there before the move included.
TEST(DownloadEngine, AFolderMovedOutOfTheGameFolderMidRunGetsNoneOfItsFiles) {
  FakeHttpServer server;
  test::TempDir dir;
  const fs::path game = dir / "game", folder = game / "assets/objects/ab", moved = dir / "moved-away";
  std::vector<DownloadItem> items;
  std::vector<std::string> bodies;
  for (int i = 0; i < 17; ++i) {
    bodies.push_back(body_of(8 * 1024, static_cast<char>('a' + i)));
    const std::string name = fmt::format("/o{}", i);
    // Half of each body at once, the rest well after the move.
    server.route("GET", name, slow_body(bodies.back(), 2, 500ms));
    items.push_back(
        new_download_item(server.url(name), game, folder / fmt::format("ab{:02}", i), sha1_of(bodies.back()), 8 * 1024));
  }
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 1024;  // each half is written as it comes
  auto run = std::async(std::launch::async, [&] { return engine.all(items, 17, options); });
  ASSERT_TRUE(test::eventually([&] { return fs::exists(folder) && !temporaries_in(folder).empty(); }, 5s));
  fs::rename(folder, moved);
  auto result = run.get();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(test::tree_listing(moved), (std::map<std::string, std::string>{}));
  for (int i = 0; i < 17; ++i) {
    const auto path = folder / fmt::format("ab{:02}", i);
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(read_file(path), bodies[static_cast<std::size_t>(i)]) << path;
  }
}

// The folder is moved away after some of its files were put in place and
// before the rest came in: those went with it, so the run does not say
// done; it names a file that is missing from its path.
TEST(DownloadEngine, ARunWhoseFolderMovedAwayWithSomeOfItsFilesIsNotDone) {
  FakeHttpServer server;
  test::TempDir dir;
  const fs::path game = dir / "game", folder = game / "assets/objects/ab", moved = dir / "moved-away";
  std::vector<DownloadItem> items;
  for (int i = 0; i < 10; ++i) {
    const std::string body = body_of(1024, static_cast<char>('a' + i)), name = fmt::format("/o{}", i);
    // The last two come in well after the move.
    if (i < 8) server.route("GET", name, Reply::text(200, body));
    else server.route("GET", name, slow_body(body, 2, 600ms));
    items.push_back(new_download_item(server.url(name), game, folder / fmt::format("ab{:02}", i), sha1_of(body), 1024));
  }
  Engine engine;
  auto run = std::async(std::launch::async, [&] { return engine.all(items, 10); });
  ASSERT_TRUE(test::eventually([&] {
    for (int i = 0; i < 8; ++i)
      if (!fs::exists(folder / fmt::format("ab{:02}", i))) return false;
    return true;
  }, 5s));
  fs::rename(folder, moved);
  auto result = run.get();
  ASSERT_FALSE(result.has_value()) << "done with files missing at their paths";
  EXPECT_EQ(result.error(),
            fmt::format("Couldn't download {}: its folder was moved away meanwhile", (folder / "ab00").string()));
  EXPECT_TRUE(fs::is_regular_file(folder / "ab09"));
}

// A run that fails takes back the folders it made that stayed empty, the
// deepest first; a folder that was there before stays, and so does one the
// run made and put a file into.
TEST(DownloadEngine, AFailedRunRemovesTheEmptyFoldersItMadeAndNoOther) {
  FakeHttpServer server;
  test::TempDir dir;
  fs::create_directories(dir / "libs/found");
  server.route("GET", "/good", Reply::text(200, "good"));
  server.route("GET", "/bad", Reply::text(200, "y"));  // of the planned length, but not the planned bytes
  Engine engine;
  auto result = engine.all(
      {
          new_download_item(server.url("/good"), dir.path(), dir / "libs/kept/y.jar", sha1_of("good"), 4),
          new_download_item(server.url("/bad"), dir.path(), dir / "libs/found/new/deeper/x.jar", sha1_of("x"), 1),
      },
      1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(test::tree_listing(dir / "libs"), (std::map<std::string, std::string>{
                                                  {"found", "dir"}, {"kept", "dir"}, {"kept/y.jar", "file:good"}}));
}

TEST(DownloadEngine, CancelBeforeTheStartSendsNothing) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route("GET", "/a", Reply::text(200, "a"));
  Engine engine;
  engine.cancel->store(true);
  std::vector<DownloadItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(new_download_item(server.url("/a"), dir.path(), dir / fmt::format("{}", i), {}, {}));
  auto result = engine.all(items);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DownloadEngine, CancelReachesAStalledTransferAtOnceAndRemovesItsPartFile) {
  struct Case {
    const char* name;
    Reply reply;
    bool writes_part;
  };
  const Case cases[] = {
      {"stalled before the answer", Reply::stall(), false},
      {"stalled in the body", stalls_mid_body(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/big.jar", c.reply);
    Engine engine;
    auto options = fast_download_options();
    options.gather_size = 1;  // the first piece reaches the part file before the stall
    auto running = std::async(std::launch::async, [&] {
      return engine.all({new_download_item(server.url("/big.jar"), dir.path(), dir / "big.jar", std::nullopt, 1 << 20)},
                        kLaunchDownloadLimit, options);
    });
    if (c.writes_part) {
      ASSERT_TRUE(test::eventually([&] { return !temporaries_in(dir.path()).empty(); }));
    } else {
      ASSERT_TRUE(test::eventually([&] { return server.hits("GET", "/big.jar") == 1; }));
    }
    auto cancelled_at = runtime::Clock::now();
    engine.cancel->store(true);
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    EXPECT_LT(runtime::Clock::now() - cancelled_at, test::time_bound(1s));
    auto result = running.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "cancelled");
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(present(dir / "big.jar"));
    EXPECT_EQ(server.hits("GET", "/big.jar"), 1u);  // no retry
    EXPECT_EQ(engine.progress->bytes.load(), 0u);
  }
}

// A cancel that arrives while a write job is on the blocking pool must not
// let the transfer end (and its caller clean up the part files) before the
// job has: a job finishing later would leave its part file behind. The part
// file is a pipe here (the test names it), so the test holds the job
// mid-write for as long as it likes and sees exactly when it lets go.
TEST(DownloadEngine, ACancelledTransferEndsOnlyAfterItsWriteJobHas) {
  FakeHttpServer server;
  test::TempDir dir;
  const std::string body = body_of(2 << 20);
  server.route("GET", "/big.jar", Reply::text(200, body));
  const fs::path part = dir / "big.jar.part";
  ASSERT_EQ(::mkfifo(part.c_str(), 0644), 0);
  // Opened before the job, so the job's open does not wait; its first write
  // (half a megabyte) waits once the pipe is full, until this side reads.
  const int pipe_end = ::open(part.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_end, 0);
  auto readable = [&] {
    pollfd p{.fd = pipe_end, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 10'000) == 1;
  };

  Engine engine;
  auto options = fast_download_options();
  options.make_part_file = [&](const platform::OpenFolder&, std::string_view, int) -> Result<platform::TemporaryFile> {
    return platform::TemporaryFile{platform::UniqueFd(::open(part.c_str(), O_WRONLY | O_CLOEXEC)), "big.jar.part"};
  };
  auto running = std::async(std::launch::async, [&] {
    return engine.all(
        {new_download_item(server.url("/big.jar"), dir.path(), dir / "big.jar", sha1_of(body), body.size())},
        kLaunchDownloadLimit, options);
  });
  ASSERT_TRUE(readable());  // the write job is running and held
  engine.cancel->store(true);
  // The flag is polled every 10 ms: a transfer that did not wait for its job
  // would be over long before this.
  EXPECT_EQ(running.wait_for(300ms), std::future_status::timeout);

  // Let the job go; the transfer then discards its part file and closes it.
  std::string drained, chunk(64 * 1024, '\0');
  for (;;) {
    ASSERT_TRUE(readable());
    ssize_t n = ::read(pipe_end, chunk.data(), chunk.size());
    if (n == 0) break;
    if (n > 0) drained.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(pipe_end);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_GE(drained.size(), fast_download_options().gather_size);
  EXPECT_EQ(drained, body.substr(0, drained.size()));
  EXPECT_FALSE(present(part));
  EXPECT_FALSE(present(dir / "big.jar"));
  EXPECT_EQ(engine.progress->bytes.load(), 0u);
}

// Each transfer the cancel reaches removes the part file it wrote, even when
// another one saw the cancel first; a part file it never wrote (another
// launcher sharing the game folder may be writing it) stays.
TEST(DownloadEngine, ACancelRemovesEveryPartFileItWroteAndNoOther) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route("GET", "/streaming", stalls_mid_body());
  server.route("GET", "/unanswered", Reply::stall());
  server.route("GET", "/queued", Reply::text(200, "q"));
  const std::vector<std::string> theirs = {platform::temporary_name("queued"), platform::temporary_name("unanswered")};
  for (const auto& name : theirs) test::write_file(dir / name, "another launcher's");
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 1;  // the first piece reaches the part file before the stall
  std::vector<DownloadItem> items;
  for (int i = 0; i < 3; ++i)
    items.push_back(new_download_item(server.url("/streaming"), dir.path(), dir / fmt::format("streaming{}", i), {}, {}));
  items.push_back(new_download_item(server.url("/unanswered"), dir.path(), dir / "unanswered", {}, {}));
  items.push_back(new_download_item(server.url("/queued"), dir.path(), dir / "queued", {}, {}));  // behind the limit of 4
  auto running = std::async(std::launch::async, [&] { return engine.all(items, 4, options); });
  ASSERT_TRUE(test::eventually([&] {
    return temporaries_in(dir.path()).size() == theirs.size() + 3 && server.hits("GET", "/unanswered") == 1;
  }));
  engine.cancel->store(true);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  auto kept = theirs;
  std::ranges::sort(kept);
  EXPECT_EQ(temporaries_in(dir.path()), kept) << "the streaming ones went";
  for (const auto& name : theirs) EXPECT_EQ(read_file(dir / name), "another launcher's");
  EXPECT_EQ(server.hits("GET", "/queued"), 0u);
  EXPECT_EQ(engine.progress->bytes.load(), 0u);
}

TEST(DownloadEngine, AnItemThatFailsForGoodStopsTheOthers) {
  FakeHttpServer server;
  test::TempDir dir;
  // Every other transfer would hold on for a minute if nothing stopped it.
  server.route("GET", "/slow", stalls_mid_body());
  server.route("GET", "/queued", stalls_mid_body());
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 1;
  options.retry_pause = 100ms;  // time enough for the others to be mid-body when it gives up
  std::vector<DownloadItem> items;
  for (int i = 0; i < 3; ++i)
    items.push_back(new_download_item(server.url("/slow"), dir.path(), dir / fmt::format("slow{}", i), {}, {}));
  // Waits for a permit behind the others when the limit is 4 (it may get the
  // failed item's permit just before the stop reaches it).
  items.push_back(new_download_item(server.url("/queued"), dir.path(), dir / "queued", {}, {}));
  items.insert(items.begin() + 1, new_download_item(server.url("/missing/gone.jar"), dir.path(), dir / "gone.jar", {}, {}));
  auto started = runtime::Clock::now();
  auto result = engine.all(items, 4, options);
  EXPECT_LT(runtime::Clock::now() - started, 10s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Couldn't download gone.jar: HTTP status client error (404 Not Found) for url (" +
                                server.url("/missing/gone.jar") + ")");
  EXPECT_EQ(server.hits("GET", "/missing/gone.jar"), 4u);
  // Stopped where they stood, mid-body: nothing is put in place, and the
  // part files they had begun are gone by the time the run answers.
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(present(dir / fmt::format("slow{}", i)));
  EXPECT_FALSE(present(dir / "queued"));
  // The stopped transfers let their connections go.
  EXPECT_TRUE(test::eventually([&] { return server.in_flight() == 0; }));
  EXPECT_EQ(engine.progress->files.load(), 0u);
}

TEST(DownloadEngine, KeepsAtMostTheLimitInFlightAndReachesIt) {
  for (std::size_t limit : {std::size_t{32}, std::size_t{5}}) {
    SCOPED_TRACE(limit);
    FakeHttpServer server;
    test::TempDir dir;
    server.route_prefix("GET", "/objects/", [](const test::RecordedRequest& r) {
      return Reply::text(200, r.path()).after(test::Millis(40));
    });
    std::vector<DownloadItem> items;
    for (int i = 0; i < 100; ++i)
      items.push_back(new_download_item(server.url(fmt::format("/objects/{:02x}/{}", i, i)), dir.path(),
                                        dir / fmt::format("objects/{:02x}/{}", i, i), {}, {}));
    Engine engine;
    auto result = engine.all(items, limit);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(server.peak_in_flight(), limit);
    EXPECT_EQ(engine.progress->files.load(), 100u);
    EXPECT_EQ(read_file(dir / "objects/63/99"), "/objects/63/99");
  }
}

TEST(DownloadEngine, WithOnePermitItemsAreFetchedInListOrder) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route_prefix("GET", "/f/", [](const test::RecordedRequest&) { return Reply::text(200, "x"); });
  std::vector<DownloadItem> items;
  std::vector<std::string> expected;
  for (int i : {5, 3, 9, 1, 7, 2, 8}) {
    expected.push_back(fmt::format("/f/{}", i));
    items.push_back(new_download_item(server.url(expected.back()), dir.path(), dir / fmt::format("{}", i), {}, {}));
  }
  Engine engine;
  ASSERT_TRUE(engine.all(items, 1).has_value());
  std::vector<std::string> order;
  for (const auto& request : server.requests()) order.push_back(request.target);
  EXPECT_EQ(order, expected);
}

TEST(DownloadEngine, TheTargetIsOnlyEverTheOldFileOrTheWholeNewOne) {
  FakeHttpServer server;
  test::TempDir dir;
  std::string old_content = body_of(256 * 1024, 'o'), new_content = body_of(256 * 1024, 'n');
  fs::path target = dir / "client.jar";
  test::write_file(target, old_content);
  server.route("GET", "/client.jar", slow_body(new_content, 16, test::Millis(10)));
  Engine engine;
  auto options = fast_download_options();
  options.gather_size = 1;  // the part file grows piece by piece beside the target

  std::atomic<bool> done{false};
  std::atomic<int> old_seen{0}, new_seen{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      auto now = read_file(target);
      if (now == old_content) ++old_seen;
      else if (now == new_content) ++new_seen;
      else ++torn;
    }
  });
  auto result = engine.all({new_download_item(server.url("/client.jar"), dir.path(), target, sha1_of(new_content),
                                              new_content.size())},
                           kLaunchDownloadLimit, options);
  done = true;
  reader.join();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(old_seen.load(), 0);
  EXPECT_EQ(read_file(target), new_content);
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

TEST(DownloadEngine, ExecutableItemsGetMode755WhateverTheUmask) {
  FakeHttpServer server;
  test::TempDir dir;
  server.route("GET", "/bin/java", Reply::text(200, "#!/bin/sh\n"));
  server.route("GET", "/lib/modules", Reply::text(200, "data"));
  auto java = new_download_item(server.url("/bin/java"), dir.path(), dir / "runtime/bin/java", {}, {});
  java.executable = true;
  auto modules = new_download_item(server.url("/lib/modules"), dir.path(), dir / "runtime/lib/modules", {}, {});
  mode_t old_mask = ::umask(077);
  Engine engine;
  auto result = engine.all({java, modules});
  ::umask(old_mask);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(fs::status(dir / "runtime/bin/java").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(dir / "runtime/lib/modules").permissions() & fs::perms(0111), fs::perms::none);
}

// Every item stays beneath the folder it was planned in: a link planted
// among the folders below it fails the item rather than carrying the file
// elsewhere, while a link at the folder itself (a game folder the player
// moved) is followed. An item that names no such folder writes nowhere.
TEST(DownloadEngine, AnItemIsWrittenOnlyBeneathItsFolder) {
  struct Case {
    const char* shows;
    bool root_is_link;   // root is a link to elsewhere/
    bool inner_is_link;  // root/sub is a link to elsewhere/
    bool root_given;
    bool placed;  // x.jar lands in elsewhere/
  } cases[] = {
      {"a link below the folder", false, true, true, false},
      {"the folder itself a link", true, false, true, true},
      {"no folder named, a link on the way", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/x.jar", Reply::text(200, "x"));
    const fs::path root = dir / "root", elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    if (c.root_is_link) {
      fs::create_directory_symlink(elsewhere, root);
    } else {
      fs::create_directories(root);
    }
    if (c.inner_is_link) fs::create_directory_symlink(elsewhere, root / "sub");
    const fs::path target = c.root_is_link ? root / "x.jar" : root / "sub" / "x.jar";
    auto item = new_download_item(server.url("/x.jar"), root, target, sha1_of("x"), 1);
    if (!c.root_given) item.beneath.clear();
    Engine engine;
    auto result = engine.all({item});
    EXPECT_EQ(result.has_value(), c.placed);
    EXPECT_EQ(present(elsewhere / "x.jar"), c.placed);
    EXPECT_EQ(fs::is_empty(elsewhere), !c.placed) << "nothing else lands there either";
  }
}

// Two launchers sharing a game folder fetch one library at the same time:
// each streams into a file of its own, so both succeed and the library is
// whole.
TEST(DownloadEngine, TwoLaunchersFetchingOneFileAtOnceBothPlaceItWhole) {
  FakeHttpServer server;
  test::TempDir dir;
  const std::string body = body_of(256 * 1024, 'l');
  server.route("GET", "/lib.jar", slow_body(body, 16, test::Millis(10)));
  auto options = fast_download_options();
  options.gather_size = 1;  // each piece is written as it comes, so the two interleave
  options.attempts = 1;    // no retry hides a part file the other took away
  Engine first, second;
  auto fetch = [&](Engine& engine) {
    return engine.all({new_download_item(server.url("/lib.jar"), dir.path(), dir / "lib.jar", sha1_of(body),
                                         body.size())},
                      kLaunchDownloadLimit, options);
  };
  auto one = std::async(std::launch::async, [&] { return fetch(first); });
  auto other = std::async(std::launch::async, [&] { return fetch(second); });
  const auto one_result = one.get(), other_result = other.get();
  EXPECT_TRUE(one_result.has_value()) << one_result.error();
  EXPECT_TRUE(other_result.has_value()) << other_result.error();
  EXPECT_EQ(read_file(dir / "lib.jar"), body);
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

// A file the player puts at a free name while it is fetched (into a folder
// they share between games) is theirs when the item says so: kept, and the
// fetched one dropped. Otherwise the fetched file replaces what is there.
TEST(DownloadEngine, AFileThatAppearsMeanwhileIsKeptWhenTheItemSaysSo) {
  struct Case {
    const char* shows;
    bool keep_found;
    const char* left;
  } cases[] = {
      {"kept", true, "the player's"},
      {"replaced", false, "fetched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/x.jar", slow_body("fetched", 7, test::Millis(30)));
    auto options = fast_download_options();
    options.gather_size = 1;
    auto item = new_download_item(server.url("/x.jar"), dir.path(), dir / "x.jar", sha1_of("fetched"), 7);
    item.keep_found = c.keep_found;
    Engine engine;
    auto running = std::async(std::launch::async, [&] { return engine.all({item}, kLaunchDownloadLimit, options); });
    ASSERT_TRUE(test::eventually([&] { return !temporaries_in(dir.path()).empty(); }));
    test::write_file(dir / "x.jar", "the player's");
    const auto result = running.get();
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_file(dir / "x.jar"), c.left);
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  }
}

// A server that sends past the size the metadata names is cut off at once,
// however it frames the body: an endless answer would otherwise fill the disk
// before the checksum could refuse it.
TEST(DownloadEngine, NothingPastTheAnnouncedSizeIsWritten) {
  struct Case {
    const char* name;
    Reply reply;
  };
  const std::string piece = body_of(64 * 1024);
  const Case cases[] = {
      {"chunked, then silence", Reply::stream(200, {{test::Millis(0), piece}, {test::Millis(60'000), piece}})},
      {"a length past the size", Reply::cut_short(piece, 1ull << 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    server.route("GET", "/objects/e0/e0417928", c.reply);
    Engine engine;
    auto options = fast_download_options();
    options.retry_pause = 1ms;
    const auto started = runtime::Clock::now();
    auto result = engine.all(
        {new_download_item(server.url("/objects/e0/e0417928"), dir.path(), dir / "e0417928", sha1_of("ab"), 2)},
        kLaunchDownloadLimit, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Couldn't download e0417928: error reading response body from url (" +
                                  server.url("/objects/e0/e0417928") + "): the body is larger than 2 bytes");
    EXPECT_LT(runtime::Clock::now() - started, 10s);
    EXPECT_FALSE(present(dir / "e0417928"));
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  }
}

// The name in a failure is the address's last part, which a catalog or a
// metadata host chooses: it reaches the player as one short line.
TEST(DownloadEngine, AFailureNamesAHostileAddressInOneBoundedLine) {
  FakeHttpServer server;
  test::TempDir dir;
  const std::string name = "\x1b[2J\xe2\x80\xae" + std::string(100'000, 'a');
  Engine engine;
  auto options = fast_download_options();
  options.retry_pause = 1ms;
  auto result = engine.all({new_download_item(server.url("/x/") + name, dir.path(), dir / "f", std::nullopt, 1)},
                           kLaunchDownloadLimit, options);
  ASSERT_FALSE(result.has_value());
  EXPECT_LT(result.error().size(), 2'000u);
  EXPECT_EQ(result.error().find('\x1b'), std::string::npos);
  EXPECT_EQ(result.error().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace launcher::download

namespace launcher::download {
namespace {

// A run ends with every worker of it, whether it returns, is aborted with
// its caller or is ended by its runtime's shutdown, after which its client
// is freed (as a core torn down mid-launch frees its clients): once the run
// has ended, no request, file or progress of it comes. (A request the
// server reads late may have been sent before the end: what the run does
// with an answer is what shows.)
TEST(DownloadEngine, NothingOfARunComesAfterItEndsMidway) {
  struct Case {
    const char* name;
    bool shut_down;  // else the run's task is aborted
  };
  const Case cases[] = {{"aborted", false}, {"ended by the runtime's shutdown, its client freed", true}};
  constexpr int kFiles = 3000;
  const std::string body = "abc";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    test::TempDir dir;
    server.route_prefix("GET", "/f/", [&](const test::RecordedRequest&) { return Reply::text(200, body); });
    std::vector<DownloadItem> items;
    for (int i = 0; i < kFiles; ++i)
      items.push_back(new_download_item(server.url(fmt::format("/f/{}", i)), dir.path(), dir / std::to_string(i),
                                        sha1_of(body), body.size()));
    auto rt = std::make_unique<runtime::Runtime>(4);
    auto client = std::make_unique<http::Client>(*rt, http::shared_client_options());
    auto progress = std::make_shared<DownloadProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto run = runtime::spawn(rt->executor(), [&, items]() mutable -> runtime::Task<void> {
      auto all = download_all(std::move(items), *client, progress, cancel, kLaunchDownloadLimit,
                              fast_download_options());
      co_await std::move(all);
    });
    ASSERT_TRUE(test::eventually([&] { return progress->files.load() >= 100; }));
    if (c.shut_down) {
      rt->shutdown();
      client.reset();
    } else {
      run.abort();
      ASSERT_TRUE(test::eventually([&] { return run.is_finished(); }));
    }
    const auto in_the_folder = [&] { return std::distance(fs::directory_iterator(dir.path()), {}); };
    const auto placed = in_the_folder();
    const std::uint64_t files = progress->files.load(), bytes = progress->bytes.load();
    EXPECT_LT(files, static_cast<std::uint64_t>(kFiles)) << "the run was over before it was ended";
    // Long enough for a worker left running to take several more items.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(in_the_folder(), placed);
    EXPECT_EQ(progress->files.load(), files);
    EXPECT_EQ(progress->bytes.load(), bytes);
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  }
}

// A game folder on a network drive may take its time over every file
// create; what waits on it must be the downloads into it alone. Here the
// creates do not return at all until another client, on the same runtime
// and the same I/O threads, has had every answer it asked for: were a file
// placed on an I/O thread, those answers could never come.
TEST(DownloadEngine, AFolderWhoseCreatesHangHoldsUpNoOtherClientsRequests) {
  FakeHttpServer server;
  test::TempDir dir;
  const std::string body = "abc";
  server.route_prefix("GET", "/f/", [&](const test::RecordedRequest&) { return Reply::text(200, body); });
  server.route("GET", "/api/ping", Reply::text(200, "pong"));
  std::mutex mutex;
  std::condition_variable changed;
  bool let_go = false;
  std::atomic<std::size_t> held{0};
  Engine engine;
  auto options = fast_download_options();
  options.make_part_file = [&](const platform::OpenFolder& folder, std::string_view name, int mode) {
    ++held;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 60s, [&] { return let_go; });  // the bound only ends a failed run
    lock.unlock();
    return platform::create_temporary_file(folder, name, mode);
  };
  std::vector<DownloadItem> items;
  for (int i = 0; i < 64; ++i)
    items.push_back(new_download_item(server.url(fmt::format("/f/{}", i)), dir.path(), dir / std::to_string(i),
                                      sha1_of(body), body.size()));
  auto running = std::async(std::launch::async, [&] { return engine.all(items, kLaunchDownloadLimit, options); });
  // As many creates hang as there are I/O threads: had each been on one,
  // none would be left to serve the other client.
  ASSERT_TRUE(test::eventually([&] { return held.load() >= runtime::io_thread_count(); }, 30s));

  http::Client other(engine.rt, {.connect_timeout = 10s, .total_timeout = 10s});
  auto asking = std::async(std::launch::async, [&] {
    std::vector<std::string> answers;
    for (int i = 0; i < 20; ++i) {
      http::Request request{.url = server.url("/api/ping")};
      auto answer = test::block_on(engine.rt, other.send(std::move(request)));
      answers.push_back(answer ? answer->body : answer.error());
    }
    return answers;
  });
  const auto let_creates_go = [&] {
    std::lock_guard lock(mutex);
    let_go = true;
    changed.notify_all();
  };
  // However the test ends, before it waits for the requests and the run.
  struct AtExit {
    const decltype(let_creates_go)& fn;
    ~AtExit() { fn(); }
  } at_exit{let_creates_go};
  // A deadline far past a loopback answer's time, there only so that a
  // failing run ends: had the requests waited on the creates (on an I/O
  // thread that their own time-outs need too), nothing would end them.
  ASSERT_EQ(asking.wait_for(30s), std::future_status::ready) << "the other client's requests waited on the folder";
  EXPECT_EQ(asking.get(), std::vector<std::string>(20, "pong"));
  let_creates_go();
  auto result = running.get();
  ASSERT_TRUE(result) << result.error();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(read_file(dir / std::to_string(i)), body);
}

}  // namespace
}  // namespace launcher::download

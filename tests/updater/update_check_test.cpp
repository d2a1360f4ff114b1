/*
 * Drives check_for_update_at from the request for a manifest to a bundle held as pending, against
 * a local HTTP server. A check asks its base source for the server address, moves the shared
 * status to checking, and then ends at upToDate or failed, or goes on through downloading to ready
 * or failed. Tests read the outcome from the recorded status events, the current status and the
 * requests the server saw. Tests with a Case table build a new fixture and server for each case,
 * because a ready status or a pending bundle would carry over to the next.
 */
#include "updater/update_check.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "support/block_on.h"
#include "support/elf_program.h"
#include "support/fake_http_server.h"
#include "support/plain_line.h"
#include "updater/updater_fixture.h"

namespace launcher::updater {
namespace {

using launcher::test::block_on;
using launcher::test::FakeHttpServer;
using launcher::test::Millis;
using launcher::test::Piece;
using launcher::test::Reply;
using launcher::test::version_comment;
using nlohmann::json;
using namespace std::chrono_literals;

using test::kCheckPath;

// Limits short enough that a stall ends within a test. They work at different levels: 300 ms
// bounds the silence between reads, 1 s the whole manifest, and the bundle must bring at least 200
// bytes in each 500 ms window. Tests choose their pauses by these numbers, so a change here can
// turn a passing download into a failed one.
UpdaterConfig quick_config() {
  auto config = test::UpdaterFixture::base_config();
  config.connect_timeout = 2s;
  config.read_timeout = 300ms;
  config.manifest_timeout = 1s;
  config.bundle_low_speed = {.bytes = 200, .window = 500ms};
  return config;
}

// A program of n bytes (at least 120) whose bytes after its headers differ,
// so a shifted or lost piece shows.
std::string bundle_of(std::size_t n) {
  // The headers take 120 bytes. A smaller n would wrap around in this unsigned subtraction and ask
  // for a huge string.
  std::string rest(n - 120, '\0');
  // The pattern repeats after 26 bytes, so a lost piece shows as long as its size is not a
  // multiple of 26.
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<char>('a' + i % 26);
  return launcher::test::elf_program({}, rest);
}

std::vector<Piece> pieces_of(const std::string& data, std::size_t size, Millis pause = Millis(0)) {
  std::vector<Piece> out;
  // substr stops at the end of the data, so the last piece may be short: 1000 bytes by 7 give 142
  // full pieces and one of 6. Empty data gives no pieces, and a size of 0 would never end.
  for (std::size_t at = 0; at < data.size(); at += size) out.push_back({pause, data.substr(at, size)});
  return out;
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Setting idle here records the first status event, which sent() relies on when it skips one.
  explicit UpdateCheck(UpdaterConfig config = quick_config()) : f_(std::move(config)) {
    set_update_status(f_.updates(), f_.app(), UpdateStatus::idle());
  }

  // The backend offers version; the bundle comes as bundle_reply.
  void offer(const std::string& version, const std::string& signature, Reply bundle_reply) {
    server_.route("GET", kCheckPath,
                  Reply::json(200, {{"version", version},
                                    {"notes", "Faster starts"},
                                    {"pub_date", "2026-01-01T00:00:00Z"},
                                    {"platforms",
                                     {{"linux-x86_64", {{"url", server_.url("/bundle")}, {"signature", signature}}}}}}));
    server_.route("GET", "/bundle", std::move(bundle_reply));
  }
  void offer_signed(const std::string& bundle, Reply bundle_reply) {
    offer("9.9.9", test::UpdaterFixture::signer().sign(bundle, version_comment("9.9.9")), std::move(bundle_reply));
  }

  // Blocks until the check is over, so status and events can be read right after it.
  void check(std::optional<std::string> base) {
    block_on(f_.runtime(), check_for_update_at(f_.app(), [base](const App&) { return base; }));
  }
  void check() { check(server_.url()); }

  // The statuses sent after the initial idle.
  std::vector<json> sent() const {
    auto all = f_.statuses();
    return {all.begin() + 1, all.end()};
  }
  UpdateStatus status() const { return current_update_status(f_.updates()); }
  std::optional<std::string> pending_bundle() {
    // The bundle is copied out inside the callback, so the test holds no reference into the
    // pending slot afterwards.
    return f_.updates().with_pending(
        [](auto& slot) { return slot ? std::optional(slot->bundle) : std::nullopt; });
  }

  test::UpdaterFixture f_;
  FakeHttpServer server_;
};

TEST_F(UpdateCheck, NoNewerReleaseIsUpToDate) {
  struct Case {
    const char* name;
    Reply answer;
  };
  // The bundle addresses here are never asked: the single request allowed below is the one for the
  // manifest. 0.1.4-rc.1 ranks below the running 0.1.4, so it is no update either.
  const Case cases[] = {
      {"no content", Reply::text(204, "")},
      {"the running version", Reply::json(200, {{"version", "0.1.4"}, {"url", "http://127.0.0.1:1/b"}, {"signature", "s"}})},
      {"with a v", Reply::json(200, {{"version", "v0.1.4"}, {"url", "http://127.0.0.1:1/b"}, {"signature", "s"}})},
      {"a lower version", Reply::json(200, {{"version", "0.1.3"}, {"url", "http://127.0.0.1:1/b"}, {"signature", "s"}})},
      {"a pre-release of the running version",
       Reply::json(200, {{"version", "0.1.4-rc.1"}, {"url", "http://127.0.0.1:1/b"}, {"signature", "s"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterFixture f(quick_config());
    set_update_status(f.updates(), f.app(), UpdateStatus::idle());
    FakeHttpServer server;
    server.route("GET", kCheckPath, c.answer);
    block_on(f.runtime(), check_for_update_at(f.app(), [&](const App&) { return std::optional(server.url()); }));

    auto statuses = f.statuses();
    EXPECT_EQ(statuses, (std::vector<json>{{{"state", "idle"}}, {{"state", "checking"}}, {{"state", "upToDate"}}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kCheckPath);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
  }
}

TEST_F(UpdateCheck, DownloadsAVerifiedReleaseWithProgressPerWholePercent) {
  // 1000 bytes in pieces of 7: most pieces move the percent, some do not.
  auto bundle = bundle_of(1000);
  offer_signed(bundle, Reply::stream(200, pieces_of(bundle, 7, 1ms)).sized());
  check();

  auto statuses = sent();
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses.front(), json({{"state", "checking"}}));
  // The opening status goes out before the bundle's size is known, hence the null total.
  EXPECT_EQ(statuses[1], json::parse(
      R"({"state":"downloading","version":"9.9.9","from":"0.1.4","percent":0,"downloaded":0,"total":null})"));
  EXPECT_EQ(statuses.back(), json::parse(R"({"state":"ready","version":"9.9.9"})"));
  // The pages get the members in their declared order, `state` first.
  auto texts = f_.events().named("update:status");
  // Compared as text, because json objects compare equal whatever the order of their members.
  // Index 2 counts from the initial idle: idle, checking, downloading.
  EXPECT_EQ(texts.at(2).text,
            R"({"state":"downloading","version":"9.9.9","from":"0.1.4","percent":0,"downloaded":0,"total":null})");
  EXPECT_EQ(texts.back().text, R"({"state":"ready","version":"9.9.9"})");

  // sent() starts with checking and the opening downloading status and ends with ready; what lies
  // between is progress.
  std::vector<json> progress(statuses.begin() + 2, statuses.end() - 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_GT(progress.front()["downloaded"].get<std::uint64_t>(), 0u);
  // Starting at -1 lets a first event of 0 percent pass, as after 7 of 1000 bytes.
  int last_percent = -1;
  std::uint64_t last_downloaded = 0;
  for (const auto& p : progress) {
    EXPECT_EQ(p["state"], "downloading");
    EXPECT_EQ(p["total"], 1000);
    int percent = p["percent"];
    std::uint64_t downloaded = p["downloaded"];
    EXPECT_GT(percent, last_percent) << p;  // never twice the same percent
    // Percent is rounded down: 7 bytes give 0, 14 give 1, and 100 is reached only with the last
    // byte.
    EXPECT_EQ(percent, static_cast<int>(downloaded * 100 / 1000)) << p;
    EXPECT_GT(downloaded, last_downloaded);
    last_percent = percent;
    last_downloaded = downloaded;
  }
  EXPECT_EQ(progress.back()["percent"], 100);
  EXPECT_EQ(progress.back()["downloaded"], 1000);

  EXPECT_EQ(pending_bundle(), bundle);
  auto downloads = server_.requests();
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[1].path(), "/bundle");
  EXPECT_EQ(downloads[1].header("Accept"), "application/octet-stream");

  // Ready is final for the run: later checks ask nothing.
  check();
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(status(), UpdateStatus::ready("9.9.9"));
}

TEST_F(UpdateCheck, WithoutAnAnnouncedSizeSendsOneProgressEvent) {
  auto bundle = bundle_of(3000);
  offer_signed(bundle, Reply::stream(200, pieces_of(bundle, 1000, 20ms)));  // chunked: no Content-Length
  check();

  auto statuses = sent();
  // Without a total the percent stays at 0, so after the first piece no later one moves it:
  // checking, opening status, one progress event, ready.
  ASSERT_EQ(statuses.size(), 4u) << json(statuses);
  EXPECT_EQ(statuses[1]["downloaded"], 0);
  EXPECT_EQ(statuses[2]["state"], "downloading");
  EXPECT_EQ(statuses[2]["percent"], 0);
  EXPECT_EQ(statuses[2]["total"], nullptr);
  // How many bytes the first read brings depends on timing, so only a positive count is asked for.
  EXPECT_GT(statuses[2]["downloaded"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(statuses[3], json::parse(R"({"state":"ready","version":"9.9.9"})"));
  EXPECT_EQ(pending_bundle(), bundle);
}

TEST_F(UpdateCheck, ABundleThatIsNotTheSignedReleaseFails) {
  auto bundle = bundle_of(500);
  // A signer with a key of its own; the fixtures accept signatures by the shared signer.
  const launcher::test::MinisignSigner other;
  const auto& signer = test::UpdaterFixture::signer();
  struct Case {
    const char* name;
    std::string signature;
    std::string reason;
  };
  // Each signature is well formed and departs in one point. In the version case the bytes and key
  // match, but the signed comment says 9.9.8; in the bundle case the signature covers one byte
  // more than is served.
  const Case cases[] = {
      {"another key", other.sign(bundle, version_comment("9.9.9")), "the update was signed with another key"},
      {"another version", signer.sign(bundle, version_comment("9.9.8")),
       "The update was signed for version 9.9.8 but the update endpoint announced version 9.9.9."},
      {"no version", signer.sign(bundle, "timestamp:1\tfile:bundle"),
       "The update signature does not specify the version it was signed for"},
      {"another bundle", signer.sign(bundle + "x", version_comment("9.9.9")),
       "the update's signature does not match its contents"},
      {"another platform's release", signer.sign(bundle, "timestamp:1\tfile:hearthlode-linux-aarch64\tversion:9.9.9"),
       "the update was made for another kind of computer (its signature names hearthlode-linux-aarch64, not "
       "linux-x86_64)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterFixture f(quick_config());
    set_update_status(f.updates(), f.app(), UpdateStatus::idle());
    FakeHttpServer server;
    server.route("GET", kCheckPath,
                 Reply::json(200, {{"version", "9.9.9"}, {"url", server.url("/bundle")}, {"signature", c.signature}}));
    server.route("GET", "/bundle", Reply::text(200, bundle, "application/octet-stream"));
    block_on(f.runtime(), check_for_update_at(f.app(), [&](const App&) { return std::optional(server.url()); }));

    auto now = current_update_status(f.updates());
    EXPECT_EQ(now.state, UpdateState::failed);
    EXPECT_TRUE(now.message.starts_with("Couldn't download 9.9.9: " + c.reason)) << now.message;
    // A refused bundle must not stay pending, since a restart installs what is pending.
    EXPECT_FALSE(f.updates().with_pending([](auto& slot) { return slot.has_value(); }));
  }
}

// Signed for this version and platform, and still a bundle the restart would
// refuse: found at download, so the player is never offered it.
TEST_F(UpdateCheck, ASignedBundleThatIsNoProgramForThisComputerFailsAtDownload) {
  const std::string program = bundle_of(5000);
  struct Case {
    const char* name;
    std::string bundle;
  };
  // The bundles are signed as they stand, so key, contents and version pass and the refusal comes
  // from the look at the program itself. Cut at 64 bytes, the program keeps just its ELF header;
  // cut at 4096, it lacks the last 904 of its 5000 bytes.
  const Case cases[] = {
      {"a program for another processor", launcher::test::elf_program({.machine = 183})},
      {"a 32-bit program", launcher::test::elf_program({.elf_class = 1, .machine = 3, .header_size = 52})},
      {"a script", "#!/bin/sh\nexec /opt/hearthlode \"$@\"\n"},
      {"the first 64 bytes of a program", program.substr(0, 64)},
      {"the first 4 KiB of a program", program.substr(0, 4096)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterFixture f(quick_config());
    set_update_status(f.updates(), f.app(), UpdateStatus::idle());
    FakeHttpServer server;
    server.route("GET", kCheckPath,
                 Reply::json(200, {{"version", "9.9.9"},
                                   {"url", server.url("/bundle")},
                                   {"signature", test::UpdaterFixture::signer().sign(c.bundle, version_comment("9.9.9"))}}));
    server.route("GET", "/bundle", Reply::text(200, c.bundle, "application/octet-stream"));
    block_on(f.runtime(), check_for_update_at(f.app(), [&](const App&) { return std::optional(server.url()); }));

    for (const auto& status : f.statuses()) EXPECT_NE(status["state"], "ready");
    const auto now = current_update_status(f.updates());
    EXPECT_EQ(now.state, UpdateState::failed);
    EXPECT_EQ(now.message, "Couldn't download 9.9.9: the update is not a program for this computer");
    EXPECT_FALSE(f.updates().with_pending([](auto& slot) { return slot.has_value(); }));
  }
}

TEST_F(UpdateCheck, FailuresNameWhatWentWrong) {
  struct Case {
    const char* name;
    // Served only when the case has no bundle answer and is not the local-file case; otherwise a
    // valid manifest is built in the loop.
    Reply check_answer;
    std::optional<Reply> bundle_answer;
    std::string message_start;
    bool bundle_is_a_local_file = false;
  };
  const std::string big = bundle_of(2000);
  // The trickling manifest sends 100 spaces, one every 100 ms: each gap is below the 300 ms read
  // limit, yet the whole would take 10 s against the 1 s total. The 4001 spaces are one byte over
  // the manifest cap. The bundle of 2000 bytes is over its cap of 1000; streamed in pieces of 300,
  // it passes the cap with the fourth piece, at 1200.
  std::vector<Case> cases = {
      {"server error", Reply::text(500, "boom"), std::nullopt,
       "Couldn't ask the server: the update server answered 500 Internal Server Error"},
      {"not a manifest", Reply::text(200, "<html>"), std::nullopt,
       "Couldn't ask the server: the update response is not a JSON object"},
      {"no platform entry",
       Reply::json(200, {{"version", "9.9.9"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}}),
       std::nullopt,
       "Couldn't ask the server: None of the fallback platforms `linux-x86_64` were found in the response "
       "`platforms` object"},
      {"a version that is none", Reply::json(200, {{"version", "latest"}, {"url", "u"}, {"signature", "s"}}),
       std::nullopt, "Couldn't ask the server: invalid version \"latest\""},
      {"check stalls", Reply::stall(), std::nullopt, "Couldn't ask the server: "},
      {"check trickles past its total time-out", Reply::stream(200, pieces_of(std::string(100, ' '), 1, 100ms)),
       std::nullopt, "Couldn't ask the server: error reading response body from url ("},
      {"manifest beyond its cap", Reply::text(200, std::string(4001, ' ')), std::nullopt,
       "Couldn't ask the server: error reading response body from url ("},
      {"bundle address names a local file", {}, std::nullopt,
       "Couldn't download 9.9.9: error sending request for url (file:///etc/hostname): Unsupported protocol", true},
      {"bundle missing", {}, Reply::text(404, "gone"),
       "Couldn't download 9.9.9: Download request failed with status: 404 Not Found"},
      {"bundle stalls midway", {},
       Reply::stream(200, {{0ms, big.substr(0, 100)}, {10000ms, big.substr(100)}}).sized(),
       "Couldn't download 9.9.9: "},
      {"bundle announced beyond the cap", {}, Reply::text(200, big), "Couldn't download 9.9.9: the update is larger than 1000 bytes"},
      {"bundle streamed beyond the cap", {}, Reply::stream(200, pieces_of(big, 300)),
       "Couldn't download 9.9.9: the update is larger than 1000 bytes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = quick_config();
    config.max_bundle_size = 1000;
    config.max_manifest_size = 4000;
    test::UpdaterFixture f(config);
    set_update_status(f.updates(), f.app(), UpdateStatus::idle());
    FakeHttpServer server;
    if (c.bundle_answer || c.bundle_is_a_local_file) {
      const std::string bundle_url = c.bundle_answer ? server.url("/bundle") : "file:///etc/hostname";
      server.route("GET", kCheckPath,
                   Reply::json(200, {{"version", "9.9.9"}, {"url", bundle_url}, {"signature", "unused"}}));
      if (c.bundle_answer) server.route("GET", "/bundle", *c.bundle_answer);
    } else {
      server.route("GET", kCheckPath, c.check_answer);
    }
    auto started = std::chrono::steady_clock::now();
    block_on(f.runtime(), check_for_update_at(f.app(), [&](const App&) { return std::optional(server.url()); }));
    // The stalled bundle would resume after 10 s, so 5 s shows that a limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    auto now = current_update_status(f.updates());
    EXPECT_EQ(now.state, UpdateState::failed) << update_status_json(now);
    EXPECT_TRUE(now.message.starts_with(c.message_start)) << now.message;
    EXPECT_FALSE(f.updates().with_pending([](auto& slot) { return slot.has_value(); }));
  }
}

TEST_F(UpdateCheck, AnAddressThatIsNoURLFailsWithoutARequest) {
  check("http://bad host");
  EXPECT_EQ(status().state, UpdateState::failed);
  // The message shows the address with its placeholders unfilled, so it names the template and not
  // the values.
  EXPECT_TRUE(status().message.starts_with("bad update address http://bad host/api/launcher/update/{{target}}/"))
      << status().message;
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheck, RunsOnlyFromIdleUpToDateOrFailedAndWithABase) {
  server_.route("GET", kCheckPath, Reply::text(204, ""));
  // In these states a check must leave the status and the event list as they were. The route above
  // would answer 204, so a request that slipped through would show in the status as well as in the
  // server's list.
  const UpdateStatus quiet[] = {UpdateStatus::off(), UpdateStatus::checking(),
                                UpdateStatus::downloading("9.9.9", "0.1.4", 5, 50, 1000),
                                UpdateStatus::installing("9.9.9"), UpdateStatus::ready("9.9.9"),
                                UpdateStatus{.state = UpdateState::needs_move}};
  for (const auto& s : quiet) {
    set_update_status(f_.updates(), f_.app(), s);
    auto before = f_.statuses().size();
    check();
    EXPECT_EQ(status(), s);
    EXPECT_EQ(f_.statuses().size(), before);
  }
  EXPECT_TRUE(server_.requests().empty());

  // No base: the catalog did not come from the backend.
  set_update_status(f_.updates(), f_.app(), UpdateStatus::idle());
  check(std::nullopt);
  EXPECT_EQ(status(), UpdateStatus::idle());
  EXPECT_TRUE(server_.requests().empty());

  // Each round ends at up to date, so the starting status is set anew; the three rounds make the
  // three requests counted below.
  for (const auto& s : {UpdateStatus::idle(), UpdateStatus::up_to_date(), UpdateStatus::failed("earlier")}) {
    set_update_status(f_.updates(), f_.app(), s);
    check();
    EXPECT_EQ(status(), UpdateStatus::up_to_date());
  }
  EXPECT_EQ(server_.hits("GET", kCheckPath), 3u);
}

// Two checks that overlap (the catalog's change and the player's button) can
// both pass the first look at the status; only one may go on, or two bundles
// would be held in memory at once.
TEST_F(UpdateCheck, OverlappingChecksAskTheServerOnce) {
  // The delay keeps the first check waiting for its answer while the second one reaches the
  // status, so a second request would overlap the first.
  server_.route("GET", kCheckPath, Reply::text(204, "").after(100ms));
  std::mutex mutex;
  std::condition_variable met;
  // Counts arrivals and never goes down, so a check that comes late passes without waiting.
  int inside = 0;
  // Each check waits here until the other has passed the first look too.
  BaseSource meeting = [&](const App&) -> std::optional<std::string> {
    std::unique_lock lock(mutex);
    ++inside;
    met.notify_all();
    // Blocks the thread it runs on, so the two can meet only if the runtime runs them on separate
    // threads. The 2 s limit keeps a missing partner from hanging the test.
    met.wait_for(lock, 2s, [&] { return inside >= 2; });
    return server_.url();
  };
  auto first = runtime::spawn(f_.runtime().executor(), check_for_update_at(f_.app(), meeting));
  auto second = runtime::spawn(f_.runtime().executor(), check_for_update_at(f_.app(), meeting));
  ASSERT_TRUE(launcher::test::eventually([&] { return first.is_finished() && second.is_finished(); }));
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(server_.hits("GET", kCheckPath), 1u);
  EXPECT_EQ(status(), UpdateStatus::up_to_date());
  EXPECT_EQ(sent(), (std::vector<json>{{{"state", "checking"}}, {{"state", "upToDate"}}}));
}

TEST_F(UpdateCheck, ACheckDuringADownloadDoesNothing) {
  auto bundle = bundle_of(400);
  // Half of the 400 bytes come at once and the rest after 250 ms, which stays below the 300 ms
  // read limit. That pause is the time in which the second check has to run.
  offer_signed(bundle, Reply::stream(200, {{0ms, bundle.substr(0, 200)}, {250ms, bundle.substr(200)}}).sized());
  auto first = runtime::spawn(f_.runtime().executor(), check_for_update_at(f_.app(), [&](const App&) {
    return std::optional(server_.url());
  }));
  // Counted once the first piece's status has gone out (the state turns to
  // downloading before it, and the status changes just before its event):
  // else it would count as sent by the check.
  ASSERT_TRUE(launcher::test::eventually([&] {
    auto sent = f_.statuses();
    // Statuses without a byte count, such as checking, yield 0 here and keep the wait going.
    return !sent.empty() && sent.back().value("downloaded", 0) == 200;
  }));
  auto during = status();
  auto sent_before = f_.statuses().size();

  check();
  EXPECT_EQ(status(), during);
  EXPECT_EQ(f_.statuses().size(), sent_before);
  EXPECT_EQ(server_.hits("GET", kCheckPath), 1u);

  ASSERT_TRUE(launcher::test::eventually([&] { return first.is_finished(); }));
  EXPECT_EQ(status(), UpdateStatus::ready("9.9.9"));
}

TEST_F(UpdateCheck, ABundleThatTricklesFailsAndTheNextCheckRuns) {
  // A byte every 100 ms: never silent for the read limit, far below the
  // least progress. Left alone it would take 100 s, with the status at
  // downloading and every check a no-op meanwhile.
  const auto bundle = bundle_of(1000);
  // About 5 bytes come in each 500 ms window, against the 200 required.
  offer_signed(bundle, Reply::stream(200, pieces_of(bundle, 1, 100ms)).sized());
  const auto started = std::chrono::steady_clock::now();
  check();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(status().state, UpdateState::failed) << update_status_json(status());
  EXPECT_TRUE(status().message.starts_with("Couldn't download 9.9.9: ")) << status().message;
  EXPECT_FALSE(pending_bundle());

  // The same release served whole. A failed status permits a new check, so this one asks for the
  // manifest again and keeps the bundle.
  offer_signed(bundle, Reply::text(200, bundle, "application/octet-stream"));
  check();
  EXPECT_EQ(server_.hits("GET", kCheckPath), 2u);
  EXPECT_EQ(status(), UpdateStatus::ready("9.9.9"));
  EXPECT_EQ(pending_bundle(), bundle);
}

TEST_F(UpdateCheck, AHostileVersionStringReachesNeitherStatusNorLogRaw) {
  // The newline would start a second log line that reads like a real one, and ESC [2J clears a
  // terminal's screen.
  const std::string forged = "9.9.9\n[update] installed 9.9.9 from https://example.invalid\x1b[2J";
  struct Case {
    const char* name;
    std::string version;
  };
  // The first three are no versions at all, while the last two have a valid form and are refused
  // all the same, with a short message. The bytes c2 9b are the UTF-8 form of U+009B, a
  // one-character counterpart of ESC [. The literal is split after it because a hex escape takes
  // every hex digit that follows, so an unsplit \x9b2 would be read as one number.
  const Case cases[] = {
      {"a forged log line and a terminal escape", forged},
      {"the same followed by 200 KB", forged + std::string(200 * 1024, 'A')},
      {"a C1 control", "9.9.9\xc2\x9b" "2J"},
      {"200 KB of build metadata on a valid version", "9.9.9+" + std::string(200 * 1024, 'a')},
      {"200 KB of a pre-release on a valid version", "9.9.9-" + std::string(200 * 1024, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterFixture f(quick_config());
    set_update_status(f.updates(), f.app(), UpdateStatus::idle());
    FakeHttpServer server;
    server.route("GET", kCheckPath,
                 Reply::json(200, {{"version", c.version}, {"url", server.url("/bundle")}, {"signature", "s"}}));
    ::testing::internal::CaptureStderr();
    block_on(f.runtime(), check_for_update_at(f.app(), [&](const App&) { return std::optional(server.url()); }));
    const std::string log = ::testing::internal::GetCapturedStderr();

    const auto now = current_update_status(f.updates());
    EXPECT_EQ(now.state, UpdateState::failed) << update_status_json(now).dump().substr(0, 300);
    EXPECT_TRUE(now.message.starts_with("Couldn't ask the server: ")) << now.message.substr(0, 300);
    EXPECT_TRUE(launcher::test::is_one_plain_line(now.message)) << now.message.substr(0, 300);
    EXPECT_LT(now.message.size(), 500u);
    for (const auto& sent : f.statuses()) EXPECT_LT(sent.dump().size(), 1000u);
    ASSERT_TRUE(log.ends_with("\n")) << log.substr(0, 300);
    // The first newline must also be the last character: the whole log is one line.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log.substr(0, 300);
    EXPECT_TRUE(log.starts_with("update: Couldn't ask the server: ")) << log.substr(0, 300);
    EXPECT_TRUE(launcher::test::is_one_plain_line(std::string_view(log).substr(0, log.size() - 1))) << log.substr(0, 300);
    EXPECT_LT(log.size(), 500u);
    // The version is refused before its bundle address is used.
    EXPECT_EQ(server.hits("GET", "/bundle"), 0u);
  }
}

}  // namespace
}  // namespace launcher::updater

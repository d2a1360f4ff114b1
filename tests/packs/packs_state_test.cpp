/*
 * Checks the two sets of packs the launcher holds: the player's own, kept in packs.json with a
 * copy in memory, and the friends' ones, fetched from GET /api/packs into the Packs state. Own
 * packs are changed by a callback that edits the list read from the file, and a save that goes
 * through sends one kPacksChanged event, which the tests count. A refresh of the friends' packs is
 * either awaited through env.run or requested in the background, where the tests poll for its
 * effects. The fake server's delayed and stalled replies open the window in which a reset or
 * further requests meet a running refresh.
 */
#include "packs/packs_state.h"

#include <fstream>

#include <gtest/gtest.h>

#include "packs/packs_env.h"
#include "runtime/sync.h"

namespace launcher::packs {
namespace {

using namespace std::chrono_literals;
using launcher::test::Reply;
using test::PacksEnv;
using test::store_own_packs;

Pack named(std::string id, std::string name) {
  Pack pack;
  pack.id = std::move(id);
  pack.name = std::move(name);
  return pack;
}

// Keeps the order of the packs, so comparisons against these names check order as well as content.
std::vector<std::string> names_of_packs(const std::vector<Pack>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs) out.push_back(p.name);
  return out;
}

// Reading must not create the file, yet saving an empty list must: the callback in store_own_packs
// answers true, which asks for a write even when there are no packs.
TEST(PacksStore, MissingFileIsNoPacksAndIsNotCreated) {
  PacksEnv env;
  EXPECT_TRUE(load_own_packs(env.app()).empty());
  EXPECT_FALSE(std::filesystem::exists(env.env.data_file(kPacksFile)));
  ASSERT_TRUE(store_own_packs(env.app(), {}));
  EXPECT_EQ(env.env.read_data_file(kPacksFile), "[]");
}

TEST(PacksStore, UnreadableFileIsNoPacksAndIsKeptAsideOnTheFirstSave) {
  // Among these are an object where an array is expected, a byte order mark before the array, and
  // one faulty element beside a good one. That last text shows that a single bad element makes the
  // whole own file unreadable, while a friends' answer only loses the element.
  for (const std::string text : {"", "{}", "\xEF\xBB\xBF[]", R"([{"name":"a"},{"name":null}])"}) {
    SCOPED_TRACE(text);
    PacksEnv env;
    env.env.write_data_file(kPacksFile, text);
    EXPECT_TRUE(load_own_packs(env.app()).empty());
    ASSERT_TRUE(store_own_packs(env.app(), {named("p-000000000001", "new")}));
    // The text put aside must match byte for byte, so that a save over a file the launcher could
    // not read loses nothing of it.
    EXPECT_EQ(env.env.read_data_file("packs.json.bad"), text);
  }
}

TEST(PacksStore, AChangedFileIsReadAgainAndSavesReplaceTheCache) {
  PacksEnv env;
  // This text is one character shorter than the one written next ("first" against "theirs"), so
  // the two files differ in size even if their times happen to be equal.
  env.env.write_data_file(kPacksFile, R"([{"id":"p-000000000001","name":"first"}])");
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), std::vector<std::string>{"first"});
  // Another instance on the same data folder saved.
  env.env.write_data_file(kPacksFile, R"([{"id":"p-000000000004","name":"theirs"}])");
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), std::vector<std::string>{"theirs"});

  ASSERT_TRUE(store_own_packs(env.app(), {named("p-000000000002", "second"), named("p-000000000003", "third")}));
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), (std::vector<std::string>{"second", "third"}));
  // Parses the file directly, past the cache, to show that disk and memory agree after a save.
  auto on_disk = packs_from_json_text(*env.env.read_data_file(kPacksFile));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(names_of_packs(*on_disk), (std::vector<std::string>{"second", "third"}));
  // Only the save counts: picking up the other instance's file during a load sends no event.
  EXPECT_EQ(env.packs_changed(), 1u);
  EXPECT_EQ(env.env.events->named(std::string(kPacksChanged)).front().payload, nullptr);
}

TEST(PacksStore, AnUnchangedFileIsServedFromMemory) {
  PacksEnv env;
  ASSERT_TRUE(store_own_packs(env.app(), {named("p-000000000001", "aaaa")}));
  const auto path = env.env.data_file(kPacksFile);
  const auto written = std::filesystem::last_write_time(path);
  // Same length, same time, same file: only a read could tell.
  auto text = *env.env.read_data_file(kPacksFile);
  // The id holds no "aaaa", so the match found is the name, and the length stays the same.
  text.replace(text.find("aaaa"), 4, "bbbb");
  // Opening with in as well keeps the existing file and overwrites it in place instead of
  // truncating it. The temporary stream closes at the end of this statement, so the write is done
  // before the time is set back.
  std::ofstream(path, std::ios::binary | std::ios::in) << text;
  std::filesystem::last_write_time(path, written);
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), std::vector<std::string>{"aaaa"});
}

TEST(PacksStore, ChangesApplyToTheFileAsItIsNow) {
  PacksEnv env;
  ASSERT_TRUE(store_own_packs(env.app(), {named("p-000000000001", "mine")}));
  // Fills the cache with "mine" alone, so that a change built on the cache instead of the file
  // would drop "theirs".
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), std::vector<std::string>{"mine"});
  // Saved by another instance after this one last read.
  env.env.write_data_file(kPacksFile, records::to_pretty(std::vector<Pack>{named("p-000000000001", "mine"),
                                                                            named("p-000000000002", "theirs")}));
  ASSERT_TRUE(change_own_packs(env.app(), [](std::vector<Pack>& packs) -> Result<bool> {
    packs.push_back(named("p-000000000003", "new"));
    return true;
  }));
  const std::vector<std::string> all{"mine", "theirs", "new"};
  EXPECT_EQ(names_of_packs(*packs_from_json_text(*env.env.read_data_file(kPacksFile))), all);
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), all);
  // One event for the first save and one for the change; the other instance's write sends none
  // here.
  EXPECT_EQ(env.packs_changed(), 2u);

  // A change that changes nothing writes nothing and tells nobody.
  const auto before = std::filesystem::last_write_time(env.env.data_file(kPacksFile));
  ASSERT_TRUE(change_own_packs(env.app(), [](std::vector<Pack>&) -> Result<bool> { return false; }));
  EXPECT_EQ(std::filesystem::last_write_time(env.env.data_file(kPacksFile)), before);
  EXPECT_EQ(env.packs_changed(), 2u);
}

TEST(PacksStore, FailedSaveKeepsFileAndCacheAndSendsNothing) {
  PacksEnv env;
  ASSERT_TRUE(store_own_packs(env.app(), {named("p-000000000001", "kept")}));
  const auto kept_text = env.env.read_data_file(kPacksFile);

  auto refused = change_own_packs(env.app(), [](std::vector<Pack>& packs) -> Result<bool> {
    // The list is altered before the callback fails, so the altered list must reach neither the
    // file nor the cache.
    packs.push_back(named("p-000000000002", "lost"));
    return fail("refused");
  });
  EXPECT_EQ(refused, fail("refused"));

  // A folder in the lock file's place cannot be locked.
  std::filesystem::remove(env.env.data_file("packs.json.lock"));
  std::filesystem::create_directory(env.env.data_file("packs.json.lock"));
  auto saved = store_own_packs(env.app(), {named("p-000000000002", "lost")});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());

  EXPECT_EQ(env.env.read_data_file(kPacksFile), kept_text);
  EXPECT_EQ(names_of_packs(load_own_packs(env.app())), std::vector<std::string>{"kept"});
  EXPECT_EQ(env.packs_changed(), 1u);
}

TEST(PacksStore, FindPackPrefersOwnAndComparesExactly) {
  PacksEnv env;
  // The same id is also in the friends' answer below, so the lookup has two candidates and must
  // pick this one.
  ASSERT_TRUE(store_own_packs(env.app(), {named("p-0123456789ab", "own")}));
  env.env.sign_in("tok");
  env.fake.route("GET", "/api/packs",
                 Reply::json(200, {{"shared",
                                    {{{"id", "p-0123456789ab"}, {"name", "friend's twin"}},
                                     {{"id", "p-999999999999"}, {"name", "friend's"}}}}}));
  env.run(refresh_shared_packs(env.app()));
  EXPECT_EQ(find_pack(env.app(), "p-0123456789ab")->pack.name, "own");
  EXPECT_TRUE(find_pack(env.app(), "p-0123456789ab")->own);
  EXPECT_EQ(find_pack(env.app(), "p-999999999999")->pack.name, "friend's");
  EXPECT_FALSE(find_pack(env.app(), "p-999999999999")->own);
  // Other case, a leading space and a trailing space must each miss: the id is neither folded nor
  // trimmed before it is compared.
  for (const char* id : {"P-0123456789ab", " p-0123456789ab", "p-0123456789ab ", ""})
    EXPECT_FALSE(find_pack(env.app(), id)) << id;
}

TEST(PacksStore, SharedRefresh) {
  struct Case {
    const char* what;
    bool signed_in;
    Reply reply;
    std::vector<std::string> shared;  // names after the refresh, starting from {"before"}
    // Events counted from just before the sign-out or the second refresh, without those of the
    // first.
    std::size_t events;
  };
  // Carries shared as true on purpose: the loop at the end checks that the refresh clears it on a
  // friend's pack.
  const nlohmann::json good = {{"id", "p-000000000001"}, {"name", "good"}, {"shared", true}};
  const std::vector<Case> cases = {
      {"nobody signed in: emptied, no event", false, Reply::json(200, {{"shared", nlohmann::json::array({good})}}), {}, 0},
      {"answer without shared: emptied, event", true, Reply::json(200, {{"other", 1}}), {}, 1},
      {"answer that is an array", true, Reply::json(200, nlohmann::json::array({good})), {}, 1},
      {"faulty elements skipped", true,
       Reply::json(200, {{"shared", {good, {{"id", "p-BAD"}}, 7, {{"id", "p-000000000002"}, {"hue", "x"}}}}}),
       {"good"}, 1},
      {"backend failure: unchanged, no event", true, Reply::json(500, {{"error", "down"}}), {"before"}, 0},
      {"answer that is not json: unchanged", true, Reply::text(200, "<html>"), {"before"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    env.env.sign_in("tok");
    env.fake.route("GET", "/api/packs", Reply::json(200, {{"shared", {{{"id", "p-00000000000f"}, {"name", "before"}}}}}));
    env.run(refresh_shared_packs(env.app()));
    // Without "before" in place, a refresh that leaves the list unchanged could not be told from
    // one that empties it.
    ASSERT_EQ(names_of_packs(env.app().state<Packs>().shared()), std::vector<std::string>{"before"});
    const auto events_before = env.packs_changed();
    if (!c.signed_in) env.env.sign_out();
    env.fake.route("GET", "/api/packs", c.reply);
    env.run(refresh_shared_packs(env.app()));
    auto shared = env.app().state<Packs>().shared();
    EXPECT_EQ(names_of_packs(shared), c.shared);
    for (const auto& pack : shared) EXPECT_FALSE(pack.shared) << "a friend's pack is not shared by the player";
    EXPECT_EQ(env.packs_changed() - events_before, c.events);
  }
}

TEST(PacksStore, RefreshSendsTheTokenAndA401EndsTheAccount) {
  PacksEnv env;
  env.env.sign_in("secret-token");
  env.fake.route("GET", "/api/packs", Reply::json(401, {{"error", "Session expired"}}));
  env.run(refresh_shared_packs(env.app()));
  auto requests = env.pack_requests();
  // A single request also shows that a 401 is not tried again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(env.env.ended_accounts(), std::vector<std::string>{"Session expired"});
}

TEST(PacksStore, ResetDuringARefreshKeepsTheOldAccountsPacksOut) {
  PacksEnv env;
  env.env.sign_in("old-account");
  env.fake.route("GET", "/api/packs",
                 Reply::json(200, {{"shared", {{{"id", "p-000000000001"}, {"name", "old account's"}}}}}).after(300ms));
  // Tells when the spawned refresh has ended. The checks must wait for it, since before the late
  // answer arrives an empty list would prove nothing.
  runtime::Queue<bool> done;
  runtime::spawn(env.env.rt.executor(), [&]() -> runtime::Task<void> {
    co_await refresh_shared_packs(env.app());
    done.send(true);
  });
  // The sign-out's reset while the answer is on its way.
  while (env.fake.in_flight() == 0) std::this_thread::sleep_for(5ms);
  env.env.sign_out();
  reset_shared_packs(env.app());
  env.run(done.receive());
  EXPECT_TRUE(env.app().state<Packs>().shared().empty());
  EXPECT_EQ(env.packs_changed(), 1u) << "only the reset's event";
}

// Friends' messages each ask for a refresh; a burst of them while one runs
// costs one more request, not one each.
TEST(PacksStore, ABurstOfRefreshRequestsCostsOneMoreRefresh) {
  PacksEnv env;
  env.env.sign_in("account");
  env.fake.route("GET", "/api/packs",
                 Reply::json(200, {{"shared", {{{"id", "p-000000000001"}, {"name", "shared"}}}}}).after(200ms));
  // The first call starts a refresh whose answer takes 200 ms; the other 49 arrive meanwhile and
  // fold into one that follows, giving two hits and two events.
  for (int i = 0; i < 50; ++i) request_shared_packs_refresh(env.app());
  ASSERT_TRUE(launcher::test::eventually([&] { return env.fake.hits("GET", "/api/packs") == 2; }));
  ASSERT_TRUE(launcher::test::eventually([&] { return env.packs_changed() == 2; }));
  // Longer than one delayed answer, so a third refresh wrongly queued would have reached the
  // server by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(env.fake.hits("GET", "/api/packs"), 2u);
  // A peak of one shows that the second refresh waits for the first instead of running beside it.
  EXPECT_EQ(env.fake.peak_in_flight(), 1u);
  EXPECT_EQ(names_of_packs(env.app().state<Packs>().shared()), std::vector<std::string>{"shared"});

  // Once they are done, the next message starts a refresh again.
  request_shared_packs_refresh(env.app());
  EXPECT_TRUE(launcher::test::eventually([&] { return env.fake.hits("GET", "/api/packs") == 3; }));
}

// A sign-out stops the refresh on its way, and the request it had waiting,
// instead of leaving them to run out.
TEST(PacksStore, ResetStopsTheRefreshUnderWay) {
  PacksEnv env;
  env.env.sign_in("old-account");
  // The stalled reply never completes, so the request can only leave the server's in-flight count
  // by being dropped from the launcher's side.
  env.fake.route("GET", "/api/packs", Reply::stall());
  request_shared_packs_refresh(env.app());
  // Comes while the first refresh is running, so it becomes the waiting request that the reset
  // must discard too.
  request_shared_packs_refresh(env.app());
  // The packs request itself, not an earlier one of the refresh, is the one held.
  ASSERT_TRUE(launcher::test::eventually(
      [&] { return env.fake.hits("GET", "/api/packs") == 1 && env.fake.in_flight() == 1; }));
  reset_shared_packs(env.app());
  EXPECT_TRUE(launcher::test::eventually([&] { return env.fake.in_flight() == 0; })) << "the request was dropped";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(env.fake.hits("GET", "/api/packs"), 1u) << "the waiting request went with it";

  env.fake.route("GET", "/api/packs", Reply::json(200, {{"shared", {{{"id", "p-000000000002"}, {"name", "new"}}}}}));
  // A reset must leave the refresh able to start again; if it still counted as running, this
  // request would wait forever.
  request_shared_packs_refresh(env.app());
  EXPECT_TRUE(launcher::test::eventually([&] { return names_of_packs(env.app().state<Packs>().shared()) == std::vector<std::string>{"new"}; }));
}

TEST(PacksStore, PackFilesDirIsMadeInTheDataFolder) {
  PacksEnv env;
  // Takes no App, so the comparison with the environment's data folder below is what shows where
  // the folder is made.
  auto dir = pack_files_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(*dir, env.env.data_file("pack-files"));
}

}  // namespace
}  // namespace launcher::packs

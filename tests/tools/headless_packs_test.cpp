// Modpacks through the headless harness: the launcher's own start-up and
// command table, with packs.json in a private data folder.
#include <memory>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/guarded.h"
#include "folders/data_folder.h"
#include "platform/whole_file.h"

#include "support/fake_http_server.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

// Drives the harness by sending commands under request ids and reading each answer back by its id,
// while events arrive as further lines in the same output. The tests follow packs from save to
// list to delete, then through two launchers sharing one packs.json, and last through packs a fake
// backend shares after a sign-in. Counting or searching events depends on where in the recorded
// lines the search begins, so several tests note the line count before the step they check.
TEST(HeadlessPacks, SaveListAndDelete) {
  test::TempHome home;
  test::FakeHttpServer backend;
  backend.route("GET", "/api/launcher", test::Reply::json(200, {{"name", "Fake backend"}}));
  test::HeadlessSession session({.loopback_base = backend.url()});

  session.send(1, "pack_save",
               {{"pack", {{"name", "  Speedy  "}, {"gameVersion", "1.20.1"}, {"loader", "Fabric"},
                          {"loaderVersion", "0.15.11"}, {"hue", 400}}}});
  auto saved = session.answer(1);
  ASSERT_TRUE(saved);
  ASSERT_EQ((*saved)["ok"], true) << *saved;
  const json pack = (*saved)["value"];
  EXPECT_EQ(pack["name"], "Speedy");
  // Hue wraps round the colour circle instead of being clamped or refused: 400 - 360 = 40.
  EXPECT_EQ(pack["hue"], 40);
  const std::string id = pack["id"];

  session.send(2, "packs_list");
  auto listed = session.answer(2);
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["ok"], true) << *listed;
  ASSERT_EQ((*listed)["value"].size(), 1u);
  EXPECT_EQ((*listed)["value"][0]["id"], id);
  EXPECT_EQ((*listed)["value"][0]["packHash"], "433541f054553d23");

  // Loader names are matched with their case: "fabric" is refused where "Fabric" was taken above.
  session.send(3, "pack_save", {{"pack", {{"name", "x"}, {"loader", "fabric"}}}});
  auto refused = session.answer(3);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ((*refused)["error"], "Pick Fabric, Quilt, Forge or NeoForge") << *refused;

  session.send(4, "pack_delete", {{"id", id}});
  auto deleted = session.answer(4);
  ASSERT_TRUE(deleted);
  EXPECT_EQ((*deleted)["ok"], true) << *deleted;
  session.send(5, "packs_list");
  auto empty = session.answer(5);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["value"], json::array()) << *empty;

  // The count covers the whole session: one event for the save and one for the delete make 2. The
  // refused save and the two listings must add none.
  int changed = 0;
  for (const auto& line : session.lines())
    if (line.value("event", "") == "packs:changed") ++changed;
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(session.finish(), 0);
}

// Two launchers on one named data profile, each saving at once: every save
// that answers ok is in packs.json, and each launcher lists the other's packs.
TEST(HeadlessPacks, InstancesOnOneDataProfileKeepEachOthersSaves) {
  test::TempHome home;
  // Set before either session is built, so both start on the same profile, and still set when this
  // process looks up packs.json itself below.
  setenv("LAUNCHER_PROFILE", "shared", 1);
  test::FakeHttpServer backend;
  backend.route("GET", "/api/launcher", test::Reply::json(200, {{"name", "Fake backend"}}));
  constexpr int kSaves = 15;
  test::HeadlessSession first({.loopback_base = backend.url()});
  test::HeadlessSession second({.loopback_base = backend.url()});
  // All 30 saves are sent before any answer is read, so the two launchers really do compete for
  // the file. Both use ids 0 to 14; that is no clash, as each session reads only its own answers.
  for (int i = 0; i < kSaves; ++i)
    for (auto* session : {&first, &second})
      session->send(i, "pack_save",
                    {{"pack", {{"name", fmt::format("{} {}", session == &first ? "first" : "second", i)},
                               {"gameVersion", "1.20.1"}, {"loader", "Fabric"}}}});
  std::set<std::string> saved;
  for (int i = 0; i < kSaves; ++i)
    for (auto* session : {&first, &second}) {
      auto answer = session->answer(i);
      ASSERT_TRUE(answer);
      ASSERT_EQ((*answer)["ok"], true) << *answer;
      saved.insert((*answer)["value"]["id"].get<std::string>());
    }
  // A set drops repeats, so 2 * 15 = 30 entries also proves that the launchers never gave two
  // packs the same id.
  ASSERT_EQ(saved.size(), 2u * kSaves);

  auto text = platform::read_file_bytes(*folders::data_file_path("packs.json"));
  ASSERT_TRUE(text);
  std::set<std::string> on_disk;
  for (const auto& pack : json::parse(*text)) on_disk.insert(pack["id"].get<std::string>());
  // Equality checks both directions: no confirmed save was overwritten by the other launcher, and
  // no pack is there that nobody was told about.
  EXPECT_EQ(on_disk, saved);

  for (auto* session : {&first, &second}) {
    session->send("list", "packs_list");
    auto listed = session->answer("list");
    ASSERT_TRUE(listed);
    std::set<std::string> ids;
    for (const auto& card : (*listed)["value"]) ids.insert(card["id"].get<std::string>());
    EXPECT_EQ(ids, saved);
  }
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
}

// A backend with password sign-in and a friends service that welcomes the
// player; the test routes /api/packs itself.
void serve_friends(test::FakeHttpServer& backend) {
  backend.route("GET", "/api/launcher", test::Reply::json(200, {{"name", "Fake backend"}}));
  backend.route("POST", "/api/auth/login",
                test::Reply::json(200, {{"username", "Alex"}, {"uuid", "u-alex"}, {"token", "tok"}}));
  backend.route("POST", "/api/auth/logout", test::Reply::json(200, json::object()));
  backend.websocket("/api/ws", {.on_message = [](const std::string& text) {
                                  // Only the hello is answered; any other message gets an empty
                                  // list, which sends nothing back.
                                  if (text.find("\"hello\"") == std::string::npos) return std::vector<std::string>{};
                                  return std::vector<std::string>{
                                      json({{"type", "welcome"}, {"friends", json::array()}, {"incoming", json::array()}})
                                          .dump()};
                                }});
}

// Signs in with a password (requests `id` and `id` + 1) and waits for the
// shared packs, which the welcome of the friends service brings.
void sign_in_for_shared_packs(test::HeadlessSession& session, int id) {
  // The restore is answered before the line count is taken, and the count before the login is
  // sent. A packs:changed from an earlier pack_save therefore can't be mistaken for the one the
  // sign-in brings.
  session.send(id, "restore_session");
  ASSERT_TRUE(session.answer(id));
  const std::size_t from = session.lines().size();
  session.send(id + 1, "login_password", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", false}});
  auto signed_in = session.answer(id + 1);
  ASSERT_TRUE(signed_in);
  ASSERT_EQ((*signed_in)["ok"], true) << *signed_in;
  // A fatal assertion here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_TRUE(session.event_index("packs:changed", from));
}

TEST(HeadlessPacks, FriendsKeepTheSharedPacksFreshAndASignOutEmptiesThem) {
  test::TempHome home;
  test::FakeHttpServer backend;
  serve_friends(backend);
  backend.route("GET", "/api/packs",
                test::Reply::json(200, {{"shared", {{{"id", "p-000000000001"}, {"name", "Friendly"}, {"owner", "u-bo"}}}}}));
  test::HeadlessSession session({.loopback_base = backend.url()});
  ASSERT_NO_FATAL_FAILURE(sign_in_for_shared_packs(session, 1));
  session.send(3, "packs_list");
  auto listed = session.answer(3);
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["value"].size(), 1u) << *listed;
  EXPECT_EQ((*listed)["value"][0]["name"], "Friendly");
  // The token from the login reply must go with each fetch of the shared packs. The listing above
  // has already shown that at least one fetch took place.
  for (const auto& request : backend.requests())
    if (request.path() == "/api/packs") {
      EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    }

  // Taken before the logout, so the packs:changed of the sign-in doesn't count as news of the
  // sign-out.
  const auto seen = session.lines().size();
  session.send(4, "logout");
  ASSERT_TRUE(session.answer(4));
  session.send(5, "packs_list");
  auto emptied = session.answer(5);
  ASSERT_TRUE(emptied);
  EXPECT_EQ((*emptied)["value"], json::array()) << *emptied;
  bool told = false;
  for (std::size_t i = seen; i < session.lines().size(); ++i)
    told = told || session.lines()[i].value("event", "") == "packs:changed";
  EXPECT_TRUE(told) << "the pages hear that the shared packs went";
  EXPECT_EQ(session.finish(), 0);
}

// What the backend shares is a friend's pack, whatever its owner field says,
// and it cannot take the id of one of the player's own packs: the pages
// would show two cards with one id, and the editor a pack it cannot open.
TEST(HeadlessPacks, ASharedPackIsNeverThePlayersOwnNorTakesTheirPacksId) {
  test::TempHome home;
  test::FakeHttpServer backend;
  serve_friends(backend);
  // Set once the own pack is saved; read on the fake server's thread.
  auto own_pack = std::make_shared<Guarded<std::string>>();
  // The reply is built per request, because the own pack's id is known only after the save. The
  // handler holds its own reference to the guarded string, which keeps it alive for as long as the
  // route exists.
  backend.route("GET", "/api/packs", [own_pack](const test::RecordedRequest&) {
    // One entry takes the player's own id, one has a blank owner, and one repeats the id before
    // it. Only the middle one may be listed.
    return test::Reply::json(200, {{"shared",
                                    {{{"id", own_pack->get()}, {"name", "Impostor"}, {"owner", "u-bo"}},
                                     {{"id", "p-000000000001"}, {"name", "Blank owner"}, {"owner", ""}},
                                     {{"id", "p-000000000001"}, {"name", "Twin"}, {"owner", "u-bo"}}}}});
  });
  test::HeadlessSession session({.loopback_base = backend.url()});
  session.send(1, "pack_save", {{"pack", {{"name", "Mine"}, {"gameVersion", "1.20.1"}, {"loader", "Fabric"}}}});
  auto saved = session.answer(1);
  ASSERT_TRUE(saved);
  ASSERT_EQ((*saved)["ok"], true) << *saved;
  const std::string own_id = (*saved)["value"]["id"].get<std::string>();
  // Must come before the sign-in, which is what makes the launcher fetch the shared packs; later,
  // the first entry would not carry the own id.
  own_pack->set(own_id);

  // Uses request ids 2 and 3, so the next free one is 4.
  ASSERT_NO_FATAL_FAILURE(sign_in_for_shared_packs(session, 2));

  session.send(4, "packs_list");
  auto listed = session.answer(4);
  ASSERT_TRUE(listed);
  const json& cards = (*listed)["value"];
  // One own pack and three shared entries make four candidates. The impostor loses to the own pack
  // and the twin to the entry before it, which leaves two, the own one first.
  ASSERT_EQ(cards.size(), 2u) << cards;
  EXPECT_EQ(cards[0]["id"], own_id);
  EXPECT_EQ(cards[0]["name"], "Mine");
  EXPECT_EQ(cards[0]["own"], true);
  EXPECT_EQ(cards[0]["category"], "My modpacks");
  EXPECT_EQ(cards[1]["id"], "p-000000000001");
  EXPECT_EQ(cards[1]["name"], "Blank owner");
  // A blank owner doesn't turn a shared pack into the player's own; the tagline just falls back to
  // "A friend" for the name.
  EXPECT_EQ(cards[1]["own"], false);
  EXPECT_EQ(cards[1]["category"], "Shared with you");
  EXPECT_EQ(cards[1]["tagline"], "By A friend \u00b7 0 mods");

  // The editor opens exactly the cards marked as the player's own.
  session.send(5, "pack_get", {{"id", own_id}});
  auto own = session.answer(5);
  ASSERT_TRUE(own);
  EXPECT_EQ((*own)["value"]["name"], "Mine") << *own;
  // A listed pack is not enough for pack_get: a shared one is refused with a sentence of its own.
  session.send(6, "pack_get", {{"id", "p-000000000001"}});
  auto shared = session.answer(6);
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)["error"], "That modpack isn't yours") << *shared;
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace launcher

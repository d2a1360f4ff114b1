/*
 * Checks saving and deleting own packs against a fake backend. A save first tidies and checks the
 * pack, then tells the server if sharing is involved, and writes packs.json after the server has
 * agreed, so a refusal leaves the file as it was. Clock and ids come in through SaveSources, which
 * makes stored times and ids predictable. Most tests prepare stored packs and the session first,
 * run one operation to its end, then compare its result with the requests sent, the file and the
 * packs held by the app.
 */
#include "packs/pack_save.h"

#include <gtest/gtest.h>

#include "packs/packs_env.h"
#include "runtime/sync.h"
#include "support/repeated_text.h"

namespace launcher::packs {
namespace {

using namespace std::chrono_literals;
using launcher::test::Reply;
using test::PacksEnv;
using test::store_own_packs;

// The time that fixed_sources reports, so that the updated field of a saved pack can be compared
// exactly.
constexpr std::uint64_t kNow = 1700000000;

// Hands out the given ids in order, one for each new pack. The list must be at least as long as
// the number of ids asked for, since front() on an empty vector is undefined.
SaveSources fixed_sources(std::vector<std::string> ids = {"p-aaaaaaaaaaa1", "p-aaaaaaaaaaa2", "p-aaaaaaaaaaa3"}) {
  // Held by a shared pointer so that copies of the lambda draw from one queue; with a queue in
  // each copy, the same id could be given out twice.
  auto queue = std::make_shared<std::vector<std::string>>(std::move(ids));
  return {.now_seconds = [] { return kNow; },
          .new_pack_id = [queue] {
            auto id = queue->front();
            queue->erase(queue->begin());
            return id;
          }};
}

// A pack as it comes from the editor before its first save: the id is empty, so saving it creates
// a new pack.
Pack editor_pack(std::string name = "My pack") {
  Pack p;
  p.name = std::move(name);
  p.gameVersion = "1.20.1";
  p.loader = "Fabric";
  p.art = "neon";
  return p;
}

// Local mods get no projectId, while those from any other source do, and the expected request
// bodies rely on that.
PackMod saved_mod(std::string id, std::string source) {
  PackMod m;
  m.id = id;
  m.name = id;
  m.fileName = id + ".jar";
  m.source = std::move(source);
  m.sha1 = "0123456789abcdef0123456789abcdef01234567";
  if (m.source != "local") m.projectId = "proj-" + id;
  return m;
}

// Runs each case in a fresh environment with a pack that is valid apart from one change, so the
// outcome belongs to that change.
TEST(PackSave, NormalisesAndChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void(Pack&)> change;
    // Null in the rows that expect an error, because the loop moves on before it would call it.
    std::function<void(const Pack&)> check;  // on success
    std::string error;
  };
  // Trimming comes before cutting and isn't repeated: 39 letters, two spaces and an x are 42
  // characters, and the cut at 40 leaves 39 letters and one space. A name made of white space,
  // no-break space included, trims to nothing and is refused. Art and hue are corrected silently,
  // 720 becoming 0, while a bad loader or a missing game version stops the save.
  const std::vector<Case> cases = {
      {"name cut to 40 characters", [](Pack& p) { p.name = "  " + launcher::test::repeated("n", 41) + " "; },
       [](const Pack& p) { EXPECT_EQ(p.name, launcher::test::repeated("n", 40)); }, ""},
      {"40 multi-byte characters kept whole", [](Pack& p) { p.name = launcher::test::repeated("\u0436", 40); },
       [](const Pack& p) { EXPECT_EQ(p.name, launcher::test::repeated("\u0436", 40)); }, ""},
      {"cut text is not trimmed again", [](Pack& p) { p.name = launcher::test::repeated("n", 39) + "  x"; },
       [](const Pack& p) { EXPECT_EQ(p.name, launcher::test::repeated("n", 39) + " "); }, ""},
      {"name of spaces", [](Pack& p) { p.name = " \u00a0\t "; }, nullptr, "Give the modpack a name"},
      {"description cut to 300", [](Pack& p) { p.description = "\n" + launcher::test::repeated("d", 301); },
       [](const Pack& p) { EXPECT_EQ(p.description, launcher::test::repeated("d", 300)); }, ""},
      {"loader in lower case", [](Pack& p) { p.loader = "fabric"; }, nullptr, "Pick Fabric, Quilt, Forge or NeoForge"},
      {"loader checked before game version",
       [](Pack& p) {
         // Both fields are wrong here, so the message that comes back shows which check runs
         // first.
         p.loader = "Rift";
         p.gameVersion = "";
       },
       nullptr, "Pick Fabric, Quilt, Forge or NeoForge"},
      {"no game version", [](Pack& p) { p.gameVersion = ""; }, nullptr, "Pick a Minecraft version"},
      {"vanilla drops mods, keeps loader version",
       [](Pack& p) {
         p.loader = "Vanilla";
         p.loaderVersion = "x";
         p.mods = {saved_mod("a", "modrinth")};
       },
       [](const Pack& p) {
         EXPECT_TRUE(p.mods.empty());
         EXPECT_EQ(p.loaderVersion, "x");
       },
       ""},
      {"unknown art", [](Pack& p) { p.art = "Neon"; }, [](const Pack& p) { EXPECT_EQ(p.art, "aurora"); }, ""},
      {"hue 720", [](Pack& p) { p.hue = 720; }, [](const Pack& p) { EXPECT_EQ(p.hue, 0); }, ""},
      {"hue 359", [](Pack& p) { p.hue = 359; }, [](const Pack& p) { EXPECT_EQ(p.hue, 359); }, ""},
      {"owner cleared, time set",
       [](Pack& p) {
         // The editor's values for these fields don't count: an own pack has no owner, and its
         // time is the time of the save.
         p.owner = "someone";
         p.ownerName = "Someone";
         p.updated = 5;
       },
       [](const Pack& p) {
         EXPECT_EQ(p.owner, "");
         EXPECT_EQ(p.ownerName, std::nullopt);
         EXPECT_EQ(p.updated, kNow);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    Pack p = editor_pack();
    c.change(p);
    auto saved = env.run(pack_save_with(env.app(), p, fixed_sources()));
    if (!c.error.empty()) {
      EXPECT_EQ(saved, fail(c.error));
      // A pack that fails a check must not even create the file.
      EXPECT_FALSE(env.env.read_data_file(kPacksFile));
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    auto stored = load_own_packs(env.app());
    ASSERT_EQ(stored.size(), 1u);
    c.check(stored[0]);
    // The reply carries the pack as it was stored, after tidying, and not as it was sent in.
    EXPECT_EQ(saved->text, pack_json(stored[0]));
  }
}

// An id is kept if it names a stored own pack; otherwise the pack is added at the end under a
// fresh id, whatever id it came with.
TEST(PackSave, NewPacksGetIdsAndSavedPacksKeepTheirPlace) {
  PacksEnv env;
  Pack first = editor_pack("first");
  first.id = "p-0123456789ab";  // names no own pack: a new pack all the same
  ASSERT_TRUE(env.run(pack_save_with(env.app(), first, fixed_sources({"p-aaaaaaaaaaa1"}))));
  ASSERT_TRUE(env.run(pack_save_with(env.app(), editor_pack("second"), fixed_sources({"p-aaaaaaaaaaa2"}))));
  Pack renamed = editor_pack("first renamed");
  renamed.id = "p-aaaaaaaaaaa1";
  // The id list is empty because saving over an existing pack must not ask for a new id.
  ASSERT_TRUE(env.run(pack_save_with(env.app(), renamed, fixed_sources({}))));
  auto own = load_own_packs(env.app());
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].id, "p-aaaaaaaaaaa1");
  EXPECT_EQ(own[0].name, "first renamed");
  EXPECT_EQ(own[1].id, "p-aaaaaaaaaaa2");

  auto real = env.run(pack_save(env.app(), editor_pack("random id")));
  ASSERT_TRUE(real);
  auto id = nlohmann::json::parse(real->text)["id"].get<std::string>();
  EXPECT_TRUE(is_pack_id(id)) << id;
  // Starts at index 2 to skip "p-". Generated ids use hex digits, a narrower set than the letters
  // is_pack_id accepts.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
}

// Stored shared x new shared x signed in -> the request sent, or the message.
TEST(PackSave, SharingMatrix) {
  struct Case {
    bool stored_shared, now_shared, signed_in;
    std::string request;  // "PUT", "DELETE", "" (none)
    std::string error;
  };
  // All eight combinations. Signed out, a save fails if the pack is shared before or after the
  // edit, so even turning sharing off needs the account; otherwise the server would keep a copy
  // that the player believes is gone. Signed in, the new state decides: shared sends PUT, and a
  // change from shared to not shared sends DELETE.
  const std::vector<Case> cases = {
      {false, false, false, "", ""},
      {false, false, true, "", ""},
      {false, true, true, "PUT", ""},
      {true, true, true, "PUT", ""},
      {true, false, true, "DELETE", ""},
      {false, true, false, "", kShareNeedsAccount},
      {true, true, false, "", kShareNeedsAccount},
      {true, false, false, "", kShareNeedsAccount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored_shared << " now " << c.now_shared << " signed in "
                                      << c.signed_in);
    PacksEnv env;
    Pack stored = editor_pack("stored");
    stored.id = "p-000000000001";
    stored.shared = c.stored_shared;
    ASSERT_TRUE(store_own_packs(env.app(), {stored}));
    const auto before = env.env.read_data_file(kPacksFile);
    if (c.signed_in) env.env.sign_in("tok");
    // Both methods are routed so that either would succeed, and the request log alone shows which
    // one was chosen.
    env.fake.route("PUT", "/api/packs/p-000000000001", Reply::json(200, {{"ok", true}}));
    env.fake.route("DELETE", "/api/packs/p-000000000001", Reply::json(200, {{"ok", true}}));

    Pack edited = stored;
    edited.shared = c.now_shared;
    edited.name = "edited";
    auto saved = env.run(pack_save_with(env.app(), edited, fixed_sources()));
    auto requests = env.pack_requests();
    if (c.request.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, c.request);
      EXPECT_EQ(requests[0].target, "/api/packs/p-000000000001");
      EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
      // PUT carries the pack in its body; DELETE names it by its path and sends no body.
      EXPECT_EQ(requests[0].body.empty(), c.request == "DELETE");
    }
    if (!c.error.empty()) {
      EXPECT_EQ(saved, fail(c.error));
      // The name was edited as well, so an unchanged file proves that a refused share doesn't save
      // the other edits either.
      EXPECT_EQ(env.env.read_data_file(kPacksFile), before);
    } else {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(load_own_packs(env.app())[0].name, "edited");
    }
  }
}

// Local mods are left out of what goes to the server but stay in the stored pack and in the reply.
TEST(PackSave, ShareBodyLeavesLocalModsOut) {
  PacksEnv env;
  env.env.sign_in("tok");
  env.fake.route("PUT", "/api/packs/p-aaaaaaaaaaa1", Reply::json(200, nlohmann::json::object()));
  Pack p = editor_pack("Shared pack");
  p.shared = true;
  p.with = {"friend-uuid"};
  p.mods = {saved_mod("one", "local"), saved_mod("hosted", "modrinth"), saved_mod("two", "local")};
  auto saved = env.run(pack_save_with(env.app(), p, fixed_sources()));
  ASSERT_TRUE(saved) << saved.error();
  auto requests = env.pack_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The body is the tidied pack with its new id and time, so both are settled before the request
  // goes out. Keys are sorted, as in the value form of a pack.
  EXPECT_EQ(requests[0].body,
            R"({"allFriends":false,"art":"neon","description":"","gameVersion":"1.20.1","hue":0,"id":"p-aaaaaaaaaaa1",)"
            R"("loader":"Fabric","loaderVersion":"","mods":[{"dependencyOf":null,"fileName":"hosted.jar","icon":null,)"
            R"("id":"hosted","name":"hosted","projectId":"proj-hosted","sha1":"0123456789abcdef0123456789abcdef01234567",)"
            R"("size":0,"source":"modrinth","url":"","version":""}],"name":"Shared pack","owner":"","ownerName":null,)"
            R"("shared":true,"updated":1700000000,"with":["friend-uuid"]})");
  EXPECT_EQ(load_own_packs(env.app())[0].mods.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(saved->text)["mods"].size(), 3u);
}

TEST(PackSave, BackendFailureLeavesPacksJsonByteIdentical) {
  struct Case {
    const char* what;
    Reply reply;
    std::string error;
    std::vector<std::string> ended;
  };
  // The server's own error text is passed on when there is one, and the status line is used when
  // the body has none. A 401 also ends the session, with the same text as the reason.
  const std::vector<Case> cases = {
      {"refused", Reply::json(403, {{"error", "Too many packs"}}), "Too many packs", {}},
      {"session rejected", Reply::json(401, {{"error", "Session expired"}}), "Session expired", {"Session expired"}},
      {"no error text", Reply::text(500, "oops"), "The server answered 500 Internal Server Error", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    // Made while signed out and not shared, so it sends no request. It takes the id ending in a1,
    // which is why the shared pack below gets a2.
    ASSERT_TRUE(env.run(pack_save_with(env.app(), editor_pack("kept"), fixed_sources())));
    const auto before = env.env.read_data_file(kPacksFile);
    const auto events = env.packs_changed();
    env.env.sign_in("tok");
    env.fake.route("PUT", "/api/packs/p-aaaaaaaaaaa2", c.reply);
    Pack p = editor_pack("shared");
    p.shared = true;
    EXPECT_EQ(env.run(pack_save_with(env.app(), p, fixed_sources({"p-aaaaaaaaaaa2"}))), fail(c.error));
    EXPECT_EQ(env.env.read_data_file(kPacksFile), before);
    EXPECT_EQ(load_own_packs(env.app()).size(), 1u);
    // No change event may be sent for a failed save, since listeners would reload a list that is
    // the same as before.
    EXPECT_EQ(env.packs_changed(), events);
    EXPECT_EQ(env.env.ended_accounts(), c.ended);
  }
}

// The id becomes part of the request path, and "../../api/admin" would point the request
// elsewhere. The pack is put in the store directly because a save would have given it an id of its
// own.
TEST(PackSave, StoredPackWithAForeignIdIsNeverPutInAPath) {
  PacksEnv env;
  Pack odd = editor_pack("odd");
  odd.id = "../../api/admin";
  ASSERT_TRUE(store_own_packs(env.app(), {odd}));
  env.env.sign_in("tok");
  odd.shared = true;
  EXPECT_EQ(env.run(pack_save_with(env.app(), odd, fixed_sources())), fail("Unknown modpack"));
  EXPECT_TRUE(env.pack_requests().empty());
}

// Two saves overlap, and neither may overwrite the list with a copy read before the other
// finished.
TEST(PackSave, OverlappingSavesKeepBothPacks) {
  PacksEnv env;
  env.env.sign_in("tok");
  // The shared pack's PUT answers late; the plain save arrives meanwhile.
  env.fake.route("PUT", "/api/packs/p-aaaaaaaaaaa1", Reply::json(200, nlohmann::json::object()).after(300ms));
  // Shared, so this save has to wait for the server; the quick one isn't shared and sends nothing.
  Pack slow = editor_pack("slow shared");
  slow.shared = true;
  runtime::Queue<bool> slow_done;
  runtime::spawn(env.env.rt.executor(), [&]() -> runtime::Task<void> {
    auto sources = fixed_sources(std::vector<std::string>{"p-aaaaaaaaaaa1"});
    auto saved = co_await pack_save_with(env.app(), slow, std::move(sources));
    slow_done.send(saved.has_value());
  });
  while (env.fake.hits("PUT", "/api/packs/p-aaaaaaaaaaa1") == 0) std::this_thread::sleep_for(5ms);
  // The loop above has seen the PUT arrive, so the first save is under way and its answer is still
  // up to 300 ms off when this one begins.
  ASSERT_TRUE(env.run(pack_save_with(env.app(), editor_pack("quick"), fixed_sources({"p-aaaaaaaaaaa2"}))));
  EXPECT_EQ(env.run(slow_done.receive()), true);
  auto own = load_own_packs(env.app());
  ASSERT_EQ(own.size(), 2u);
  // The slow pack still comes first, although the quick save began while its request was open.
  EXPECT_EQ(own[0].name, "slow shared");
  EXPECT_EQ(own[1].name, "quick");
  // Parses the file itself, so a pack missing on disk shows even if the app still holds both.
  auto on_disk = packs_from_json_text(*env.env.read_data_file(kPacksFile));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->size(), 2u);
}

TEST(PackDelete, Cases) {
  struct Case {
    const char* what;
    std::string id;
    bool shared, signed_in;
    Reply reply;
    std::string request;  // "" none
    Result<std::nullptr_t> result;
    std::size_t left;
  };
  const auto ok = Reply::json(200, nlohmann::json::object());
  // An unknown id counts as success and changes nothing. Unlike saving, deleting a shared pack
  // while signed out works, and removes it here without a request. If the server refuses, the pack
  // stays.
  const std::vector<Case> cases = {
      {"unknown id", "p-00000000000f", true, true, ok, "", nullptr, 2},
      {"not shared", "p-000000000001", false, true, ok, "", nullptr, 1},
      {"shared while signed out", "p-000000000001", true, false, ok, "", nullptr, 1},
      {"shared while signed in", "p-000000000001", true, true, ok, "DELETE", nullptr, 1},
      {"backend refuses", "p-000000000001", true, true, Reply::json(409, {{"error", "Busy"}}), "DELETE", fail("Busy"),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    Pack first = editor_pack("first");
    first.id = "p-000000000001";
    first.shared = c.shared;
    Pack second = editor_pack("second");
    second.id = "p-000000000002";
    ASSERT_TRUE(store_own_packs(env.app(), {first, second}));
    // Counted after the packs are stored, so the difference at the end covers the delete alone.
    const auto events = env.packs_changed();
    if (c.signed_in) env.env.sign_in("tok");
    env.fake.route("DELETE", "/api/packs/p-000000000001", c.reply);
    EXPECT_EQ(env.run(pack_delete(env.app(), c.id)), c.result);
    auto requests = env.pack_requests();
    ASSERT_EQ(requests.size(), c.request.empty() ? 0u : 1u);
    if (!c.request.empty()) {
      EXPECT_EQ(requests[0].method + " " + requests[0].target, "DELETE /api/packs/p-000000000001");
    }
    auto own = load_own_packs(env.app());
    EXPECT_EQ(own.size(), c.left);
    // The second pack is never the one deleted, so it must remain last in each case, which would
    // show a delete that took the wrong entry.
    EXPECT_EQ(own.back().id, "p-000000000002");
    // One pack left means that the delete took place, and it must send exactly one event; an
    // unknown id or a refusal sends none.
    EXPECT_EQ(env.packs_changed() - events, c.left == 1 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace launcher::packs

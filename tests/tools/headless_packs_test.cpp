// Modpacks through the headless harness: the launcher's own start-up and
// command table, with packs.json in a private data folder.
#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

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
  EXPECT_EQ(pack["hue"], 40);
  const std::string id = pack["id"];

  session.send(2, "packs_list");
  auto listed = session.answer(2);
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["ok"], true) << *listed;
  ASSERT_EQ((*listed)["value"].size(), 1u);
  EXPECT_EQ((*listed)["value"][0]["id"], id);
  EXPECT_EQ((*listed)["value"][0]["packHash"], "433541f054553d23");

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

  int changed = 0;
  for (const auto& line : session.lines())
    if (line.value("event", "") == "packs:changed") ++changed;
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace launcher

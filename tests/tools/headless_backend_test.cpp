// The backend link through the headless harness: the launcher's own start-up
// with the backend address pointed at a fake.
#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/headless_session.h"
#include "records/member_text.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

TEST(HeadlessBackend, GetCatalogAnswersTheServedCatalogOrTheEmbeddedOne) {
  test::TempHome home;
  {
    test::FakeHttpServer backend;
    backend.route("GET", "/api/launcher",
                  test::Reply::json(200, {{"revision", 12}, {"name", "Fake backend"}, {"source", "cache"}}));
    test::HeadlessSession session({.loopback_base = backend.url()});
    session.send(1, "get_catalog");
    auto answer = session.answer(1);
    ASSERT_TRUE(answer);
    ASSERT_EQ((*answer)["ok"], true) << *answer;
    const json& catalog = (*answer)["value"];
    EXPECT_EQ(catalog["name"], "Fake backend");
    EXPECT_EQ(catalog["revision"], 12);
    EXPECT_EQ(catalog["source"], "server");
    EXPECT_EQ(catalog["base"], backend.url());
    EXPECT_EQ(session.finish(), 0);
  }

  // The backend gone (server.json still names it) and no cache file: the
  // embedded catalog, never a failure.
  std::filesystem::remove(home.data_home() / "Hearthlode" / ".launcher" / "catalog.json");
  test::HeadlessSession offline({.loopback_base = "http://127.0.0.1:1"});
  offline.send(2, "get_catalog");
  auto answer = offline.answer(2);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["value"]["source"], "bundled") << *answer;
  EXPECT_EQ((*answer)["value"]["base"], nullptr);
  EXPECT_EQ(offline.finish(), 0);
}

TEST(HeadlessBackend, CatalogUpdatedCarriesTheTextGetCatalogAnswers) {
  test::TempHome home;
  test::FakeHttpServer backend;
  // Keys whose declared order is not their sorted order.
  backend.route("GET", "/api/launcher",
                test::Reply::json(200, {{"revision", 12}, {"name", "Fake backend"},
                                        {"links", {{{"url", "https://a.example/"}, {"label", "A"}}}}}));
  test::HeadlessSession session({.loopback_base = backend.url()});
  // The start-up refresh replaces the embedded catalog and tells the pages.
  auto event = session.event_line("catalog:updated");
  ASSERT_TRUE(event);
  session.send(1, "get_catalog");
  ASSERT_TRUE(session.answer(1));
  const std::string& answer = session.raw_lines().back();
  auto payload = records::member_text(*event, "payload");
  auto value = records::member_text(answer, "value");
  ASSERT_TRUE(payload && value) << *event << "\n" << answer;
  EXPECT_EQ(*payload, *value);
  EXPECT_TRUE(payload->starts_with(R"({"revision":12,"name":"Fake backend",)")) << *payload;
  EXPECT_NE(payload->find(R"({"label":"A","url":"https://a.example/","icon":""})"), std::string::npos) << *payload;
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace launcher

/*
 * Checks what the mod search commands send to the server and what they refuse to send. The first
 * two tests cover the pure helpers that encode a query and settle the source. The rest run
 * commands against the fake server in PacksEnv, comparing target, token and body, or making sure
 * that no request went out. A line runs through them between requests that need the account and
 * carry its token, and public version lists that work without one.
 */
#include "packs/mod_search.h"

#include <gtest/gtest.h>

#include "packs/packs_env.h"
#include "support/repeated_text.h"

namespace launcher::packs {
namespace {

using launcher::test::Reply;
using test::PacksEnv;

TEST(ModQuery, FormEncodesInOrder) {
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
      {{{"q", "iron chests & more"}, {"mc", ""}, {"loader", ""}, {"source", "modrinth"}},
       "q=iron+chests+%26+more&mc=&loader=&source=modrinth"},
      {{{"q", ""}}, "q="},
      {{{"q", "*-._~!'()/?=+"}}, "q=*-._%7E%21%27%28%29%2F%3F%3D%2B"},
      {{{"q", "caf\u00e9\n"}}, "q=caf%C3%A9%0A"},
      {{{"k y", "v"}}, "k+y=v"},
  };
  for (const auto& [pairs, expected] : cases) EXPECT_EQ(mod_query(pairs), expected);
}

// The match is exact: other case, a leading space, an empty text or no value at all falls back to
// modrinth without an error.
TEST(ModSource, OnlyExactlyCurseforge) {
  EXPECT_EQ(mod_source(std::string("curseforge")), "curseforge");
  for (const auto& s : {std::optional<std::string>{}, std::optional<std::string>{"modrinth"},
                        std::optional<std::string>{"CurseForge"}, std::optional<std::string>{" curseforge"},
                        std::optional<std::string>{""}})
    EXPECT_EQ(mod_source(s), "modrinth");
}

// The request the server must have seen. An empty authorization means the header has to be absent,
// not blank.
struct Sent {
  std::string target;
  std::optional<std::string> authorization;
  std::string body;
};

TEST(ModSearch, RequestShapes) {
  PacksEnv env;
  env.env.sign_in("tok");
  // Nested and unlike any real reply, so equality at the end shows that the commands hand the
  // server's JSON on untouched.
  const nlohmann::json answer = {{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}};
  env.fake.route_prefix("GET", "/api/", [&](const launcher::test::RecordedRequest&) { return Reply::json(200, answer); });
  env.fake.route("POST", "/api/packs/mods/add", Reply::json(200, answer));
  // Has a reply of its own, since the test answer would not do as a catalog.
  env.fake.route("GET", "/api/launcher", server::test::catalog_reply({}));

  struct Case {
    const char* what;
    // Wrapped in a function so that the request starts inside the loop, after the earlier requests
    // have been counted.
    std::function<runtime::Task<Result<nlohmann::json>>()> call;
    Sent sent;
  };
  const App app = env.app();
  // The search text is cut to 100 characters, not bytes: 150 two-byte letters leave 100 whole
  // ones, which is 200 bytes or 600 characters once escaped. The source goes through mod_source,
  // so "CurseForge" is sent as modrinth. The loader keeps its case in queries and bodies but is
  // put in lower case in the versions path. Members of the body come out sorted by name, while the
  // present list keeps the caller's order. The two version lists carry no token although the
  // player is signed in.
  const std::vector<Case> cases = {
      {"search", [&] { return pack_search(app, "iron chests & more", "1.20.1", "Fabric", std::nullopt); },
       {"/api/packs/mods/search?q=iron+chests+%26+more&mc=1.20.1&loader=Fabric&source=modrinth", "Bearer tok", ""}},
      {"search with an empty text on curseforge", [&] { return pack_search(app, "", "", "", "curseforge"); },
       {"/api/packs/mods/search?q=&mc=&loader=&source=curseforge", "Bearer tok", ""}},
      {"search with 100,000 letters sends the first 100",
       [&] { return pack_search(app, std::string(100'000, 'q'), "1.20.1", "Fabric", std::nullopt); },
       {"/api/packs/mods/search?q=" + std::string(100, 'q') + "&mc=1.20.1&loader=Fabric&source=modrinth", "Bearer tok",
        ""}},
      {"search with 150 letters of two bytes sends 100 whole",
       [&] { return pack_search(app, launcher::test::repeated("\u00e9", 150), "", "", std::nullopt); },
       {"/api/packs/mods/search?q=" + launcher::test::repeated("%C3%A9", 100) + "&mc=&loader=&source=modrinth", "Bearer tok", ""}},
      {"versions", [&] { return pack_mod_versions(app, "Abc12xYZ", "1.21.1", "NeoForge", "CurseForge"); },
       {"/api/packs/mods/Abc12xYZ/versions?mc=1.21.1&loader=NeoForge&source=modrinth", "Bearer tok", ""}},
      {"versions of an empty project", [&] { return pack_mod_versions(app, "", "1.21.1", "Fabric", std::nullopt); },
       {"/api/packs/mods//versions?mc=1.21.1&loader=Fabric&source=modrinth", "Bearer tok", ""}},
      {"add without project", [&] { return pack_add_mod(app, "v1", "1.20.1", "Fabric", {}, std::nullopt, std::nullopt); },
       {"/api/packs/mods/add", "Bearer tok",
        R"({"loader":"Fabric","mc":"1.20.1","present":[],"projectId":"","source":"modrinth","versionId":"v1"})"}},
      {"add with project and present mods",
       [&] { return pack_add_mod(app, "v\"2", "1.20.1", "Quilt", {"b", "a"}, "curseforge", "123"); },
       {"/api/packs/mods/add", "Bearer tok",
        R"({"loader":"Quilt","mc":"1.20.1","present":["b","a"],"projectId":"123","source":"curseforge","versionId":"v\"2"})"}},
      {"game versions", [&] { return game_versions(app); }, {"/api/versions/minecraft", std::nullopt, ""}},
      {"loader versions", [&] { return loader_versions(app, "NeoForge", "1.21.1-pre1"); },
       {"/api/versions/neoforge/1.21.1-pre1", std::nullopt, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake server keeps its requests from one case to the next, so each call is judged by the
    // difference.
    const auto before = env.pack_requests().size();
    auto result = env.run(c.call());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, answer);
    auto requests = env.pack_requests();
    // Exactly one more: a repeated or additional request would fail here even if the last one
    // looks right.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.target, c.sent.target);
    EXPECT_EQ(r.header("Authorization"), c.sent.authorization);
    EXPECT_EQ(r.body, c.sent.body);
  }
}

// Each case must fail with its own message before anything is sent. "a.b" is refused as an unknown
// mod even when signed out, so the project id is checked ahead of the account. loader_versions
// asks for no account, and its cases fail only on the game version or loader.
TEST(ModSearch, ChecksBeforeAnyRequest) {
  struct Case {
    const char* what;
    bool signed_in;
    // Takes the App as an argument because each case builds its own PacksEnv, which doesn't exist
    // yet when the table is made.
    std::function<runtime::Task<Result<nlohmann::json>>(const App&)> call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"search signed out", false, [](const App& a) { return pack_search(a, "x", "", "", std::nullopt); },
       kModsNeedAccount},
      {"add signed out", false,
       [](const App& a) { return pack_add_mod(a, "v", "", "", {}, std::nullopt, std::nullopt); }, kModsNeedAccount},
      {"versions signed out", false, [](const App& a) { return pack_mod_versions(a, "abc", "", "", std::nullopt); },
       kModsNeedAccount},
      {"project with a dot, signed out", false,
       [](const App& a) { return pack_mod_versions(a, "a.b", "", "", std::nullopt); }, "Unknown mod"},
      {"project with a slash", true, [](const App& a) { return pack_mod_versions(a, "../x", "", "", std::nullopt); },
       "Unknown mod"},
      {"game version with a space", true, [](const App& a) { return loader_versions(a, "Fabric", "1.20 1"); },
       "Unknown version"},
      {"empty game version", false, [](const App& a) { return loader_versions(a, "Fabric", ""); }, "Unknown version"},
      {"empty loader", false, [](const App& a) { return loader_versions(a, "", "1.20.1"); }, "Unknown version"},
      {"loader with a slash", false, [](const App& a) { return loader_versions(a, "fabric/..", "1.20.1"); },
       "Unknown version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    if (c.signed_in) env.env.sign_in("tok");
    EXPECT_EQ(env.run(c.call(env.app())), fail(c.error));
    // A matching error could also come back after a request, so the empty log is what proves the
    // check came first.
    EXPECT_TRUE(env.pack_requests().empty());
  }
}

// Every path but the catalog answers 401, and the order of calls matters: the public requests go
// first, so the list of ended accounts can be seen empty before the search fills it.
TEST(ModSearch, A401EndsTheAccountOnlyForTokenRequests) {
  PacksEnv env;
  env.env.sign_in("tok");
  env.fake.route_prefix("GET", "/api/", [](const launcher::test::RecordedRequest& r) {
    if (r.path() == "/api/launcher") return server::test::catalog_reply({});
    return Reply::json(401, {{"error", "Session expired"}});
  });
  EXPECT_EQ(env.run(game_versions(env.app())), fail("Session expired"));
  EXPECT_EQ(env.run(loader_versions(env.app(), "Fabric", "1.20.1")), fail("Session expired"));
  // These requests carry no token, so their 401 says nothing about the account and must leave it
  // signed in.
  EXPECT_TRUE(env.env.ended_accounts().empty());
  EXPECT_EQ(env.run(pack_search(env.app(), "x", "", "", std::nullopt)), fail("Session expired"));
  // The search did send the token, so the same reply now ends the account, once and with the
  // server's own message.
  EXPECT_EQ(env.env.ended_accounts(), std::vector<std::string>{"Session expired"});
}

// There is no sign_in here, so the version list has to be fetched without any account.
TEST(ModSearch, PublicRequestsWorkSignedOut) {
  PacksEnv env;
  env.fake.route("GET", "/api/versions/minecraft", Reply::json(200, {{{"id", "1.21.1"}}}));
  auto versions = env.run(game_versions(env.app()));
  ASSERT_TRUE(versions) << versions.error();
  EXPECT_EQ((*versions)[0]["id"], "1.21.1");
}

}  // namespace
}  // namespace launcher::packs

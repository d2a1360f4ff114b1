// The Xbox Live and game-services chain against fakes: the bodies it sends,
// its failure tables and the skin it picks.
#include "msa/xbox_chain.h"

#include <gtest/gtest.h>

#include "msa/msa_env.h"

namespace launcher::msa {
namespace {

using test::json;
using test::kProfileId;
using test::MicrosoftServices;
using test::MsaEnv;
using test::RecordedRequest;
using test::Reply;

// Progress is copied out here because the environment that recorded it is gone once run_chain
// returns.
struct ChainRun {
  Result<GameSignIn> result;
  std::vector<std::string> progress;
};

// Each run gets a new environment, while the services stay with the caller, who can replace routes
// before the call and read the recorded requests after it.
ChainRun run_chain(MicrosoftServices& services) {
  MsaEnv env(services.fake);
  auto result = env.run(xbox_chain(*env.client(), endpoints(env.app), "ms-access", env.app));
  return {std::move(result), env.progress()};
}

TEST(XboxChain, SendsTheRequestsTheServicesExpect) {
  MicrosoftServices services;
  // The skin list pins down the choice: the state must be exactly ACTIVE, so the lower-case second
  // entry is passed over, and the first match wins, giving t/3 and not t/4.
  services.fake.route("GET", "/minecraft/profile",
                      Reply::json(200, {{"id", kProfileId},
                                        {"name", "Notch"},
                                        {"skins", {{{"url", "http://t/1"}, {"state", "INACTIVE"}},
                                                   {{"url", "http://t/2"}, {"state", "active"}},
                                                   {{"url", "http://t/3"}, {"state", "ACTIVE"}},
                                                   {{"url", "http://t/4"}, {"state", "ACTIVE"}}}}}));
  auto run = run_chain(services);
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  EXPECT_EQ(run.result->access_token, "game-token");
  EXPECT_EQ(run.result->lifetime, 86400u);
  EXPECT_EQ(run.result->profile_id, kProfileId);
  EXPECT_EQ(run.result->profile_name, "Notch");
  EXPECT_EQ(run.result->skin_url, "http://t/3");
  EXPECT_EQ(run.progress, (std::vector<std::string>{"xbox", "minecraft", "profile"}));

  std::map<std::string, RecordedRequest> by_path;
  // A later request to the same path would replace an earlier one. A path that was never requested
  // yields an empty record below, so the comparison fails.
  for (const auto& r : services.fake.requests()) by_path[r.path()] = r;
  // Bodies are compared as text, so key order and spacing count too. The Microsoft token passed to
  // the chain appears here behind "d=".
  EXPECT_EQ(by_path["/user/authenticate"].body,
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access","SiteName":"user.auth.xboxlive.com"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(by_path["/user/authenticate"].header("Accept"), "application/json");
  // The user token comes from the first reply, which ties the order of the two Xbox requests.
  EXPECT_EQ(by_path["/xsts/authorize"].body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["user-token"]},)"
            R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  // The hash is the one from the second Xbox reply, joined to that reply's token by a semicolon.
  EXPECT_EQ(by_path["/authentication/login_with_xbox"].body, R"({"identityToken":"XBL3.0 x=hash-2;xsts-token"})");
  EXPECT_EQ(by_path["/minecraft/profile"].header("Authorization"), "Bearer game-token");
}

// Each case breaks one request of a sign-in that otherwise succeeds. The progress list shows how
// far the chain came: a step is announced before its request, so a failing profile request still
// leaves all three names, and both Xbox requests share the single "xbox" step.
TEST(XboxChain, FailuresStopTheChainWithTheirMessage) {
  struct Case {
    const char* name;
    std::string method, path;
    Reply reply;
    std::string message;  // or its beginning when it ends in ": "
    std::vector<std::string> progress;
  };
  const std::vector<std::string> xbox{"xbox"}, all{"xbox", "minecraft", "profile"};
  // The code needs 64 bits or an unsigned type: 2148916233 is above 2147483647, the largest signed
  // 32-bit value.
  auto xerr = [](std::uint64_t code) { return Reply::json(401, {{"Identity", "0"}, {"XErr", code}}); };
  // Error codes are matched whole: 2148916233 is 0x8015DC09, and its low part 0x15DC09 alone,
  // 1432585, gets the general refusal. The country case fails the first Xbox request and the
  // others with a code the second, so both read the same kind of error body. A reply with status
  // 200 can fail as well, when a field the next step needs is absent.
  const std::vector<Case> cases = {
      {"no xbox profile", "POST", "/xsts/authorize", xerr(2148916233),
       "This Microsoft account has no Xbox profile yet. Sign in once on the Minecraft website to create one.", xbox},
      {"0x8015DC0A", "POST", "/xsts/authorize", xerr(2148916234), "Xbox Live refused the sign-in (error 2148916234).", xbox},
      {"country", "POST", "/user/authenticate", xerr(2148916235), "Xbox Live isn't available in your country.", xbox},
      {"adult 0C", "POST", "/xsts/authorize", xerr(2148916236), "This account needs adult verification on the Xbox website.", xbox},
      {"adult 0D", "POST", "/xsts/authorize", xerr(2148916237), "This account needs adult verification on the Xbox website.", xbox},
      {"child", "POST", "/xsts/authorize", xerr(2148916238),
       "This is a child account: an adult must add it to a Microsoft family first.", xbox},
      {"low bits alone are another code", "POST", "/xsts/authorize", xerr(0x15DC09), "Xbox Live refused the sign-in (error 1432585).", xbox},
      {"XErr null", "POST", "/xsts/authorize", Reply::json(401, {{"XErr", nullptr}}),
       "Xbox Live sign-in failed (401 Unauthorized).", xbox},
      {"not json", "POST", "/user/authenticate", Reply::text(400, "nope"), "Xbox Live sign-in failed (400 Bad Request).", xbox},
      {"xsts success without a token", "POST", "/xsts/authorize", Reply::json(200, {{"DisplayClaims", {{"xui", json::array()}}}}),
       "Unexpected response from Microsoft: ", xbox},
      {"no user", "POST", "/xsts/authorize", Reply::json(200, {{"Token", "t"}, {"DisplayClaims", {{"xui", json::array()}}}}),
       "Xbox Live returned no user", xbox},
      {"app not approved", "POST", "/authentication/login_with_xbox", Reply::json(403, json::object()),
       "Minecraft rejected this app. New Azure apps must be approved by Mojang before they can sign in to Minecraft "
       "(see README).",
       {"xbox", "minecraft"}},
      {"too many", "POST", "/authentication/login_with_xbox", Reply::json(429, json::object()),
       "Too many sign-in attempts. Wait a minute and try again.", {"xbox", "minecraft"}},
      {"login failed", "POST", "/authentication/login_with_xbox", Reply::text(500, ""),
       "Minecraft sign-in failed (500 Internal Server Error).", {"xbox", "minecraft"}},
      {"login without lifetime", "POST", "/authentication/login_with_xbox", Reply::json(200, {{"access_token", "x"}}),
       "Unexpected response from Microsoft: ", {"xbox", "minecraft"}},
      {"does not own", "GET", "/minecraft/profile", Reply::json(404, json::object()),
       "This Microsoft account doesn't own Minecraft: Java Edition.", all},
      {"profile 500", "GET", "/minecraft/profile", Reply::text(500, ""), "Network error: ", all},
      {"no answer", "POST", "/user/authenticate", Reply::reset(), "Network error: ", xbox},
  };
  for (const auto& c : cases) {
    // New services for each case keep a replaced route from carrying over into the next one.
    MicrosoftServices services;
    services.fake.route(c.method, c.path, c.reply);
    auto run = run_chain(services);
    // Stopping here ends the whole test, since the checks below read error(), which a successful
    // result does not have.
    ASSERT_FALSE(run.result.has_value()) << c.name;
    // For messages ending in ": " only the beginning is fixed; the detail after it is printed on
    // failure but not compared.
    if (c.message.ends_with(": ")) EXPECT_TRUE(run.result.error().starts_with(c.message)) << c.name << ": " << run.result.error();
    else EXPECT_EQ(run.result.error(), c.message) << c.name;
    EXPECT_EQ(run.progress, c.progress) << c.name;
  }
}

TEST(XboxChain, AProfileWithoutSkinsHasNoSkinAndNoProgressIsSentWithoutAnApp) {
  MicrosoftServices services;
  // The skins key is absent here, not an empty list, and the id "short" passes, so the chain does
  // not insist on an id of the usual length.
  services.fake.route("GET", "/minecraft/profile", Reply::json(200, {{"id", "short"}, {"name", "N"}}));
  MsaEnv env(services.fake);
  // Without an app the chain has nowhere to send its steps, yet the sign-in itself runs to the
  // end.
  auto result = env.run(xbox_chain(*env.client(), endpoints(env.app), "ms-access", std::nullopt));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->skin_url);
  EXPECT_TRUE(env.progress().empty());
}

TEST(FetchSkin, OnlyTheFirstPlainSchemeBecomesTlsAndFailuresGiveNothing) {
  MicrosoftServices services;
  // The type sent here is text/plain, while the data URL expected below says image/png, so the
  // reply's type is not carried over.
  services.fake.route("GET", "/skin.png", Reply::text(200, "png-bytes", "text/plain"));
  services.fake.route("GET", "/gone.png", Reply::text(404, ""));
  MsaEnv env(services.fake);
  // The reference stays valid after the temporary pointer is gone, because the app's SharedClient
  // holds the client too.
  auto& client = *env.client();
  // The scheme is cut off so that each call below can put its own spelling in front of the same
  // host and port.
  const std::string host = services.fake.url().substr(std::string("http://").size());
  // A scheme written otherwise is left as it is and fetched; any content type will do.
  EXPECT_EQ(env.run(fetch_skin_data_url(client, "HTTP://" + host + "/skin.png")),
            "data:image/png;base64,cG5nLWJ5dGVz");
  // A 404 gives no value, not a data URL with an empty body.
  EXPECT_EQ(env.run(fetch_skin_data_url(client, "HTTP://" + host + "/gone.png")), std::nullopt);
  // Turned into https, which this plain server cannot speak: nothing, and no GET reaches it.
  EXPECT_EQ(env.run(fetch_skin_data_url(client, "http://" + host + "/skin.png?next=http://x")), std::nullopt);
  // The single hit is the first fetch. The https attempt adds none, which shows that it did not
  // fall back to plain http.
  EXPECT_EQ(services.fake.hits("GET", "/skin.png"), 1u);
}

}  // namespace
}  // namespace launcher::msa

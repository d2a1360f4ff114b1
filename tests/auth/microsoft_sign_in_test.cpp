// The device-code sign-in against fakes of the Microsoft services, with one
// platform second scaled down to 10 ms.
#include "auth/microsoft_sign_in.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "auth/sign_in.h"
#include "msa/msa_env.h"
#include "support/command_caller.h"

namespace launcher::msa {
namespace {

using namespace std::chrono_literals;
using launcher::test::call_command;
using test::json;
using test::kDevicePath;
using test::kTokenPath;
using test::MicrosoftServices;
using test::MsaEnv;
using test::Reply;

// These are the two answers that keep a wait going: pending leaves the interval as it is,
// slow_down lengthens it by five seconds for the polls that follow.
json pending() { return {{"error", "authorization_pending"}, {"error_description", "Waiting."}}; }
json slow_down() { return {{"error", "slow_down"}}; }
json tokens() { return {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh-2"}}; }

TEST(MsaBegin, AsksForACodeAndKeepsItPending) {
  MicrosoftServices services;
  // The interval of 0 and the extra message field check that the one is passed on as sent and the
  // other is ignored.
  services.fake.route("POST", kDevicePath,
                      Reply::json(200, {{"device_code", "dev-1"}, {"user_code", "ABCD"}, {"verification_uri", "https://v"},
                                        {"expires_in", 900}, {"interval", 0}, {"message", "ignored"}}));
  MsaEnv env(services.fake);
  // The page gets what it needs to show the code. The device code is left out of the answer and
  // stays in the app's state, where msa_finish finds it.
  EXPECT_EQ(call_command(env.app, "msa_begin", json::object()),
            R"({"userCode":"ABCD","verificationUri":"https://v","expiresIn":900,"interval":0})");
  auto sent = services.fake.requests().back();
  EXPECT_EQ(sent.body, "client_id=client-1&scope=XboxLive.signin+offline_access");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(env.state().flow.pending());
  EXPECT_EQ(env.state().flow.pending()->device_code, "dev-1");

  struct Case {
    const char* name;
    Reply reply;
    std::string message;  // or its beginning when it ends in ": "
  };
  // The first case gives advice for an error Microsoft names, the second falls back on the HTTP
  // status, and the last two end in detail that varies, so just their beginning is compared.
  const std::vector<Case> failures = {
      {"oauth error", Reply::json(400, {{"error", "invalid_client"}}),
       "The Azure app isn't set up for this sign-in: check the client ID and enable \"Allow public client flows\"."},
      {"not an oauth error", Reply::text(502, "bad gateway"), "Microsoft sign-in failed (502 Bad Gateway)"},
      {"success that is not a code", Reply::json(200, {{"device_code", "x"}}), "Unexpected response from Microsoft: "},
      {"no answer", Reply::reset(), "Network error: "},
  };
  for (const auto& c : failures) {
    // Routing the path again replaces the reply while the environment stays, so each failure meets
    // the code that the successful begin above left pending.
    services.fake.route("POST", kDevicePath, c.reply);
    auto answer = call_command(env.app, "msa_begin", json::object());
    ASSERT_FALSE(answer.has_value()) << c.name;
    if (c.message.ends_with(": ")) EXPECT_TRUE(answer.error().starts_with(c.message)) << c.name << ": " << answer.error();
    else EXPECT_EQ(answer.error(), c.message) << c.name;
    EXPECT_EQ(env.state().flow.pending()->device_code, "dev-1") << c.name << ": the pending code stays";
  }
}

TEST(MsaFinish, WaitsTheIntervalAndSlowsDownByFiveSecondsEachTime) {
  MicrosoftServices services;
  // Two slow_down answers in a row show that the five seconds add up: 1 s becomes 6 s and then 11
  // s, rather than 6 s twice.
  services.token_replies({Reply::json(400, pending()), Reply::json(400, slow_down()), Reply::json(400, slow_down()),
                          Reply::json(200, tokens())});
  MsaEnv env(services.fake);
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  // Taken before msa_finish, because the first poll too must wait out the interval instead of
  // going out at once.
  auto start = std::chrono::steady_clock::now();
  auto answer = call_command(env.app, "msa_finish", {{"remember", true}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto times = services.token_times();
  ASSERT_EQ(times.size(), 4u);
  // interval 1 s, then 1, 6 and 11 s after each answer (10 ms a second here).
  EXPECT_GE(times[0] - start, 10ms);
  // The gaps have lower bounds alone: a busy machine can make a wait longer, but a shorter one
  // would mean polling faster than the platform allows.
  EXPECT_GE(times[1] - times[0], 10ms);
  EXPECT_GE(times[2] - times[1], 60ms);
  EXPECT_GE(times[3] - times[2], 110ms);
  auto sent = services.fake.requests();
  // The request for the device code comes earlier in the list, so the first poll is found by its
  // path. In its form body the colons of the grant type are percent-encoded as %3A.
  auto first_poll = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path() == kTokenPath; });
  EXPECT_EQ(first_poll->body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=client-1&device_code=dev-1");
}

TEST(MsaFinish, EndsAsThePlatformOrThePlayerSays) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::uint64_t expires_in;
    std::string message;  // or its beginning when it ends in ": "
  };
  // Here each case ends the wait. For an error without a text of its own the platform's
  // description is shown, cut before its trace details: "Bad code. Trace ID: 9" becomes "Bad
  // code."
  const std::vector<Case> cases = {
      {"declined", {Reply::json(400, {{"error", "authorization_declined"}})}, 900, "Sign-in was declined."},
      {"expired token", {Reply::json(400, {{"error", "expired_token"}})}, 900, "The code expired. Start again."},
      {"code expired", {Reply::json(400, {{"error", "code_expired"}})}, 900, "The code expired. Start again."},
      {"other error", {Reply::json(400, {{"error", "bad_verification_code"}, {"error_description", "Bad code. Trace ID: 9"}})},
       900, "Bad code."},
      {"failure that is not an oauth error", {Reply::text(500, "oops")}, 900, "Unexpected response from Microsoft: "},
      {"success that is not tokens", {Reply::json(200, {{"refresh_token", "r"}})}, 900,
       "Unexpected response from Microsoft: "},
      {"no answer", {Reply::reset()}, 900, "Network error: "},
      {"pending past the deadline", {Reply::json(400, pending())}, 5, "The code expired. Start again."},
  };
  for (const auto& c : cases) {
    MicrosoftServices services;
    services.fake.route("POST", kDevicePath,
                        Reply::json(200, {{"device_code", "dev-1"}, {"user_code", "A"}, {"verification_uri", "https://v"},
                                          {"expires_in", c.expires_in}, {"interval", 1}}));
    // The last reply given goes on answering once the list is used up; the deadline case relies on
    // this, as it has a single pending reply for several polls.
    services.token_replies(c.replies);
    MsaEnv env(services.fake);
    ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value()) << c.name;
    auto answer = call_command(env.app, "msa_finish", {{"remember", true}});
    ASSERT_FALSE(answer.has_value()) << c.name;
    if (c.message.ends_with(": ")) EXPECT_TRUE(answer.error().starts_with(c.message)) << c.name << ": " << answer.error();
    else EXPECT_EQ(answer.error(), c.message) << c.name;
    // A failed finish leaves the code in place; a later begin is what replaces it.
    EXPECT_TRUE(env.state().flow.pending()) << c.name;
    EXPECT_FALSE(auth::current_session(env.app)) << c.name;
    EXPECT_EQ(services.fake.hits("POST", "/user/authenticate"), 0u) << c.name;
    // Wrapped in a std::string so that the text is compared, since == on two char pointers would
    // compare addresses.
    if (std::string(c.name) == "pending past the deadline") {
      // 5 s to live, 1 s apart: at most five requests, and none after the deadline.
      EXPECT_LE(services.token_times().size(), 5u);
    }
  }
}

TEST(MsaFinish, CancelAndMissingBeginSendNothing) {
  MicrosoftServices services;
  MsaEnv env(services.fake);
  EXPECT_EQ(call_command(env.app, "msa_finish", {{"remember", true}}), fail("Start Microsoft sign-in first"));
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  EXPECT_EQ(call_command(env.app, "msa_cancel", json::object()), "null");
  // A cancel that comes between begin and finish must count too, so the finish ends before its
  // first poll.
  EXPECT_EQ(call_command(env.app, "msa_finish", {{"remember", true}}), fail("cancelled"));
  EXPECT_EQ(call_command(env.app, "msa_finish", {{"remember", true}}), fail("cancelled")) << "the flag stays set";
  EXPECT_EQ(services.token_times().size(), 0u);
  // A new begin clears the flag; the same code is polled with a fresh deadline.
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  // Succeeds only because the begin before it cleared the cancel; the two finishes above show that
  // a finish does not clear it.
  EXPECT_TRUE(call_command(env.app, "msa_finish", {{"remember", false}}).has_value());
  // A success uses the code up, so another finish needs a new begin, just as if none had been
  // made.
  EXPECT_EQ(call_command(env.app, "msa_finish", {{"remember", false}}), fail("Start Microsoft sign-in first"));
}

TEST(MsaFinish, CancelWhileWaitingStopsBeforeTheNextRequest) {
  MicrosoftServices services;
  // The platform goes on answering pending, so nothing but the cancel can end this wait soon.
  services.token_replies({Reply::json(400, pending())});
  MsaEnv env(services.fake);
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  std::thread canceller([&] {
    while (services.token_times().size() < 2) std::this_thread::sleep_for(1ms);
    call_command(env.app, "msa_cancel", json::object());
  });
  EXPECT_EQ(call_command(env.app, "msa_finish", {{"remember", false}}), fail("cancelled"));
  canceller.join();
  // The canceller acts after it has seen two polls. One more may go out between that moment and
  // the cancel, which makes three the most.
  EXPECT_LE(services.token_times().size(), 3u);
}

// The command's answer, called on a thread of its own.
std::future<commands::Answer> call_later(const App& app, std::string name, json args) {
  // The name and arguments are moved into the task because the caller's temporaries are gone by
  // the time it runs. The app is held by reference and has to outlive the task. A future from
  // std::async waits in its destructor, so one declared after the environment finishes before that
  // is torn down.
  return std::async(std::launch::async, [&app, name = std::move(name), args = std::move(args)] {
    return call_command(app, name, args);
  });
}

TEST(MsaCancel, StopsTheRequestInFlight) {
  struct Case {
    const char* name;
    const char* method;
    std::string stalled_path;
    bool finishes;  // the request is msa_finish's, after a begin; else msa_begin's
  };
  // One case for each stage at which a request can hang, since a cancel has to reach the
  // connection open at that moment and not just the pause between polls.
  const Case cases[] = {
      {"asking for a code", "POST", kDevicePath, false},
      {"polling for the tokens", "POST", kTokenPath, true},
      {"in the Xbox Live chain", "POST", "/user/authenticate", true},
      {"fetching the profile", "GET", "/minecraft/profile", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MicrosoftServices services;
    // The token path is answered from the list behind token_replies, so its stall goes there; the
    // other paths take an ordinary route.
    if (c.stalled_path == kTokenPath) services.token_replies({Reply::stall()});
    else services.fake.route(c.method, c.stalled_path, Reply::stall());
    MsaEnv env(services.fake);
    if (c.finishes) ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
    auto answer = call_later(env.app, c.finishes ? "msa_finish" : "msa_begin",
                             c.finishes ? json{{"remember", false}} : json::object());
    // The cancel must find a request that has reached the server and is held there. Sent earlier,
    // it would test a cancel before the request instead.
    ASSERT_TRUE(launcher::test::eventually([&] { return services.fake.in_flight() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_command(env.app, "msa_cancel", json::object()), "null");
    ASSERT_EQ(answer.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(answer.get(), fail("cancelled"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The connection is cut rather than left to the server.
    EXPECT_TRUE(launcher::test::eventually([&] { return services.fake.in_flight() == 0; }, 2s));
    EXPECT_FALSE(auth::current_session(env.app));
    // A stalled msa_begin never received a code, so none is pending. A stalled msa_finish had one
    // from its begin, and the cancel leaves it there.
    EXPECT_EQ(env.state().flow.pending().has_value(), c.finishes) << "a cancel keeps the code as it was";
  }
}

TEST(MsaBegin, ANewBeginEndsTheWaitForTheCodeBefore) {
  MicrosoftServices services;
  auto code = [](const std::string& device) {
    return Reply::json(200, {{"device_code", device}, {"user_code", "A"}, {"verification_uri", "https://v"},
                             {"expires_in", 900}, {"interval", 1}});
  };
  // Two different device codes let the polls of the two waits be told apart on the server.
  services.fake.route_sequence("POST", kDevicePath, {code("dev-1"), code("dev-2")});
  services.token_replies({Reply::json(400, pending())});
  MsaEnv env(services.fake);
  // Counts the polls for one code by the end of the form body, which works because device_code is
  // the last field sent.
  auto polls_of = [&](const std::string& device) {
    std::size_t n = 0;
    for (const auto& r : services.fake.requests())
      if (r.path() == kTokenPath && r.body.ends_with("device_code=" + device)) ++n;
    return n;
  };

  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  auto first = call_later(env.app, "msa_finish", {{"remember", false}});
  ASSERT_TRUE(launcher::test::eventually([&] { return polls_of("dev-1") >= 2; }));
  // The page reloaded and begins again: the first wait ends, its code is left.
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  ASSERT_EQ(first.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(first.get(), fail("cancelled"));
  auto second = call_later(env.app, "msa_finish", {{"remember", false}});
  ASSERT_TRUE(launcher::test::eventually([&] { return polls_of("dev-2") >= 1; }));
  // Read only after dev-2 has been polled, by which time the first wait has long returned, so no
  // late poll for dev-1 can be added afterwards.
  const auto abandoned = polls_of("dev-1");
  // Five more polls for dev-2 give an abandoned wait, had it gone on at the same interval, ample
  // time to show itself.
  ASSERT_TRUE(launcher::test::eventually([&] { return polls_of("dev-2") >= 6; }));
  EXPECT_EQ(polls_of("dev-1"), abandoned) << "the abandoned code is polled no more";

  // A second finish of one code takes the wait over as well: one poller.
  auto third = call_later(env.app, "msa_finish", {{"remember", false}});
  // The newest finish wins and the earlier one is told it was cancelled, so one code is not polled
  // at twice the agreed rate.
  ASSERT_EQ(second.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(second.get(), fail("cancelled"));
  // The platform still answers pending, so the third wait needs this cancel to end within the
  // test.
  call_command(env.app, "msa_cancel", json::object());
  ASSERT_EQ(third.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(third.get(), fail("cancelled"));
}

TEST(MsaFinish, ASuccessSignsInAsMicrosoftAndKeepsTheGameToken) {
  MicrosoftServices services;
  // One pending answer first, so the success comes out of the polling loop and not from its first
  // request.
  services.token_replies({Reply::json(400, pending()), Reply::json(200, tokens())});
  MsaEnv env(services.fake);
  ASSERT_TRUE(call_command(env.app, "msa_begin", json::object()).has_value());
  auto answer = call_command(env.app, "msa_finish", {{"remember", true}});
  EXPECT_EQ(answer, R"({"kind":"microsoft","username":"Notch","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})");
  // The steps are reported in the order the chain takes them, once each; the page can follow them
  // as they come.
  EXPECT_EQ(env.progress(), (std::vector<std::string>{"xbox", "minecraft", "profile", "skin"}));
  EXPECT_EQ(env.accounts().token(), "ms-refresh-2");
  // The accounts hold one token whose meaning depends on the kind of account. For a Microsoft
  // account it is the refresh token, which must not be offered as a token for the backend.
  EXPECT_FALSE(env.backend_token());
  ASSERT_TRUE(env.accounts().game_token());
  // The game token from the chain is kept, so the first launch after signing in can use it without
  // a renewal.
  EXPECT_EQ(env.accounts().game_token()->token, "game-token");
  EXPECT_TRUE(env.has_file("session.json"));
  EXPECT_TRUE(env.has_file("account.json"));
  // The file exists, but the refresh token must not be found in it as plain text.
  EXPECT_EQ(env.read_data_file("account.json")->find("ms-refresh-2"), std::string::npos);
  EXPECT_FALSE(env.state().flow.pending());
}

}  // namespace
}  // namespace launcher::msa

// Fakes of the Microsoft identity platform, Xbox Live and the game services
// on one local server, and a core whose addresses point at them with the
// sign-in's waits scaled down (one platform second is 10 ms).
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "auth/accounts_env.h"
#include "http/shared_client.h"
#include "msa/msa_state.h"
#include "server/catalog_client_id.h"
#include "server/server_state.h"
#include "support/fake_http_server.h"

namespace launcher::msa::test {

using launcher::test::FakeHttpServer;
using launcher::test::RecordedRequest;
using launcher::test::Reply;
using nlohmann::json;

inline const std::string kDevicePath = "/consumers/oauth2/v2.0/devicecode";
inline const std::string kTokenPath = "/consumers/oauth2/v2.0/token";
inline const std::string kProfileId = "069a79f444e94726a5befca90e38aaf5";

// The user hash sits at DisplayClaims.xui[0].uhs. The explicit json::array keeps xui a list
// holding one object.
inline json xbox_token(const std::string& token, const std::string& uhs) {
  return {{"Token", token}, {"DisplayClaims", {{"xui", json::array({{{"uhs", uhs}}})}}}};
}

// The refresh token differs from the default ms-refresh-2, so a test can tell which reply was
// used.
inline json tokens_with_refresh() { return {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh-3"}}; }

// The constructor sets up a sign-in that succeeds at every step. A test then calls route again for
// the one request it wants answered differently, as the Xbox chain tests do.
struct MicrosoftServices {
  MicrosoftServices() {
    fake.route("POST", kDevicePath,
               Reply::json(200, {{"device_code", "dev-1"}, {"user_code", "ABCD-EFGH"},
                                 {"verification_uri", "https://microsoft.com/link"}, {"expires_in", 900}, {"interval", 1}}));
    token_replies({Reply::json(200, {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh-2"}})});
    fake.route("POST", "/user/authenticate", Reply::json(200, xbox_token("user-token", "hash-1")));
    // This reply has its own hash, hash-2 against the user step's hash-1, so the login body shows
    // which of the two was sent on.
    fake.route("POST", "/xsts/authorize", Reply::json(200, xbox_token("xsts-token", "hash-2")));
    fake.route("POST", "/authentication/login_with_xbox",
               Reply::json(200, {{"access_token", "game-token"}, {"expires_in", 86400}}));
    fake.route("GET", "/minecraft/profile",
               Reply::json(200, {{"id", kProfileId}, {"name", "Notch"}, {"skins", json::array()}}));
  }

  ~MicrosoftServices() { fake.stop(); }  // the token handler reads token_times_

  // The n-th token request gets the n-th reply, the last one repeating; the
  // time of each request is kept.
  void token_replies(std::vector<Reply> replies) {
    fake.route("POST", kTokenPath, [this, replies = std::move(replies)](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      token_times_.push_back(std::chrono::steady_clock::now());
      // The time is stored first, so the count is at least 1: with two replies the third request
      // gives min(3, 2) - 1 = 1, the last one. The list must hold at least one reply. Earlier
      // requests still count after the replies are replaced, because token_times_ is not cleared.
      return replies[std::min(token_times_.size(), replies.size()) - 1];
    });
  }
  std::vector<std::chrono::steady_clock::time_point> token_times() const {
    // The caller gets a copy made under the lock, so later requests cannot change it while it is
    // read.
    std::lock_guard lock(mutex_);
    return token_times_;
  }

  FakeHttpServer fake;

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> token_times_;
};

class MsaEnv : public auth::test::AccountsEnv {
 public:
  explicit MsaEnv(const FakeHttpServer& services, std::string backend = server::test::kDeadBase)
      : AccountsEnv(std::move(backend)) {
    auto& addresses = app.state<Endpoints>();
    // One server plays all four services, so requests are told apart by method and path alone.
    addresses.microsoftLogin = addresses.xboxUserAuth = addresses.xboxXsts = addresses.minecraftServices =
        services.url();
    app.manage(std::make_shared<http::SharedClient>(
        std::make_shared<http::Client>(rt, server::test::fast_client_options())));
    auto state = std::make_shared<MsaState>();
    // At this scale the device reply's interval of 1 stands for 10 ms and its lifetime of 900 for
    // 9 s.
    state->timings = {.second = std::chrono::milliseconds{10}, .cancel_poll = std::chrono::milliseconds{2}};
    app.manage(state);
    // A stored catalog id would win over the variable, so it is cleared for client-1 to be the one
    // used.
    server::set_catalog_client_id(std::nullopt);
    ::setenv("LAUNCHER_MS_CLIENT_ID", "client-1", 1);
  }
  ~MsaEnv() {
    ::unsetenv("LAUNCHER_MS_CLIENT_ID");
    // Both id sources outlive this object, so they are emptied for the next test in the process.
    server::set_catalog_client_id(std::nullopt);
  }

  MsaState& state() const { return app.state<MsaState>(); }
  std::shared_ptr<http::Client> client() const { return app.state<http::SharedClient>().client; }
  std::vector<std::string> progress() const {
    std::vector<std::string> steps;
    // Payloads keep the order of the recorded events, and one that is not a string makes get
    // throw.
    for (const auto& e : events->named("msa:progress")) steps.push_back(e.payload.get<std::string>());
    return steps;
  }
};

}  // namespace launcher::msa::test

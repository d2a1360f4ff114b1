#include "auth/accounts_startup.h"

#include "auth/accounts.h"
#include "auth/sign_in.h"
#include "server/server_state.h"

namespace launcher::auth {

void register_accounts(const App& app, std::shared_ptr<platform::SecretStore> secrets) {
  app.manage(std::make_shared<Accounts>(std::move(secrets)));
}

void link_backend(const App& app) {
  auto& server = app.state<server::Server>();
  auto hooks = server.hooks();
  hooks.end_account = [](const App& app, std::uint64_t generation, const std::string& message) {
    (void)end_account(app, generation, message);
  };
  hooks.session_token = [](const App& app) { return session_token(app.state<Accounts>()); };
  server.set_hooks(std::move(hooks));
}

}  // namespace launcher::auth

// The backend link's test environment with the packs state and fake file
// dialogs registered, and a fake backend that answers the catalog request so
// that pack requests reach it.
#pragma once

#include <memory>

#include "packs/packs_state.h"
#include "server/backend_env.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_http_server.h"

namespace launcher::packs::test {

// Puts packs in packs.json as a save does, replacing what it held.
inline Result<void> store_own_packs(const App& app, std::vector<Pack> packs) {
  return change_own_packs(app, [&](std::vector<Pack>& own) -> Result<bool> {
    own = std::move(packs);
    return true;
  });
}

struct PacksEnv {
  PacksEnv() {
    fake.route("GET", "/api/launcher", server::test::catalog_reply({}));
    register_packs(env.app);
    env.app.manage<desktop::FileDialogs>(dialogs);
  }

  const App& app() const { return env.app; }

  template <class T>
  T run(runtime::Task<T> task) {
    return env.run(std::move(task));
  }

  std::size_t packs_changed() const { return env.events->named(std::string(kPacksChanged)).size(); }

  // Requests other than the catalog's.
  std::vector<launcher::test::RecordedRequest> pack_requests() const {
    std::vector<launcher::test::RecordedRequest> out;
    for (auto& r : fake.requests())
      if (r.path() != "/api/launcher") out.push_back(r);
    return out;
  }

  launcher::test::FakeHttpServer fake;
  server::test::BackendEnv env{fake.url()};
  std::shared_ptr<launcher::test::FakeFileDialogs> dialogs = std::make_shared<launcher::test::FakeFileDialogs>();
};

}  // namespace launcher::packs::test

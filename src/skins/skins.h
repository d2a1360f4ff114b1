// launcher::skins::Skins: the texture images fetched this run and the game's
// default skins once found. One lock for each, never held across a request
// or a blocking job.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/guarded.h"

namespace launcher::skins {

// Calls into the companion-mod channel, given when the state is made.
struct SkinHooks {
  // Sends one message to the mod in the running game; not being delivered is normal.
  std::function<void(const App&, const nlohmann::json& message)> ipc_send;
};

// The texture cache's bound, hashes and data URLs together: a few thousand
// real skins (a few KiB each), or some dozen of the largest a backend may
// send; the oldest entries make room.
inline constexpr std::size_t kTextureCacheBytes = std::size_t{8} << 20;

class Skins {
 public:
  explicit Skins(SkinHooks hooks = {}) : hooks_(std::move(hooks)) {}

  // The PNG data URL of a texture hash fetched earlier this run, unless the
  // cache has let it go since.
  std::optional<std::string> texture(const std::string& hash) const;
  void keep_texture(const std::string& hash, std::string data_url);

  std::optional<nlohmann::json> defaults() const { return defaults_.get(); }
  void set_defaults(nlohmann::json defaults) { defaults_.set(std::move(defaults)); }

  const SkinHooks& hooks() const { return hooks_; }

 private:
  struct Textures {
    std::map<std::string, std::string> by_hash;  // hash -> data URL
    std::deque<std::string> order;               // the hashes, oldest first
    std::size_t bytes = 0;                       // of by_hash, keys and values
  };
  Guarded<Textures> textures_;
  Guarded<std::optional<nlohmann::json>> defaults_;
  const SkinHooks hooks_;
};

}  // namespace launcher::skins

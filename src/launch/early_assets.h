// A warm launch's asset objects, looked over while the version is resolved.
// The game's version document as last cached names its asset index; when
// that index is cached as well, its objects are looked at on disk meanwhile.
// On a real network that hides most of a warm launch's planning behind the
// version manifest's download. Only what the cache holds is read: nothing is
// fetched for a guess. The resolved version decides: the result is taken
// only when the index it names is the one looked over.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/download/missing_downloads.h"
#include "minecraft/meta/version_json.h"
#include "runtime/runtime.h"

namespace launcher::launch {

class EarlyAssets {
 public:
  // Starts the look on the executor. A game version that is not a plain
  // name looks at nothing.
  EarlyAssets(boost::asio::any_io_executor executor, std::filesystem::path game_folder, std::string game_version);
  // A look still running ends with its owner: a launch that fails or is
  // cancelled leaves none behind.
  ~EarlyAssets();
  EarlyAssets(const EarlyAssets&) = delete;
  EarlyAssets& operator=(const EarlyAssets&) = delete;

  // Once the look is over: the objects it found missing, when the index it
  // looked over is `ref`. Nothing when it was another one, when nothing was
  // cached, or on any fault: the plan then reads the index itself.
  runtime::Task<std::optional<std::vector<download::WantedFile>>> take(minecraft::meta::AssetIndexRef ref);

  struct State;

 private:
  std::shared_ptr<State> state_;
  runtime::AbortHandle look_;
};

}  // namespace launcher::launch

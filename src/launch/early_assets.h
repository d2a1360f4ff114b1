// A warm launch's asset index, read while the version is resolved. The
// game's version document as last cached names its asset index; when that
// index is cached as well, it is read and its objects' files planned
// meanwhile. On a real network that hides the costliest part of a warm
// launch's planning behind the version manifest's download. Only what the
// cache holds is read: nothing is fetched for a guess. The resolved version
// decides: the index is taken only when it names the one read. Which of the
// objects' files are already on disk is not judged here: the launch looks at
// the disk when it plans its downloads, so a file removed or added meanwhile
// is seen.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/version_json.h"
#include "runtime/runtime.h"

namespace launcher::launch {

class EarlyAssets {
 public:
  // Starts the read on the executor. A game version that is not a plain
  // name reads nothing.
  EarlyAssets(boost::asio::any_io_executor executor, std::filesystem::path game_folder, std::string game_version);
  // Ends the read at its next step; see stop().
  ~EarlyAssets();
  EarlyAssets(const EarlyAssets&) = delete;
  EarlyAssets& operator=(const EarlyAssets&) = delete;

  // Once the read is over: the index, when it is the one `ref` names.
  // Nothing when it was another one, when nothing was cached, or on any
  // fault: the plan then reads the index itself. Not waited for when the
  // cached document is already known to name another index.
  runtime::Task<std::optional<minecraft::meta::PlannedAssets>> take(minecraft::meta::AssetIndexRef ref);

  // Ends the read and waits until it has let go of what it read: a launch
  // that ends gives its memory back only after that.
  runtime::Task<void> stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
  runtime::AbortHandle read_;
};

}  // namespace launcher::launch

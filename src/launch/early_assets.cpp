#include "launch/early_assets.h"

#include <mutex>

#include "core/safe_path.h"
#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/metadata_cache.h"
#include "minecraft/meta/resolve_version.h"
#include "platform/whole_file.h"
#include "runtime/sync.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace launcher::launch {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;

namespace {

struct Found {
  meta::AssetIndexRef ref;
  std::vector<download::WantedFile> missing;
};

}  // namespace

struct EarlyAssets::State {
  std::mutex mutex;
  std::optional<meta::AssetIndexRef> guessed;  // once the cached document is read
  // One item when the look is over; closed unanswered when it was aborted.
  runtime::Queue<std::optional<Found>> found;
};

namespace {

// The asset index the version's cached document names, read as it is: it
// only picks which cached index to look over, and the resolved version
// checks the pick.
std::optional<meta::AssetIndexRef> cached_index_ref(const fs::path& game_folder, const std::string& game_version) {
  if (!is_plain_name(game_version)) return std::nullopt;
  auto bytes = platform::read_file_bytes(meta::version_json_path(game_folder, game_version));
  if (!bytes) return std::nullopt;
  auto version = meta::parse_version_json("", *bytes);
  if (!version) return std::nullopt;
  return version->assetIndex;
}

runtime::Task<std::optional<Found>> look(EarlyAssets::State& state, fs::path game_folder, std::string game_version) {
  auto guess = [game_folder, game_version] { return cached_index_ref(game_folder, game_version); };
  auto ref = co_await runtime::run_blocking(std::move(guess));
  if (!ref) co_return std::nullopt;
  {
    std::lock_guard lock(state.mutex);
    state.guessed = ref;
  }
  auto reading = meta::cached_asset_index(*ref, game_folder);
  auto planned = co_await std::move(reading);
  if (!planned) co_return std::nullopt;
  auto looking = meta::missing_asset_objects(std::move(*planned));
  auto missing = co_await std::move(looking);
  co_return Found{std::move(*ref), std::move(missing)};
}

}  // namespace

EarlyAssets::EarlyAssets(boost::asio::any_io_executor executor, fs::path game_folder, std::string game_version)
    : state_(std::make_shared<State>()) {
  auto run = [state = state_, game_folder = std::move(game_folder),
              game_version = std::move(game_version)]() -> runtime::Task<void> {
    // Ended by any means, the look closes its answer, so that no one waits
    // for it in vain.
    struct CloseAtEnd {
      std::shared_ptr<State> state;
      ~CloseAtEnd() { state->found.close(); }
    } close_at_end{state};
    auto looking = look(*state, game_folder, game_version);
    auto found = co_await std::move(looking);
    state->found.send(std::move(found));
  };
  look_ = runtime::spawn(std::move(executor), std::move(run));
}

EarlyAssets::~EarlyAssets() { look_.abort(); }

runtime::Task<std::optional<std::vector<download::WantedFile>>> EarlyAssets::take(meta::AssetIndexRef ref) {
  {
    // A guess already known to be wrong is not waited for.
    std::lock_guard lock(state_->mutex);
    if (state_->guessed && *state_->guessed != ref) co_return std::nullopt;
  }
  auto receiving = state_->found.receive();
  auto found = co_await std::move(receiving);
  if (!found || !*found || (*found)->ref != ref) co_return std::nullopt;
  co_return std::move((*found)->missing);
}

}  // namespace launcher::launch

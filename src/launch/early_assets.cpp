#include "launch/early_assets.h"

#include "core/guarded.h"
#include "core/safe_path.h"
#include "minecraft/meta/metadata_cache.h"
#include "minecraft/meta/resolve_version.h"
#include "platform/whole_file.h"
#include "runtime/sync.h"

namespace launcher::launch {

namespace fs = std::filesystem;
namespace meta = minecraft::meta;

namespace {

// Far above any game's version document (they run to some 100 KiB): a
// bigger file is no guess worth reading unchecked.
constexpr std::uint64_t kGuessDocumentLimit = 4u << 20;

struct Found {
  meta::AssetIndexRef ref;
  meta::PlannedAssets planned;
};

}  // namespace

struct EarlyAssets::State {
  Guarded<std::optional<meta::AssetIndexRef>> guessed;  // once the cached document is read
  // One item when the read is over; closed once it has ended, however.
  runtime::Queue<std::optional<Found>> found;
};

namespace {

// The asset index the version's cached document names, read as it is: it
// only picks which cached index to read, and the resolved version checks
// the pick.
std::optional<meta::AssetIndexRef> cached_index_ref(const fs::path& game_folder, const std::string& game_version) {
  if (!is_plain_name(game_version)) return std::nullopt;
  auto bytes = platform::read_file_bytes(meta::version_json_path(game_folder, game_version), kGuessDocumentLimit);
  if (!bytes) return std::nullopt;
  auto version = meta::parse_version_json("", *bytes);
  if (!version) return std::nullopt;
  return version->assetIndex;
}

runtime::Task<std::optional<Found>> read_guessed_index(EarlyAssets::State& state, fs::path game_folder,
                                                       std::string game_version) {
  auto guess = [game_folder, game_version] { return cached_index_ref(game_folder, game_version); };
  auto ref = co_await runtime::run_blocking(std::move(guess));
  if (!ref) co_return std::nullopt;
  state.guessed.set(ref);
  auto reading = meta::cached_asset_index(*ref, game_folder);
  auto planned = co_await std::move(reading);
  if (!planned) co_return std::nullopt;
  co_return Found{std::move(*ref), std::move(*planned)};
}

}  // namespace

EarlyAssets::EarlyAssets(boost::asio::any_io_executor executor, fs::path game_folder, std::string game_version)
    : state_(std::make_shared<State>()) {
  auto run = [state = state_, game_folder = std::move(game_folder),
              game_version = std::move(game_version)]() -> runtime::Task<void> {
    // Ended by any means, the read closes its answer, so that no one waits
    // for it in vain.
    struct CloseAtEnd {
      std::shared_ptr<State> state;
      ~CloseAtEnd() { state->found.close(); }
    } close_at_end{state};
    auto reading = read_guessed_index(*state, game_folder, game_version);
    auto found = co_await std::move(reading);
    state->found.send(std::move(found));
  };
  read_ = runtime::spawn(std::move(executor), std::move(run));
}

EarlyAssets::~EarlyAssets() { read_.abort(); }

runtime::Task<std::optional<meta::PlannedAssets>> EarlyAssets::take(meta::AssetIndexRef ref) {
  const auto guessed = state_->guessed.get();
  if (guessed && *guessed != ref) co_return std::nullopt;
  auto receiving = state_->found.receive();
  auto found = co_await std::move(receiving);
  if (!found || !*found || (*found)->ref != ref) co_return std::nullopt;
  co_return std::move((*found)->planned);
}

runtime::Task<void> EarlyAssets::stop() {
  read_.abort();
  // The queue closes once the read's frame is gone; an answer left in it
  // goes with this loop.
  for (;;) {
    auto receiving = state_->found.receive();
    auto found = co_await std::move(receiving);
    if (!found) co_return;
  }
}

}  // namespace launcher::launch

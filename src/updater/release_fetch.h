// The two requests of an update: asking the backend for a newer release and
// downloading its bundle piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "runtime/runtime.h"
#include "updater/release_manifest.h"
#include "updater/updates.h"

namespace launcher::http {
class Client;
}

namespace launcher::updater {

// The release the backend offers when it is newer than the running version;
// none for a 204 answer or an equal or lower version.
runtime::Task<Result<std::optional<ReleaseManifest>>> ask_for_release(http::Client& client,
                                                                      std::string endpoint,
                                                                      const UpdaterConfig& config);

// Called before each piece is kept, with the piece's length and the size the
// answer announced.
using PieceObserver = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// The whole bundle; fails on a status outside 2xx and beyond max_size bytes.
runtime::Task<Result<std::string>> download_bundle(http::Client& client, std::string url,
                                                   std::uint64_t max_size, PieceObserver on_piece);

}  // namespace launcher::updater

// A download engine of a test's own: four threads, a client, the run's
// progress and cancel flag, and timings scaled down to milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "http/client.h"
#include "minecraft/download/download_engine.h"
#include "runtime/runtime.h"
#include "support/block_on.h"

namespace launcher::test {

// Pauses of 20, 40 and 60 ms between tries, and a cancel noticed within 10 ms.
inline download::DownloadOptions fast_download_options() {
  using namespace std::chrono_literals;
  return download::DownloadOptions{.retry_pause = 20ms, .cancel_poll = 10ms, .gather_size = 512 * 1024};
}

struct DownloadEngineEnv {
  runtime::Runtime rt{4};
  http::Client client{rt, http::shared_client_options()};
  std::shared_ptr<download::DownloadProgress> progress = std::make_shared<download::DownloadProgress>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  Result<void> all(std::vector<download::DownloadItem> items, std::size_t limit = download::kLaunchDownloadLimit,
                   download::DownloadOptions options = fast_download_options()) {
    return block_on(rt, download::download_all(std::move(items), client, progress, cancel, limit, options));
  }
};

}  // namespace launcher::test

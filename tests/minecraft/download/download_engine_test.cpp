#include "minecraft/download/download_engine.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string body_of(std::size_t size, char seed = 'a') {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i % 23);
  return body;
}

// Scaled-down timing: pauses of 20, 40 and 60 ms, and a cancel noticed within 10 ms.
DownloadOptions fast_options() {
  return DownloadOptions{.retry_pause = 20ms, .cancel_poll = 10ms, .write_size = 512 * 1024};
}

struct Engine {
  runtime::Runtime rt{4};
  http::Client client{rt, http::shared_client_options()};
  std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  Result<void> all(std::vector<DownloadItem> items, std::size_t limit = kLaunchDownloadLimit,
                   DownloadOptions options = fast_options()) {
    return test::block_on(rt, download_all(std::move(items), client, progress, cancel, limit, options));
  }
};

}  // namespace
}  // namespace launcher::download

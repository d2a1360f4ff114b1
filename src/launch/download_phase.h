// The launch's download phase: every planned file fetched in parallel while
// the pages are told the progress at a steady pace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "launch/launch_events.h"
#include "minecraft/download/download_engine.h"
#include "runtime/runtime.h"

namespace launcher::launch {

// Turns the download counters into progress events: the overall percent
// from 10 to 96, the sizes in MiB and a smoothed speed. All arithmetic is in
// 32-bit floating point.
class DownloadProgressMeter {
 public:
  DownloadProgressMeter(std::string profile_id, const std::vector<download::DownloadItem>& items,
                        runtime::Clock::time_point start);
  LaunchProgress sample(runtime::Clock::time_point now, std::uint64_t bytes, std::uint64_t files);

 private:
  std::string profile_id_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t file_count_ = 0;
  runtime::Clock::time_point last_time_;
  std::uint64_t last_bytes_ = 0;
  float speed_ = 0;
};

// Fetches every item (at most 32 at a time), sending a progress event at
// once and then every `interval` until the last file is in; none after.
// The first failure stops the rest and is the answer ("cancelled" when the
// player cancelled). Part files are the engine's: a cancelled transfer
// removes its own, a stopped one leaves it, and nothing here touches a part
// file that another launcher sharing the game folder may be writing.
runtime::Task<Result<void>> run_download_phase(App app, std::string profile_id,
                                               std::vector<download::DownloadItem> items,
                                               std::shared_ptr<http::Client> client, download::CancelFlag cancel,
                                               runtime::Duration interval);

}  // namespace launcher::launch

#include "launch/download_phase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/guarded.h"

namespace launcher::launch {

namespace {

constexpr float kMib = 1048576.0f;

// The ticker and the phase's end take turns under one lock, so no event of
// the phase can arrive after the pipeline has moved on to its next step.
struct Ticker {
  bool done = false;
  DownloadProgressMeter meter;
};

}  // namespace

DownloadProgressMeter::DownloadProgressMeter(std::string profile_id, const std::vector<download::DownloadItem>& items,
                                             runtime::Clock::time_point start)
    : profile_id_(std::move(profile_id)), file_count_(items.size()), last_time_(start) {
  // Sizes come from outside: the sum stops at the largest figure rather
  // than wrapping round to a small one.
  for (const auto& item : items) {
    const std::uint64_t size = item.size.value_or(0);
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    total_bytes_ = size > most - total_bytes_ ? most : total_bytes_ + size;
  }
}

LaunchProgress DownloadProgressMeter::sample(runtime::Clock::time_point now, std::uint64_t bytes,
                                             std::uint64_t files) {
  const float dt = std::chrono::duration<float>(now - last_time_).count();
  if (dt > 0.05f) {
    const std::uint64_t gained = bytes > last_bytes_ ? bytes - last_bytes_ : 0;
    const float rate = static_cast<float>(gained) / dt / kMib;
    speed_ = speed_ == 0.0f ? rate : 0.8f * speed_ + 0.2f * rate;
    last_time_ = now;
    last_bytes_ = bytes;
  }
  const float ratio = total_bytes_ > 0
                          ? static_cast<float>(bytes) / static_cast<float>(total_bytes_)
                          : static_cast<float>(files) / static_cast<float>(std::max<std::uint64_t>(file_count_, 1));
  LaunchProgress out;
  out.profileId = profile_id_;
  out.stage = "download";
  out.percent = float_value(10.0f + 86.0f * std::min(ratio, 1.0f));
  out.downloadedMb = float_value(static_cast<float>(bytes) / kMib);
  out.totalMb = float_value(total_bytes_ > 0 ? static_cast<float>(total_bytes_) / kMib : 0.0f);
  out.speedMbps = float_value(speed_);
  out.detail = fmt::format("{} of {} files", files, file_count_);
  return out;
}

runtime::Task<Result<void>> run_download_phase(App app, std::string profile_id,
                                               std::vector<download::DownloadItem> items,
                                               std::shared_ptr<http::Client> client, download::CancelFlag cancel,
                                               runtime::Duration interval) {
  auto progress = std::make_shared<download::DownloadProgress>();
  auto ticker = std::make_shared<Guarded<Ticker>>(
      Ticker{false, DownloadProgressMeter(profile_id, items, runtime::Clock::now())});

  auto tick = [app, ticker, progress] {
    return ticker->with([&](Ticker& held) {
      if (held.done) return false;
      emit_launch_progress(app, held.meter.sample(runtime::Clock::now(), progress->bytes.load(),
                                                  progress->files.load()));
      return true;
    });
  };
  tick();
  auto executor = co_await boost::asio::this_coro::executor;
  auto ticks = [tick, interval]() -> runtime::Task<void> {
    for (;;) {
      co_await runtime::sleep_for(interval);
      if (!tick()) co_return;
    }
  };
  auto ticking = runtime::spawn(executor, std::move(ticks));

  auto fetch = download::download_all(std::move(items), *client, progress, cancel, download::kLaunchDownloadLimit);
  auto fetched = co_await std::move(fetch);
  ticker->with([](Ticker& held) { held.done = true; });
  ticking.abort();
  co_return fetched;
}

}  // namespace launcher::launch

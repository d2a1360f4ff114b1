/*
 * Feeds a DownloadProgressMeter made-up times, byte counts and file counts and checks the progress
 * it reports, without any download. The meter remembers its last accepted sample, so the order and
 * spacing of the calls matter.
 */
#include "launch/download_phase.h"

#include <gtest/gtest.h>

namespace launcher::launch {
namespace {

using namespace std::chrono_literals;

download::DownloadItem item(std::optional<std::uint64_t> size) {
  return download::new_download_item("https://h/f", "/", "/f", std::nullopt, size);
}

TEST(DownloadProgress, PercentFollowsBytesAndSpeedIsSmoothed) {
  const auto start = runtime::Clock::now();
  DownloadProgressMeter meter("p", {item(1048576), item(1048576)}, start);
  auto first = meter.sample(start, 0, 0);
  EXPECT_EQ(first.percent, 10);
  EXPECT_EQ(first.detail, "0 of 2 files");
  EXPECT_EQ(first.totalMb, 2);
  EXPECT_EQ(first.speedMbps, 0);

  // The download covers the range from 10 to 96 percent: half the bytes give 10 + 86 * 0.5 = 53.
  auto half = meter.sample(start + 1s, 1048576, 1);
  EXPECT_EQ(half.percent, 53);
  EXPECT_EQ(half.downloadedMb, 1);
  EXPECT_EQ(half.speedMbps, 1) << "the first rate is taken as it is";
  EXPECT_EQ(half.stage, "download");

  auto soon = meter.sample(start + 1s + 10ms, 2 * 1048576, 1);
  EXPECT_EQ(soon.speedMbps, 1) << "no sample within 50 ms of the last";
  // Had the sample at 1.01 s counted, its bytes would be used up and this rate would be 0.
  auto done = meter.sample(start + 1500ms, 2 * 1048576, 2);
  EXPECT_EQ(done.percent, 96);
  EXPECT_NEAR(done.speedMbps, 0.8 * 1 + 0.2 * 2, 1e-5) << "2 MiB/s over the 0.5 s since the last sample";
}

TEST(DownloadProgress, WithoutSizesPercentFollowsTheFileCount) {
  const auto start = runtime::Clock::now();
  DownloadProgressMeter meter("p", {item(std::nullopt), item(std::nullopt), item(std::nullopt), item(std::nullopt)},
                              start);
  // One file of four gives 10 + 86 * 0.25 = 31.5.
  auto quarter = meter.sample(start + 1s, 5000, 1);
  EXPECT_EQ(quarter.percent, 31.5);
  EXPECT_EQ(quarter.totalMb, 0);
  EXPECT_EQ(quarter.detail, "1 of 4 files");
}

TEST(DownloadProgress, FloatsReachThePagesAsTheirShortestText) {
  // Widening 0.1f directly gives about 0.100000001, which is not equal to 0.1.
  EXPECT_EQ(float_value(0.1f), 0.1);
  EXPECT_EQ(float_value(96.0f), 96.0);
}

}  // namespace
}  // namespace launcher::launch

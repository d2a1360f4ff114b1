// installed.json's entry for a launch while another instance holds the
// record's lock: the caller goes on at once, and the entry follows the lock
// within the bound or is given up with a line on stderr.
#include "launch/launch_record.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "folders/data_folder.h"
#include "launch/installed_profiles.h"
#include "support/block_on.h"
#include "support/held_lock.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

using namespace std::chrono_literals;
using test::eventually;

TEST(LaunchRecord, AHeldLockHoldsBackOnlyTheEntry) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> released_after;  // none: held past the bound
  };
  const Case cases[] = {
      {"free", 0ms},
      {"released within the bound", 150ms},
      {"held past the bound", std::nullopt},
  };
  const LaunchTimings timings{.record_lock_retry = 10ms, .record_lock_wait = 300ms};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    runtime::Runtime rt{1};
    App app{rt, std::make_shared<RecordingEventSink>()};
    const auto installed = *folders::data_file_path("installed.json");
    std::optional<test::HeldLock> other_instance;
    if (c.released_after != 0ms) other_instance.emplace(installed.string() + ".lock");

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    test::block_on(rt, record_launch_unblocked(app, "survival", "Vanilla 1.20.1", timings));
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.released_after == 0ms) {
      // With the lock free the caller writes the entry itself, and that
      // write (two fsyncs) is what it waits for: it has no lock to wait on.
      EXPECT_TRUE(read_installed(app).contains("survival")) << "written at once";
    } else {
      // The lock is let go only after the caller returns, so a caller that
      // waited for it would come back no sooner than it gave up.
      EXPECT_LT(took, 200ms) << "the caller never waits for the lock";
    }

    if (c.released_after) {
      std::this_thread::sleep_for(*c.released_after);
      other_instance.reset();
      EXPECT_TRUE(eventually([&] { return read_installed(app).contains("survival"); }, 1s));
      std::this_thread::sleep_for(timings.record_lock_wait);  // no line comes late
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(read_installed(app).at("survival").version, "Vanilla 1.20.1");
    } else {
      std::this_thread::sleep_for(timings.record_lock_wait + 200ms);
      other_instance.reset();
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "launch: couldn't record install of survival: installed.json stayed locked by another instance "
                "for 0.3 s\n");
      EXPECT_FALSE(read_installed(app).contains("survival")) << "given up, not written late";
    }
  }
}

}  // namespace
}  // namespace launcher::launch

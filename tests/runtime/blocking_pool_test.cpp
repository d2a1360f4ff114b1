#include "runtime/blocking_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Clock = BlockingPool::Clock;

// A job that blocks until the test lets it go.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::move_only_function<void()> job(std::atomic<int>& started) {
    return [&started, opened = opened] {
      ++started;
      opened.wait();
    };
  }
};

// A burst of short jobs is taken by the core threads: no thread is woken or
// started for each of them.
TEST(BlockingPool, ShortJobsInABurstStayOnTheCoreThreads) {
  BlockingPool pool({.core_threads = 2, .max_threads = 8, .stall = 2s});
  std::atomic<int> done{0};
  for (int i = 0; i < 2000; ++i) pool.post([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done.load() == 2000; }));
  EXPECT_LE(pool.threads(), 2u);
}

// Jobs posted side by side each get a thread at once, an idle one or a new
// one, where posted one by one they would wait for the stall; never more
// threads than the maximum. The extra ones end as soon as nothing waits,
// not after the idle time: left idle, every later job would wake one.
TEST(BlockingPool, JobsPostedSideBySideEachGetAThreadAtOnce) {
  BlockingPool pool({.core_threads = 1, .max_threads = 3, .stall = 10s, .idle_exit = 10s});
  // The core thread, started and idle.
  std::promise<void> warmed;
  pool.post([&] { warmed.set_value(); });
  ASSERT_EQ(warmed.get_future().wait_for(5s), std::future_status::ready);

  Gate gate;
  std::atomic<int> started{0};
  std::vector<std::move_only_function<void()>> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(gate.job(started));
  pool.post_side_by_side(std::move(jobs));
  // Three run at once, long before the stall; the fourth waits its turn.
  ASSERT_TRUE(eventually([&] { return started.load() == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(pool.threads(), 3u);

  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return started.load() == 4; }));
  EXPECT_TRUE(eventually([&] { return pool.threads() == 1u; }, 2s));
}

// Jobs that block for long must not hold the line: once the oldest waiting
// job has waited the stall, another thread takes it, up to the maximum; the
// extra threads end again once idle.
TEST(BlockingPool, AJobBehindBlockedThreadsGetsANewThreadAfterTheStall) {
  BlockingPool pool({.core_threads = 1, .max_threads = 3, .stall = 30ms, .idle_exit = 50ms});
  Gate gate;
  std::atomic<int> started{0};
  pool.post(gate.job(started));
  pool.post(gate.job(started));
  // On a busy machine the second may pass its stall before anyone looks.
  ASSERT_TRUE(eventually([&] { return started.load() >= 1; }));

  const auto posted = Clock::now();
  std::promise<Clock::time_point> ran;
  pool.post([&, opened = gate.opened] {
    ran.set_value(Clock::now());
    opened.wait();
  });
  auto ran_at = ran.get_future();
  ASSERT_EQ(ran_at.wait_for(5s), std::future_status::ready);
  EXPECT_GE(ran_at.get() - posted, 30ms);  // not before the stall
  EXPECT_EQ(started.load(), 2);  // the second blocked job got a thread of its own too
  EXPECT_EQ(pool.threads(), 3u);

  // At the maximum, with every thread blocked, a job waits until one is free.
  std::atomic<bool> late{false};
  pool.post([&] { late = true; });
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(late.load());
  EXPECT_EQ(pool.threads(), 3u);

  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return late.load(); }));
  EXPECT_TRUE(eventually([&] { return pool.threads() == 1u; }));
}

// The end lets the running job finish and drops, unrun, what still waits.
TEST(BlockingPool, EndingWaitsForTheRunningJobAndDropsTheWaitingOnes) {
  std::atomic<bool> finished{false}, dropped_ran{false};
  auto dropped_capture = std::make_shared<int>(0);
  std::weak_ptr<int> dropped_alive = dropped_capture;
  {
    BlockingPool pool({.core_threads = 1, .max_threads = 1});
    std::atomic<int> started{0};
    pool.post([&] {
      ++started;
      std::this_thread::sleep_for(100ms);
      finished = true;
    });
    pool.post([&, keep = std::move(dropped_capture)] { dropped_ran = true; });
    ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
  }
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(dropped_ran.load());
  EXPECT_TRUE(dropped_alive.expired());
}

// The bytes this process has mapped: a limit just above them leaves no room
// for a new thread's stack.
rlim_t mapped_bytes() {
  unsigned long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// A thread the system refuses (no memory or tasks left) is not counted, and
// the job it was for runs once a thread can start again. Run in a fresh
// process: the limit is the whole process's, and a stack cached from an
// earlier test's thread would need no new mapping.
TEST(BlockingPoolDeathTest, AThreadTheSystemRefusesIsNotCountedAndItsJobStillRuns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own mappings need the room the limit takes away";
#endif
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BlockingPool pool({.core_threads = 1, .max_threads = 2, .stall = 20ms});
        rlimit old{};
        ::getrlimit(RLIMIT_AS, &old);
        rlimit tight = old;
        tight.rlim_cur = mapped_bytes() + (2 << 20);
        ::setrlimit(RLIMIT_AS, &tight);
        std::atomic<bool> ran{false};
        pool.post([&] { ran = true; });
        const unsigned at_once = pool.threads();
        std::this_thread::sleep_for(200ms);  // the watcher tries and fails too
        const unsigned later = pool.threads();
        ::setrlimit(RLIMIT_AS, &old);
        const bool done = test::eventually([&] { return ran.load(); });
        std::fprintf(stderr, "threads %u %u, ran %d\n", at_once, later, done ? 1 : 0);
        std::_Exit(at_once == 0 && later == 0 && done ? 0 : 1);
      },
      testing::ExitedWithCode(0), "threads 0 0, ran 1");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace launcher::runtime

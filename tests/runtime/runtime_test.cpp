#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>
#include <memory>
#include <thread>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/resume.h"
#include "runtime/run_blocking_all.h"
#include "runtime/sync.h"
#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::block_on;
using test::eventually;

TEST(Spawn, AbortStopsATaskThatIsWaiting) {
  Runtime rt(2);
  std::atomic<bool> waiting{false}, went_on{false};
  auto start = Clock::now();
  auto handle = spawn(rt.executor(), [&]() -> Task<void> {
    waiting = true;
    co_await sleep_for(30s);
    went_on = true;
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  EXPECT_FALSE(handle.is_finished());
  handle.abort();
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  EXPECT_FALSE(went_on);
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(Spawn, AbortWhileTheTaskRunsStopsItAtItsNextWait) {
  Runtime rt(2);
  std::atomic<bool> running{false}, release{false}, before_wait{false}, after_wait{false};
  auto handle = spawn(rt.executor(), [&]() -> Task<void> {
    running = true;
    while (!release) std::this_thread::yield();  // busy: the abort arrives mid-step
    before_wait = true;
    co_await sleep_for(1ms);  // would finish at once if the abort were lost
    after_wait = true;
  });
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  handle.abort();
  release = true;
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  EXPECT_TRUE(before_wait);
  EXPECT_FALSE(after_wait);
}

TEST(Spawn, HandleReportsATaskThatReturnedOrThrewAsFinished) {
  Runtime rt(2);
  auto returns = spawn(rt.executor(), []() -> Task<void> { co_await sleep_for(1ms); });
  auto throws = spawn(rt.executor(), []() -> Task<void> {
    co_await sleep_for(1ms);
    throw std::runtime_error("boom");
  });
  EXPECT_TRUE(eventually([&] { return returns.is_finished() && throws.is_finished(); }));
  returns.abort();  // no effect once finished
  EXPECT_TRUE(returns.is_finished());
  EXPECT_TRUE(AbortHandle().is_finished());
}

TEST(Spawn, AbortFromManyThreadsAtOnceIsSafe) {
  Runtime rt(4);
  std::vector<AbortHandle> handles;
  for (int i = 0; i < 100; ++i)
    handles.push_back(spawn(rt.executor(), []() -> Task<void> {
      for (;;) co_await sleep_for(100us);
    }));
  std::vector<std::thread> aborters;
  for (int t = 0; t < 4; ++t)
    aborters.emplace_back([&] {
      for (auto& h : handles) h.abort();
    });
  for (auto& t : aborters) t.join();
  EXPECT_TRUE(eventually([&] {
    return std::all_of(handles.begin(), handles.end(), [](auto& h) { return h.is_finished(); });
  }));
}

// Notes where a task's frame went: unwound on a worker while the runtime
// still ran, or taken down some other way (or never, when it leaked).
struct UnwindProbe {
  UnwindProbe(std::thread::id owner, std::atomic<int>& on_a_worker, std::atomic<int>& elsewhere)
      : owner(owner), on_a_worker(on_a_worker), elsewhere(elsewhere) {}
  UnwindProbe(const UnwindProbe&) = delete;
  ~UnwindProbe() { ++(std::this_thread::get_id() == owner ? elsewhere : on_a_worker); }
  std::thread::id owner;  // the thread that tears the runtime down
  std::atomic<int>& on_a_worker;
  std::atomic<int>& elsewhere;
};

// A connection's reader and heartbeat are spawned on the connection task's
// own executor and touch what it touches: they must run in turn with it,
// never beside it on another worker.
TEST(Spawn, ATaskSpawnedOnATasksOwnExecutorRunsInTurnWithIt) {
  Runtime rt(4);
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> parent_busy{false};
    std::promise<bool> beside;
    auto parent = spawn(rt.executor(), [&]() -> Task<void> {
      auto executor = co_await boost::asio::this_coro::executor;
      parent_busy = true;
      spawn(executor, [&]() -> Task<void> {
        // Its first step may run inline where it was spawned; its next one
        // is queued wherever it runs.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        beside.set_value(parent_busy.load());
      });
      std::this_thread::sleep_for(20ms);  // one step that holds the executor
      parent_busy = false;
    });
    EXPECT_FALSE(beside.get_future().get()) << "round " << round;
  }
}

TEST(Shutdown, AbortsTheTasksStillWaitingAndLetsThemUnwindOnTheWorkers) {
  std::atomic<int> on_a_worker{0}, elsewhere{0}, waiting{0};
  auto start = Clock::now();
  {
    Runtime rt(2);
    auto probe = [&, owner = std::this_thread::get_id()] {
      return std::make_shared<UnwindProbe>(owner, on_a_worker, elsewhere);
    };
    spawn(rt.executor(), [&, p = probe()]() -> Task<void> {
      ++waiting;
      co_await sleep_for(30s);
    });
    // Parked in a queue that its own frame keeps alive: nothing but an abort
    // ever frees it.
    spawn(rt.executor(), [&, p = probe(), queue = std::make_shared<Queue<int>>()]() -> Task<void> {
      ++waiting;
      co_await queue->receive();
    });
    // Started by a task while it unwinds.
    spawn(rt.executor(), [&, p = probe()]() -> Task<void> {
      struct SpawnsOnExit {
        Runtime& rt;
        std::function<std::shared_ptr<UnwindProbe>()> probe;
        ~SpawnsOnExit() {
          spawn(rt.executor(), [p = probe()]() -> Task<void> { co_await sleep_for(30s); });
        }
      } on_exit{rt, probe};
      ++waiting;
      co_await sleep_for(30s);
    });
    // Owned by the runtime alone, with no handle anywhere.
    spawn_until_shutdown(rt.executor(), [&, p = probe()]() -> Task<void> {
      ++waiting;
      co_await sleep_for(30s);
    });
    ASSERT_TRUE(eventually([&] { return waiting.load() == 4; }));
  }
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(on_a_worker.load(), 5);
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(Shutdown, AbortsTasksSpawnedFromAnotherThreadMeanwhile) {
  Runtime rt(2);
  std::atomic<int> spawned{0};
  // Spawning for at most half a second, however slow the build: a task that
  // escaped its abort keeps the shutdown waiting for the whole grace.
  std::thread spawner([&] {
    const auto until = Clock::now() + 500ms;
    for (int i = 0; i < 5000 && (i <= 100 || Clock::now() < until); ++i) {
      spawn(rt.executor(), []() -> Task<void> { co_await sleep_for(30s); });
      ++spawned;
    }
  });
  ASSERT_TRUE(eventually([&] { return spawned.load() > 100; }));
  auto start = Clock::now();
  rt.shutdown();  // an abort may reach a task before its first step
  spawner.join();
  EXPECT_LT(Clock::now() - start, kShutdownGrace);  // each one aborted, however late it came
}

TEST(Shutdown, GivesUpOnATaskThatIgnoresTheAbortAfterTheGrace) {
  Runtime rt(1);
  Resume<> parked;  // a wait that no abort reaches; it goes before the runtime does
  std::atomic<bool> waiting{false};
  spawn(rt.executor(), [&]() -> Task<void> {
    auto park = [&](auto handler) {
      parked = Resume<>(std::move(handler));
      waiting = true;
    };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(park, boost::asio::use_awaitable);
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  auto start = Clock::now();
  rt.shutdown(100ms);
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(RunBlocking, RunsOffTheWorkersAndResumesOnOneWithTheValue) {
  Runtime rt(1);
  struct Seen {
    std::thread::id before, job, after;
    std::unique_ptr<int> value;  // move-only results pass through
  };
  auto seen = block_on(rt, []() -> Task<Seen> {
    Seen s;
    s.before = std::this_thread::get_id();
    auto job = [&s] {
      s.job = std::this_thread::get_id();
      return std::make_unique<int>(42);
    };
    s.value = co_await run_blocking(std::move(job));
    s.after = std::this_thread::get_id();
    co_return s;
  });
  EXPECT_NE(seen.job, seen.before);
  EXPECT_EQ(seen.after, seen.before);  // the single worker
  ASSERT_TRUE(seen.value);
  EXPECT_EQ(*seen.value, 42);
}

// The blocking thread still holds the caller's executor for a moment after
// the caller resumes; a runtime destroyed at once must not be reached through
// it. A sanitizer build sees the fault; the loop gives the race its chances.
TEST(RunBlocking, TheRuntimeMayEndAsSoonAsTheCallerResumes) {
  for (int round = 0; round < 1000; ++round) {
    Runtime rt(1);
    EXPECT_EQ(block_on(rt, run_blocking([] { return 7; })), 7);
  }
}

TEST(RunBlocking, AWorkerStaysFreeWhileAJobBlocks) {
  Runtime rt(1);
  std::atomic<bool> release{false};
  auto blocked = spawn(rt.executor(), [&]() -> Task<void> {
    auto job = [&] {
      while (!release) std::this_thread::sleep_for(1ms);
    };
    co_await run_blocking(std::move(job));
  });
  // The only worker must still run other tasks meanwhile.
  EXPECT_EQ(block_on(rt, []() -> Task<int> {
              co_await sleep_for(1ms);
              co_return 7;
            }),
            7);
  EXPECT_FALSE(blocked.is_finished());
  release = true;
  EXPECT_TRUE(eventually([&] { return blocked.is_finished(); }));
}

// Each job waits until every other one has started: run one after another
// they would never all meet, and the caller must not resume before the last
// one has returned.
TEST(RunBlockingAll, RunsTheJobsSideBySideAndResumesAfterTheLast) {
  Runtime rt(1);
  constexpr int kJobs = 4;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0, met = 0;
  std::atomic<int> returned{0};
  auto seen = block_on(rt, [&]() -> Task<int> {
    std::vector<std::move_only_function<void()>> jobs;
    for (int i = 0; i < kJobs; ++i)
      jobs.emplace_back([&] {
        std::unique_lock lock(mutex);
        ++started;
        all_started.notify_all();
        if (all_started.wait_for(lock, 5s, [&] { return started == kJobs; })) ++met;
        lock.unlock();
        std::this_thread::sleep_for(5ms);
        ++returned;
      });
    auto running = run_blocking_all(std::move(jobs));
    co_await std::move(running);
    co_return returned.load();
  });
  EXPECT_EQ(seen, kJobs);
  EXPECT_EQ(met, kJobs);
}

TEST(RunBlockingAll, NoJobsResumesAtOnce) {
  Runtime rt(1);
  EXPECT_EQ(block_on(rt, []() -> Task<int> {
              auto none = run_blocking_all({});
              co_await std::move(none);
              co_return 7;
            }),
            7);
}

}  // namespace
}  // namespace launcher::runtime

#include "runtime/owned_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Runs of the owned task: each counts itself and waits for the gate to open;
// a run's frame counts its release however it ends.
struct Runs {
  std::atomic<int> started{0};
  std::atomic<int> released{0};
  std::atomic<bool> open{false};
};

Task<void> one_run(std::shared_ptr<Runs> runs) {
  struct Release {
    Runs& runs;
    ~Release() { ++runs.released; }
  } release{*runs};
  ++runs->started;
  while (!runs->open) co_await sleep_for(1ms);
}

// Requests made while the first run waits, then the gate opens: run_again
// runs once more however many came, drop runs no more; once the task has
// ended, a request starts it again in both.
TEST(OwnedTask, RequestsWhileItRunsCostOneMoreRunOrNone) {
  struct Case {
    const char* shows;
    OwnedTask::Meanwhile meanwhile;
    int requests_meanwhile;
    int runs_after;
  };
  const Case cases[] = {
      {"run again, one request meanwhile", OwnedTask::Meanwhile::run_again, 1, 2},
      {"run again, a burst meanwhile", OwnedTask::Meanwhile::run_again, 50, 2},
      {"run again, none meanwhile", OwnedTask::Meanwhile::run_again, 0, 1},
      {"drop, a burst meanwhile", OwnedTask::Meanwhile::drop, 50, 1},
  };
  Runtime rt(2);
  for (const auto& c : cases) {
    OwnedTask task(c.meanwhile);
    auto runs = std::make_shared<Runs>();
    auto make = [runs] { return one_run(runs); };
    task.request(rt.executor(), make);
    ASSERT_TRUE(eventually([&] { return runs->started == 1; })) << c.shows;
    for (int i = 0; i < c.requests_meanwhile; ++i) task.request(rt.executor(), make);
    EXPECT_EQ(runs->started, 1) << c.shows << ": no second task while one runs";

    runs->open = true;
    ASSERT_TRUE(eventually([&] { return runs->released == c.runs_after; })) << c.shows;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs->started, c.runs_after) << c.shows;

    task.request(rt.executor(), make);
    EXPECT_TRUE(eventually([&] { return runs->released == c.runs_after + 1; })) << c.shows << ": ended, it starts again";
  }
}

// A stop reaches the running task at its wait and forgets the run asked for
// meanwhile; the owner goes on, and its end stops the task too.
TEST(OwnedTask, AStopEndsTheRunAndTheRunAskedForAfterIt) {
  Runtime rt(2);
  auto runs = std::make_shared<Runs>();
  auto make = [runs] { return one_run(runs); };
  {
    OwnedTask task(OwnedTask::Meanwhile::run_again);
    task.request(rt.executor(), make);
    ASSERT_TRUE(eventually([&] { return runs->started == 1; }));
    task.request(rt.executor(), make);

    task.stop();
    ASSERT_TRUE(eventually([&] { return runs->released == 1; }, 2s)) << "the stop reaches the task";
    runs->open = false;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs->started, 1) << "the run asked for before the stop is forgotten";

    // Not ended: a request starts a new run at once, and the owner's end
    // stops it.
    task.request(rt.executor(), make);
    ASSERT_TRUE(eventually([&] { return runs->started == 2; }));
  }
  EXPECT_TRUE(eventually([&] { return runs->released == 2; }, 2s)) << "the owner's end stops its task";
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs->started, 2);
}

// A run that fails ends the task without asking for another: it holds the
// place no longer.
TEST(OwnedTask, ARunThatFailsLeavesThePlaceToTheNext) {
  Runtime rt(2);
  OwnedTask task(OwnedTask::Meanwhile::run_again);
  std::atomic<int> failed{0};
  task.request(rt.executor(), [&]() -> Task<void> {
    ++failed;
    throw std::runtime_error("lost");
    co_return;
  });
  ASSERT_TRUE(eventually([&] { return failed == 1; }));
  auto runs = std::make_shared<Runs>();
  runs->open = true;
  ASSERT_TRUE(eventually([&] {
    task.request(rt.executor(), [runs] { return one_run(runs); });
    return runs->started > 0;
  }));
}

}  // namespace
}  // namespace launcher::runtime

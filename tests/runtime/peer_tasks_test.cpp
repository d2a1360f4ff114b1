/*
 * Checks how PeerTasks bounds the tasks it runs and how it stops them: a start past the bound is
 * refused or replaces the oldest, and a reset, an end or the owner's destruction stops what runs.
 * Most tasks here are wait_for_ever over a shared Probe, which the test reads from outside. Its
 * 60s sleep outlasts the waits in the tests, so a released probe means that the task was stopped,
 * not that it finished.
 */
#include "runtime/peer_tasks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

#include <boost/asio/this_coro.hpp>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Whether a peer's task started, and whether its frame (and what it holds)
// is gone.
struct Probe {
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
};

Task<void> wait_for_ever(std::shared_ptr<Probe> probe) {
  // Built when the body first runs, so a task destroyed unstarted leaves released false.
  struct Release {
    Probe& probe;
    ~Release() { probe.released = true; }
  } release{*probe};
  probe->started = true;
  co_await sleep_for(60s);
}

TEST(PeerTasks, StartRefusesPastItsBoundAndAFinishedTaskFreesItsPlace) {
  Runtime rt(2);
  PeerTasks tasks(2);
  std::array<std::shared_ptr<Probe>, 3> probes{std::make_shared<Probe>(), std::make_shared<Probe>(),
                                               std::make_shared<Probe>()};
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[0])));
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[1])));
  // The move below leaves the refused task as the probe's only owner, so the weak pointer expires
  // once that task's frame is gone. A copy kept in probes[2] would hold the probe alive.
  std::weak_ptr<Probe> handed = probes[2];
  EXPECT_FALSE(tasks.start(rt.executor(), wait_for_ever(std::move(probes[2]))));
  EXPECT_TRUE(handed.expired()) << "a refused task is destroyed unstarted, with what it was handed";
  ASSERT_TRUE(eventually([&] { return probes[0]->started && probes[1]->started; }));

  // A task that has finished leaves its place to the next.
  PeerTasks roomy(1);
  EXPECT_TRUE(roomy.start(rt.executor(), sleep_for(1ms)));
  auto next = std::make_shared<Probe>();
  // The start is itself the condition polled: it is refused while the 1ms task holds the one
  // place, and the first true means the new task has taken it.
  ASSERT_TRUE(eventually([&] { return roomy.start(rt.executor(), wait_for_ever(next)); }));
  EXPECT_FALSE(roomy.start(rt.executor(), sleep_for(1ms))) << "the new task holds the one place";
}

TEST(PeerTasks, StartInPlaceOfOldestAbortsTheOldest) {
  Runtime rt(2);
  PeerTasks tasks(2);
  std::array<std::shared_ptr<Probe>, 4> probes;
  // With a bound of 2, the third start replaces probe 0 and the fourth replaces probe 1, which
  // leaves 2 and 3 running.
  for (auto& probe : probes) {
    probe = std::make_shared<Probe>();
    tasks.start_in_place_of_oldest(rt.executor(), wait_for_ever(probe));
  }
  ASSERT_TRUE(eventually([&] { return probes[0]->released && probes[1]->released; }));
  ASSERT_TRUE(eventually([&] { return probes[2]->started && probes[3]->started; }));
  // Gives an abort sent to the wrong task time to show, since released is set only when the frame
  // ends.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(probes[2]->released);
  EXPECT_FALSE(probes[3]->released);
}

// A reset ends what runs, as the owner's end does, but the owner goes on:
// later tasks start, and the bound is whole again.
TEST(PeerTasks, AResetEndsEveryTaskAndTakesLaterOnes) {
  Runtime rt(2);
  PeerTasks tasks(2);
  std::array<std::shared_ptr<Probe>, 4> probes;
  for (auto& probe : probes) probe = std::make_shared<Probe>();
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[0])));
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[1])));
  // Both bodies must have begun before the reset, or released would never be set for them.
  ASSERT_TRUE(eventually([&] { return probes[0]->started && probes[1]->started; }));

  tasks.reset();
  EXPECT_TRUE(eventually([&] { return probes[0]->released && probes[1]->released; }, 2s));
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[2])));
  // This second start succeeds only if the reset gave back both places.
  EXPECT_TRUE(tasks.start(rt.executor(), wait_for_ever(probes[3])));
  EXPECT_FALSE(tasks.start(rt.executor(), sleep_for(1ms))) << "the bound holds after a reset";
  ASSERT_TRUE(eventually([&] { return probes[2]->started && probes[3]->started; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(probes[2]->released);
}

TEST(PeerTasks, TheOwnersEndEndsEveryTaskAndRefusesLaterOnes) {
  Runtime rt(2);
  std::array<std::shared_ptr<Probe>, 3> probes{std::make_shared<Probe>(), std::make_shared<Probe>(),
                                               std::make_shared<Probe>()};
  {
    // Two tasks under a bound of 8 leave room, so the refusal after end() cannot come from a full
    // set.
    PeerTasks tasks(8);
    for (int i = 0; i < 2; ++i) tasks.start(rt.executor(), wait_for_ever(probes[i]));
    ASSERT_TRUE(eventually([&] { return probes[0]->started && probes[1]->started; }));
    tasks.end();
    EXPECT_FALSE(tasks.start(rt.executor(), wait_for_ever(probes[2])));
    // No answer is read from this call, so the probe's started flag shows whether the task ran.
    tasks.start_in_place_of_oldest(rt.executor(), wait_for_ever(probes[2]));
    EXPECT_FALSE(probes[2]->started);
  }
  EXPECT_TRUE(eventually([&] { return probes[0]->released && probes[1]->released; }, 2s));

  // An owner that is a local of a task ends with that task's abort.
  auto child = std::make_shared<Probe>();
  std::atomic<bool> owner_waiting{false};
  auto owner = spawn(rt.executor(), [&]() -> Task<void> {
    // tasks lives in the owner's coroutine frame: the abort ends the 60s wait, the frame unwinds,
    // and the destruction of tasks stops the child.
    PeerTasks tasks(1);
    auto executor = co_await boost::asio::this_coro::executor;
    tasks.start(executor, wait_for_ever(child));
    owner_waiting = true;
    co_await sleep_for(60s);
  });
  ASSERT_TRUE(eventually([&] { return owner_waiting && child->started; }));
  owner.abort();
  EXPECT_TRUE(eventually([&] { return child->released.load(); }, 2s));
}

}  // namespace
}  // namespace launcher::runtime

/*
 * Runs the semaphore and the queue under real tasks, and the queue also under plain threads. Most
 * tests spawn tasks that share locals by reference, poll with eventually() until the tasks finish
 * or a counter reaches its target, and only then compare results. A second queue or a short sleep
 * brings the tasks into the waiting state that a test needs.
 */
#include "runtime/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::block_on;
using test::eventually;

// With one worker, tasks reach their acquire() in the order they were spawned.
TEST(Semaphore, ServesWaitersInArrivalOrderAndDropsAbortedOnes) {
  Runtime rt(1);
  Semaphore sem(1);
  Queue<int> go;
  std::mutex m;
  std::vector<int> order;
  // Takes the only permit first and keeps it until go delivers an item, so the six later tasks
  // have to line up.
  auto holder = spawn(rt.executor(), [&]() -> Task<void> {
    auto permit = co_await sem.acquire();
    co_await go.receive();
  });
  std::vector<AbortHandle> waiters;
  for (int i = 1; i <= 6; ++i)
    waiters.push_back(spawn(rt.executor(), [&, i]() -> Task<void> {
      // Declared before the lock, so the mutex is released before the permit is.
      auto permit = co_await sem.acquire();
      std::lock_guard lock(m);
      order.push_back(i);
    }));
  waiters[2].abort();  // task 3 leaves the line
  // Task 3 must be gone before the holder lets go; otherwise it could still be served and append
  // its number.
  ASSERT_TRUE(eventually([&] { return waiters[2].is_finished(); }));
  go.send(1);
  ASSERT_TRUE(eventually([&] {
    return std::all_of(waiters.begin(), waiters.end(), [](auto& h) { return h.is_finished(); });
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 5, 6}));
  // The aborted waiter must not cost a permit.
  EXPECT_EQ(sem.available(), 1u);
}

TEST(Semaphore, NeverLetsMoreHoldersInThanPermitsAcrossThreads) {
  Runtime rt(8);
  Semaphore sem(3);
  std::atomic<int> inside{0}, peak{0}, done{0};
  for (int i = 0; i < 400; ++i)
    spawn(rt.executor(), [&]() -> Task<void> {
      auto permit = co_await sem.acquire();
      int now = ++inside;
      int seen = peak.load();
      // Raises peak to now. A failed exchange reloads seen, so with now 3 and another task having
      // just stored 3, the loop ends without a write.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      co_await sleep_for(50us);
      --inside;
      ++done;
    });
  ASSERT_TRUE(eventually([&] { return done.load() == 400; }));
  EXPECT_LE(peak.load(), 3);
  // Without a lower bound, a semaphore that let in one task at a time would pass too.
  EXPECT_GE(peak.load(), 2);
  EXPECT_EQ(sem.available(), 3u);
}

TEST(Queue, SendNeverWaitsAndReceiversDrainInOrderThenEndAfterClose) {
  Runtime rt(2);
  Queue<std::string> q;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(q.send(std::to_string(i)));  // no receiver yet
  q.close();
  EXPECT_TRUE(q.is_closed());
  EXPECT_FALSE(q.send("late"));
  auto got = block_on(rt, [&]() -> Task<std::vector<std::string>> {
    // Items sent before the close still come out; the empty result ends the loop after them.
    std::vector<std::string> items;
    while (auto item = co_await q.receive()) items.push_back(std::move(*item));
    co_return items;
  });
  ASSERT_EQ(got.size(), 10000u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "9999");
}

TEST(Queue, CloseWakesEveryWaitingReceiver) {
  Runtime rt(2);
  Queue<int> q;
  std::atomic<int> ended{0};
  for (int i = 0; i < 5; ++i)
    spawn(rt.executor(), [&]() -> Task<void> {
      if (!co_await q.receive()) ++ended;
    });
  std::this_thread::sleep_for(20ms);  // let them wait; the result holds either way
  q.close();
  EXPECT_TRUE(eventually([&] { return ended.load() == 5; }));
}

TEST(Queue, ManyProducerThreadsAndConsumerTasksLoseNothing) {
  Runtime rt(4);
  Queue<int> q;
  std::atomic<long> sum{0};
  std::atomic<int> received{0}, finished{0};
  for (int c = 0; c < 4; ++c)
    spawn(rt.executor(), [&]() -> Task<void> {
      while (auto item = co_await q.receive()) {
        sum += *item;
        ++received;
      }
      ++finished;
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&] {
      for (int i = 1; i <= 2000; ++i) q.send(i);
    });
  for (auto& t : producers) t.join();
  // Closing before the producers are joined would refuse their remaining sends.
  q.close();
  ASSERT_TRUE(eventually([&] { return finished.load() == 4; }));
  EXPECT_EQ(received.load(), 8000);
  // Each producer sends 1 to 2000, which adds up to 2001000, so four give 8004000.
  EXPECT_EQ(sum.load(), 4L * 2000 * 2001 / 2);
}

TEST(Queue, AnAbortedReceiverLeavesItemsForTheOthers) {
  Runtime rt(2);
  Queue<int> q;
  auto aborted = spawn(rt.executor(), [&]() -> Task<void> { co_await q.receive(); });
  std::this_thread::sleep_for(10ms);
  aborted.abort();
  // Once the aborted task has finished, 5 can only go to the second receiver.
  ASSERT_TRUE(eventually([&] { return aborted.is_finished(); }));
  q.send(5);
  EXPECT_EQ(block_on(rt, q.receive()), 5);
}

}  // namespace
}  // namespace launcher::runtime

// Picks the winner of candidates that run at once but are preferred in list
// order: the first candidate in the list that succeeds wins, even when a later
// one finished sooner. Results arrive in any order; the decision is known as
// soon as every candidate before the winner has failed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/result.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"

namespace launcher::server {

class FirstInOrder {
 public:
  explicit FirstInOrder(std::size_t candidates) : outcome_(candidates) {}

  // Candidate i has finished; repeated reports of one candidate are ignored.
  void finished(std::size_t i, bool succeeded) {
    if (i < outcome_.size() && !outcome_[i]) outcome_[i] = succeeded;
  }

  // True once the winner is known or every candidate has failed.
  bool decided() const {
    std::size_t i = next_undecided();
    return i == outcome_.size() || outcome_[i].has_value();
  }

  // The winner's index; none while undecided or when all failed.
  std::optional<std::size_t> winner() const {
    std::size_t i = next_undecided();
    if (i < outcome_.size() && outcome_[i].has_value()) return i;
    return std::nullopt;
  }

 private:
  // The first candidate that has not failed: the winner when it succeeded,
  // the one to wait for when it still runs.
  std::size_t next_undecided() const {
    std::size_t i = 0;
    while (i < outcome_.size() && outcome_[i] && !*outcome_[i]) ++i;
    return i;
  }
  std::vector<std::optional<bool>> outcome_;
};

namespace detail {

// Aborts the candidates still running once the race is over, also when the
// racing task itself is aborted.
struct AbortOnExit {
  std::vector<runtime::AbortHandle> handles;
  AbortOnExit() = default;
  AbortOnExit(const AbortOnExit&) = delete;
  AbortOnExit& operator=(const AbortOnExit&) = delete;
  ~AbortOnExit() {
    for (auto& handle : handles) handle.abort();
  }
};

template <class T>
using Finished = std::pair<std::size_t, Result<T>>;

template <class T>
runtime::Task<void> run_and_report(std::shared_ptr<runtime::Queue<Finished<T>>> finished, std::size_t index,
                                   runtime::Task<Result<T>> task) {
  Result<T> result = fail("the candidate ended abnormally");
  try {
    result = co_await std::move(task);
  } catch (...) {
    // An aborted or broken candidate simply loses its turn.
  }
  finished->send({index, std::move(result)});
}

}  // namespace detail

// Runs every candidate at once on the caller's executor and answers the
// first one in list order that succeeds, with its index; none when all fail.
// The candidates still running are aborted as soon as the answer is known.
template <class T>
runtime::Task<std::optional<std::pair<std::size_t, T>>> first_success_in_order(
    std::vector<runtime::Task<Result<T>>> candidates) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto finished = std::make_shared<runtime::Queue<detail::Finished<T>>>();
  detail::AbortOnExit running;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    running.handles.push_back(
        runtime::spawn(executor, detail::run_and_report<T>(finished, i, std::move(candidates[i]))));
  FirstInOrder race(candidates.size());
  std::vector<std::optional<T>> values(candidates.size());
  while (!race.decided()) {
    auto done = co_await finished->receive();
    if (!done) break;
    auto& [index, result] = *done;
    race.finished(index, result.has_value());
    if (result) values[index] = std::move(*result);
  }
  auto winner = race.winner();
  if (!winner) co_return std::nullopt;
  co_return std::pair<std::size_t, T>{*winner, std::move(*values[*winner])};
}

}  // namespace launcher::server

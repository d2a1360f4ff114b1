// Picks the winner of candidates that run at once but are preferred in list
// order: the first candidate in the list that succeeds wins, even when a later
// one finished sooner. Results arrive in any order; the decision is known as
// soon as every candidate before the winner has failed.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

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

}  // namespace launcher::server

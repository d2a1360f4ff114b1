#include "server/first_in_order.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace launcher::server {
namespace {

TEST(FirstInOrder, PrefersTheEarliestSuccessInListOrder) {
  struct Case {
    const char* name;
    std::size_t candidates;
    std::vector<std::pair<std::size_t, bool>> finishes;  // in the order they arrive
    bool decided;
    std::optional<std::size_t> winner;
  };
  const std::vector<Case> cases = {
      {"nothing finished yet", 2, {}, false, std::nullopt},
      {"fast second waits for slow first", 2, {{1, true}}, false, std::nullopt},
      {"slow first still beats fast second", 2, {{1, true}, {0, true}}, true, 0},
      {"failing first hands the turn on", 2, {{0, false}, {1, true}}, true, 1},
      {"second done before first fails", 2, {{1, true}, {0, false}}, true, 1},
      {"first success decides without waiting for the rest", 3, {{0, true}}, true, 0},
      {"a gap keeps it open", 3, {{2, true}, {0, false}}, false, std::nullopt},
      {"everything failed", 3, {{2, false}, {0, false}, {1, false}}, true, std::nullopt},
      {"no candidates at all", 0, {}, true, std::nullopt},
      {"a repeated report changes nothing", 2, {{0, false}, {0, true}, {1, true}}, true, 1},
  };
  for (const auto& c : cases) {
    FirstInOrder race(c.candidates);
    for (auto [i, ok] : c.finishes) race.finished(i, ok);
    EXPECT_EQ(race.decided(), c.decided) << c.name;
    EXPECT_EQ(race.winner(), c.winner) << c.name;
  }
}

}  // namespace
}  // namespace launcher::server

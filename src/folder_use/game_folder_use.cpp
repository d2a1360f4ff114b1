#include "folder_use/game_folder_use.h"

#include <fmt/format.h>

namespace launcher::folder_use {
namespace {

using platform::FolderLock;

constexpr const char* kGameRuns = "Close Minecraft first: it's using the game folder.";
constexpr const char* kBeingMoved = "The game folder is being moved. Play again once it's done.";

struct Refusals {
  const char* to_a_launch;   // what a launch is told
  const char* to_a_change;   // what a change in the same launcher is told
  const char* from_another;  // what a change is told when another launcher holds it so
};

// What each holder's activity tells the player who is refused; a launch
// in another launcher never refuses a launch, so that sentence is this
// launcher's own.
Refusals refusals(Activity holder) {
  switch (holder) {
    case Activity::launch:
      return {"Minecraft is already starting or running", kGameRuns, kGameRuns};
    case Activity::move:
      return {kBeingMoved, "The game folder is being moved. Try again once it's done.",
              "Another Hearthlode is moving the game folder. Try again once it's done."};
    case Activity::switch_folder:
      return {kBeingMoved, "The game folder is being switched. Try again once it's done.",
              "Another Hearthlode is switching the game folder. Try again once it's done."};
    case Activity::delete_files:
      return {"A profile's files are going to the Trash. Play again once it's done.",
              "A profile's files are going to the Trash. Try again once it's done.",
              "Another Hearthlode is moving a profile's files to the Trash. Try again once it's done."};
  }
  return {kBeingMoved, kGameRuns, kGameRuns};
}

// What another holder says it does. A launch refused by a claim held
// alone looks past the launches (one that is asking at the same instant
// says so too), a change finds the launches first.
std::optional<Activity> activity_said(const FolderLock& claim, bool past_launches) {
  for (unsigned said : claim.said_elsewhere()) {
    if (said > static_cast<unsigned>(Activity::delete_files)) break;
    if (past_launches && said == static_cast<unsigned>(Activity::launch)) continue;
    return static_cast<Activity>(said);
  }
  return std::nullopt;
}

// A game that ran has the sentence it always had: files going to the
// Trash were always told the shorter one.
std::string game_runs(Activity change) { return change == Activity::delete_files ? "Close Minecraft first." : kGameRuns; }

std::string change_refused_here(Activity holder, Activity change) {
  if (holder == Activity::launch) return game_runs(change);
  return refusals(holder).to_a_change;
}

// No launcher says it holds the folder: a game whose launcher ended, or
// whatever a game left behind, which the player can only close by knowing
// which it is.
std::string change_refused_elsewhere(const FolderLock& claim, Activity change) {
  if (auto holder = activity_said(claim, false)) {
    if (*holder == Activity::launch) return game_runs(change);
    return refusals(*holder).from_another;
  }
  const auto holders = claim.holders();
  std::string named;
  for (const auto& holder : holders) {
    if (claim.marked(holder.pid)) return game_runs(change);
    named += fmt::format("{}{} (process {})", named.empty() ? "" : ", ", holder.name, holder.pid);
  }
  // Another user's process, which this one may not look at.
  if (named.empty()) return game_runs(change);
  return fmt::format("The game folder is still in use by {}. Close it first.", named);
}

std::string launch_refused_elsewhere(const FolderLock& claim) {
  if (auto holder = activity_said(claim, true)) return refusals(*holder).to_a_launch;
  return kBeingMoved;  // only a change holds the claim alone
}

// The claim on the folder that `at` names, taken; none when there is no
// folder to hold. refused gives the sentence while another holds it.
Result<std::optional<FolderLock>> claim_folder(const GameFolderAt& at, FolderLock::Sharing sharing, Activity what,
                                               const std::function<std::string(const FolderLock&)>& refused) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto folder = at();
    if (!folder) return std::nullopt;
    auto claim = TRY(FolderLock::open(*folder));
    const bool claimed = TRY(claim.try_claim(sharing, static_cast<unsigned>(what)));
    if (!claimed) return fail(refused(claim));
    // A move may have carried the folder off, or the record changed, between
    // the look and the lock: what is held must be what is recorded now.
    const auto now = at();
    if (now && claim.still_at(*now)) return claim;
  }
  return fail(kBeingMoved);
}

}  // namespace

bool GameFolderUse::hold(Activity what) {
  return held_.with([&](Held& held) {
    if (held.holder) return false;
    held.holder = what;
    return true;
  });
}

std::optional<Activity> GameFolderUse::activity() const {
  return held_.with([](const Held& held) { return held.holder; });
}

void GameFolderUse::release_busy() {
  held_.with([](Held& held) {
    // The file first, so that a change this launcher makes once it sees the
    // claim free never finds its own launch holding the file.
    held.launch_claim.reset();
    held.holder.reset();
  });
}

Result<void> GameFolderUse::claim_for_launch(const GameFolderAt& folder) {
  if (const auto holder = held_.with([](Held& held) {
        const auto was = held.holder;
        if (!was) held.holder = Activity::launch;
        return was;
      }))
    return fail(refusals(*holder).to_a_launch);
  auto claimed = claim_folder(folder, FolderLock::Sharing::shared, Activity::launch, launch_refused_elsewhere);
  if (!claimed) {
    release_busy();
    return fail(std::move(claimed).error());
  }
  held_.with([&](Held& held) { held.launch_claim = std::move(*claimed); });
  return {};
}

platform::UniqueFd GameFolderUse::launch_lock_copy() const {
  return held_.with(
      [](const Held& held) { return held.launch_claim ? held.launch_claim->copy() : platform::UniqueFd(); });
}

Result<FolderChangeClaim> FolderChangeClaim::take(GameFolderUse& use, const GameFolderAt& folder, Activity change) {
  if (const auto holder = use.held_.with([&](GameFolderUse::Held& held) {
        const auto was = held.holder;
        if (!was) held.holder = change;
        return was;
      }))
    return fail(change_refused_here(*holder, change));
  auto claimed = claim_folder(folder, FolderLock::Sharing::exclusive, change,
                              [change](const FolderLock& claim) { return change_refused_elsewhere(claim, change); });
  if (!claimed) {
    use.release_busy();
    return fail(std::move(claimed).error());
  }
  return FolderChangeClaim(use, std::move(*claimed));
}

runtime::Task<Result<FolderChangeClaim>> FolderChangeClaim::take_blocking(App app, GameFolderAt folder,
                                                                         Activity change) {
  auto take_it = [app, folder = std::move(folder), change] {
    return take(app.state<GameFolderUse>(), folder, change);
  };
  co_return co_await runtime::run_blocking(std::move(take_it));
}

FolderChangeClaim::~FolderChangeClaim() {
  if (!use_) return;
  claim_.reset();
  use_->release_busy();
}

}  // namespace launcher::folder_use

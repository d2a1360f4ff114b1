#include "folders/game_folder_commands.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "desktop/file_dialogs.h"
#include "desktop/open_in_explorer.h"
#include "folders/data_folder.h"
#include "folders/folder_paths.h"
#include "folders/game_folder_record.h"
#include "folders/move_game_files.h"
#include "folders/move_error.h"
#include "folder_use/game_folder_use.h"
#include "platform/folder_sizes.h"
#include "platform/folders.h"

namespace launcher::folders {
namespace {

runtime::Task<Result<folder_use::FolderChangeClaim>> claim_folder_change(const App& app, folder_use::Activity change) {
  return folder_use::FolderChangeClaim::take_blocking(app, game_folder_to_claim, change);
}

constexpr const char* kNotOnADrive = "Pick a folder on one of your drives";

// A folder named by the page: absolute, and without U+0000, which no path can
// hold (the system would read a shorter path than the one recorded).
Result<fs::path> folder_from_page(const std::string& text) {
  fs::path folder(text);
  if (text.find('\0') != std::string::npos || !folder.is_absolute()) return fail(kNotOnADrive);
  return folder;
}

// The game files move and get replaced as a whole: a game folder must never
// hold the launcher's own files (a move would carry the settings and the
// session away), lie inside them, or be the whole system or home folder.
Result<void> check_apart_from_launcher_files(const fs::path& folder) {
  auto root = TRY(launcher_data_root());
  if (nested_folders(folder, root))
    return fail(fmt::format("The launcher keeps its own files in {}. Pick a folder apart from it.", root.string()));
  auto home = platform::home_folder();
  if (same_folder(folder, "/") || (home && same_folder(folder, *home)))
    return fail(fmt::format("Pick a folder of its own for the game files, not {}", folder.string()));
  return {};
}

struct MovePlan {
  fs::path current;
  fs::path target;
  fs::path default_place;
  bool stay = false;  // the target is the current folder: nothing to do
};

// Every check of a move, made before any file changes.
Result<MovePlan> plan_move(const std::optional<std::string>& to) {
  MovePlan plan;
  // A game folder picked through a link moves as the folder the link
  // names: that is the folder the game, and the claim this move holds,
  // use. Its own name would move (or, across drives, remove) the link
  // alone and leave the game files behind, unrecorded.
  const auto recorded = TRY(current_game_folder());
  plan.current = through_own_link(recorded);
  plan.default_place = TRY(default_game_folder_place());
  // Before the record changes again, and so that a target holding what an
  // earlier move left is taken for what it is.
  finish_left_moves(plan.current);
  if (to)
    plan.target = TRY(folder_from_page(*to));
  else
    plan.target = plan.default_place;
  if (same_folder(plan.target, plan.current)) {
    plan.stay = true;
    return plan;
  }
  // A folder recorded before these checks existed may hold the launcher's files too.
  TRY(check_apart_from_launcher_files(plan.current));
  if (nested_folders(plan.target, plan.current)) return fail("Pick a folder outside the current game folder");
  TRY(check_apart_from_launcher_files(plan.target));
  std::error_code ec;
  if (!fs::exists(plan.target, ec) || is_empty_dir(plan.target)) return plan;
  const std::string target = plan.target.string();
  if (copy_running(plan.target)) return fail(copy_running_text(plan.target));
  // What an earlier move's copy left and could not clear: files of the
  // game's that changed since.
  if (recorded_move_to(plan.target))
    return fail(fmt::format("{} holds an unfinished copy of the game files from an earlier move, and the game "
                            "files have changed since. Delete that folder or pick another one, then move again.",
                            target));
  return fail(fmt::format("{} isn't empty. Pick an empty folder.", target));
}

// The default place is recorded as no record at all.
Result<void> record_folder(const fs::path& folder, const fs::path& default_folder) {
  if (same_folder(folder, default_folder)) return write_game_folder(std::nullopt);
  return write_game_folder(folder);
}

// Moves the files, records the new place, and removes the old tree of a copy.
runtime::Task<Result<void>> carry_out(App app, MovePlan plan, MoveOps ops) {
  // Jobs are named before their co_await: g++ 12 destroys a lambda that is a
  // temporary inside a co_await expression twice.
  auto move = [plan, app, ops] { return move_game_files(plan.current, plan.target, app.events(), ops); };
  Result<MovedFiles> moved_or_failed = co_await runtime::run_blocking(std::move(move));
  MovedFiles moved = CO_TRY(std::move(moved_or_failed));

  auto recorded = record_new_place(moved, [&plan] { return record_folder(plan.target, plan.default_place); });
  if (!recorded) {
    // The record still names the old place, so the files go back there.
    auto undo = [moved = std::move(moved), plan]() mutable { undo_move(std::move(moved), plan.current, plan.target); };
    co_await runtime::run_blocking(std::move(undo));
    co_return recorded;
  }
  auto finish = [moved = std::move(moved), old = plan.current, ops = std::move(ops)]() mutable {
    return finish_move(std::move(moved), old, ops);
  };
  Result<void> finished = co_await runtime::run_blocking(std::move(finish));
  co_return finished;
}

}  // namespace

void finish_left_move(const App& app) {
  runtime::spawn_until_shutdown(app.runtime().executor(), []() -> runtime::Task<void> {
    auto finish = [] {
      const auto recorded = read_game_folder();
      const auto folder = recorded ? Result<fs::path>(*recorded) : default_game_folder_place();
      if (folder) finish_left_moves(*folder);
    };
    co_await runtime::run_blocking(std::move(finish));
  });
}

runtime::Task<Result<GameFolderInfo>> game_folder(App) {
  auto folder = current_game_folder();
  if (!folder) co_return game_folder_info(std::nullopt);
  auto measure = [measured = *folder] { return platform::folder_tree_size(measured); };
  std::uint64_t size = co_await runtime::run_blocking(std::move(measure));
  co_return game_folder_info(size);
}

runtime::Task<Result<commands::JsonText>> pick_game_folder(App app) {
  desktop::FolderDialog dialog{.title = "Where should the game files go?"};
  if (auto current = current_game_folder(); current && current->has_parent_path()) dialog.start = current->parent_path();
  auto& dialogs = app.state<desktop::FileDialogs>();
  auto answered = co_await dialogs.pick_folder(std::move(dialog));
  std::optional<fs::path> picked = CO_TRY(std::move(answered));
  if (!picked) co_return commands::JsonText{"null"};

  // A folder that already holds other things gets a folder of its own for the game.
  fs::path proposal = *picked;
  if (!is_empty_dir(proposal) && !is_game_folder(proposal)) proposal /= platform::kProductName;
  PickedFolder answer{.path = utf8_lossy(proposal.string()), .has_game = is_game_folder(proposal)};
  co_return commands::JsonText{records::to_compact(answer)};
}

runtime::Task<Result<GameFolderInfo>> move_game_folder(App app, std::optional<std::string> to) {
  return move_game_folder_with(std::move(app), std::move(to), MoveOps{});
}

runtime::Task<Result<GameFolderInfo>> move_game_folder_with(App app, std::optional<std::string> to, MoveOps ops) {
  auto claiming = claim_folder_change(app, folder_use::Activity::move);
  auto claim = co_await std::move(claiming);
  if (!claim) co_return fail(std::move(claim).error());
  // Recognising a copy cut short reads the files it left, so the checks run
  // on the blocking pool like the move itself.
  auto check = [to] { return plan_move(to); };
  Result<MovePlan> planned = co_await runtime::run_blocking(std::move(check));
  const MovePlan plan = CO_TRY(std::move(planned));
  if (!plan.stay) {
    Result<void> done = co_await carry_out(app, plan, std::move(ops));
    CO_TRY(std::move(done));
  }
  co_return game_folder_info(std::nullopt);
}

runtime::Task<Result<GameFolderInfo>> use_game_folder(App app, std::string path) {
  auto claiming = claim_folder_change(app, folder_use::Activity::switch_folder);
  auto claim = co_await std::move(claiming);
  if (!claim) co_return fail(std::move(claim).error());
  // Held until the new place is recorded; the folders are looked at on the
  // blocking pool, as the picked one may be on a drive that is slow to answer.
  auto switch_to = [path = std::move(path)]() -> Result<GameFolderInfo> {
    const fs::path folder = TRY(folder_from_page(path));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail(fmt::format("{} isn't there any more", path));
    TRY(check_apart_from_launcher_files(folder));
    const fs::path default_folder = TRY(default_game_folder());
    TRY(record_folder(folder, default_folder));
    return game_folder_info(std::nullopt);
  };
  co_return co_await runtime::run_blocking(std::move(switch_to));
}

runtime::Task<Result<void>> open_game_folder(App app) {
  auto find = [] { return current_game_folder(); };
  auto folder = co_await runtime::run_blocking(std::move(find));
  if (!folder) co_return fail(std::move(folder).error());
  co_return co_await desktop::open_in_explorer(app, utf8_lossy(folder->string()));
}

}  // namespace launcher::folders

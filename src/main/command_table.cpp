/*
 * Ties each page command's name to its body and carries a call to its answer. answer_call hands
 * the call to dispatch_command, which searches the table and moves the call into the matching
 * row's run; that reads the arguments, runs the body and answers. When no row matches, the call
 * stays whole, so answer_call can still answer it with the not-found text. The table is the only
 * shared state and isn't changed once built.
 */
#include "main/command_table.h"

#include <fmt/format.h>

#include "auth/microsoft_sign_in.h"
#include "auth/session_restore.h"
#include "auth/sign_in_commands.h"
#include "folders/game_folder_commands.h"
#include "friends/friends_commands.h"
#include "launch/installed_profiles.h"
#include "launch/profile_files.h"
#include "launch/start_launch.h"
#include "main/core_commands.h"
#include "main/open_url.h"
#include "packs/local_mods.h"
#include "packs/mod_search.h"
#include "packs/pack_profile.h"
#include "packs/pack_save.h"
#include "server/backend_commands.h"
#include "settings/settings.h"
#include "skins/default_skins.h"
#include "skins/skin_commands.h"
#include "updater/update_commands.h"
#include "updater/update_restart.h"

namespace launcher::commands {

// The table is built on the first call, which the language makes safe across threads, and lives
// until the program ends, so the span stays valid for every caller.
std::span<const Command> command_table() {
  // The keys of a row bind by position to the body's parameters after the app. friend_join passes
  // uuid, then profileId; swapping the two would still compile, since both are strings, and hand
  // the body crossed values. An at_once body runs inside the dispatch, on the caller's thread, so
  // a body that has to wait belongs in a task row.
  static const std::vector<Command> table = {
      task<&open_url>("open_url", Text{"url"}),
      at_once<&move_to_applications>("move_to_applications"),
      at_once<&app_version>("app_version"),
      at_once<&log_frontend>("log_frontend", Text{"level"}, Text{"message"}),
      task<&system_info>("system_info"),
      task<&server::get_catalog>("get_catalog"),
      at_once<&friends::friends_state>("friends_state"),
      at_once<&friends::friend_invite>("friend_invite", Text{"uuid"}),
      task<&friends::friend_join>("friend_join", Text{"uuid"}, Text{"profileId"}),
      at_once<&friends::friend_join_cancel>("friend_join_cancel"),
      task<&friends::invite_accept>("invite_accept", Text{"inviteId"}),
      at_once<&friends::invite_decline>("invite_decline", Text{"inviteId"}),
      task<&auth::restore_session>("restore_session"),
      at_once<&auth::offline_sign_in>("login_offline", Text{"username"}, Flag{"remember"}),
      task<&auth::login_password>("login_password", Text{"username"}, Text{"password"}, Flag{"remember"}),
      task<&auth::logout>("logout"),
      task<&auth::msa_begin>("msa_begin"),
      task<&auth::msa_finish>("msa_finish", Flag{"remember"}),
      at_once<&auth::msa_cancel>("msa_cancel"),
      task<&skins::default_skins>("default_skins"),
      task<&skins::textures_mine>("textures_mine"),
      task<&skins::textures_of>("textures_of", Text{"uuid"}),
      task<&skins::skin_upload>("skin_upload", ByteList{"png"}, Text{"model"}),
      task<&skins::skin_model_change>("skin_model", Text{"model"}),
      task<&skins::skin_delete>("skin_delete"),
      task<&skins::cape_upload>("cape_upload", ByteList{"png"}),
      task<&skins::cape_delete>("cape_delete"),
      task<&server::friend_add>("friend_add", Text{"username"}),
      task<&server::friend_remove>("friend_remove", Text{"username"}),
      task<&folders::game_folder>("game_folder"),
      task<&folders::pick_game_folder>("pick_game_folder"),
      task<&folders::move_game_folder>("move_game_folder", OptionalText{"to"}),
      task<&folders::use_game_folder>("use_game_folder", Text{"path"}),
      task<&folders::open_game_folder>("open_game_folder"),
      at_once<&packs::packs_list>("packs_list"),
      at_once<&packs::pack_get>("pack_get", Text{"id"}),
      task<&packs::pack_save>("pack_save", RecordArg<packs::Pack>{"pack"}),
      task<&packs::pack_delete>("pack_delete", Text{"id"}),
      task<&packs::pack_search>("pack_search", Text{"queryText"}, Text{"mc"}, Text{"loader"}, OptionalText{"source"}),
      task<&packs::pack_mod_versions>("pack_mod_versions", Text{"project"}, Text{"mc"}, Text{"loader"},
                                      OptionalText{"source"}),
      task<&packs::pack_add_mod>("pack_add_mod", Text{"versionId"}, Text{"mc"}, Text{"loader"}, TextList{"present"},
                                 OptionalText{"source"}, OptionalText{"projectId"}),
      task<&packs::pack_add_files>("pack_add_files"),
      task<&packs::game_versions>("game_versions"),
      task<&packs::loader_versions>("loader_versions", Text{"loader"}, Text{"mc"}),
      at_once<&launch::begin_launch>("launch_profile", Text{"profileId"}),
      at_once<&launch::cancel_launch>("cancel_launch"),
      at_once<&launch::stop_game>("stop_game"),
      at_once<&launch::list_installed>("list_installed"),
      task<&launch::open_profile_folder>("open_profile_folder", Text{"profileId"}),
      task<&launch::profile_files>("profile_files", Text{"profileId"}),
      task<&launch::delete_profile_files>("delete_profile_files", Text{"profileId"}),
      at_once<&settings::get_settings>("get_settings"),
      at_once<&settings::save_settings>("save_settings", RecordArg<settings::Settings>{"settings"}),
      task<&updater::update_check>("update_check"),
      at_once<&updater::update_status>("update_status"),
      at_once<&updater::update_restart>("update_restart"),
  };
  return table;
}

bool dispatch_command(std::span<const Command> table, Call& call) {
  const std::size_t length = call.name.size();
  // The bounds must cover each name in the table: "logout" has 6 bytes and "move_to_applications"
  // 20. A new row with a name of 5 or 21 bytes would never be reached until the constants are
  // widened.
  if (length < kShortestName || length > kLongestName) return false;
  for (const auto& command : table) {
    if (command.name == call.name) {  // exact bytes: no trimming, no case folding
      // The call is gone after this move, so nothing below may read it. True means only that a row
      // took the call: a task row may answer later. With two rows of one name, the first would
      // win.
      command.run(std::move(call));
      return true;
    }
  }
  return false;
}

bool dispatch_command(Call& call) { return dispatch_command(command_table(), call); }

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

void answer_call(Call call) {
  // The name can be read here because a failed dispatch moves nothing. "Logout" passes the length
  // check but matches no row, so the page gets "Command Logout not found".
  if (!dispatch_command(call)) call.answer(fail(command_not_found(call.name)));
}

}  // namespace launcher::commands

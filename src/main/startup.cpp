/*
 * Brings the core up in two stages and takes it down again. The constructor builds the runtime and
 * the HTTP client and registers the state objects on the App; setup() then moves old files and
 * starts the parts that run on top of that state. On destruction the runtime is shut down first,
 * and the members follow in reverse order of declaration.
 */
#include "main/startup.h"

#include "auth/accounts_startup.h"
#include "core/log_line.h"
#include "discord/discord_presence.h"
#include "folders/data_folder.h"
#include "folders/game_folder_commands.h"
#include "friends/friends.h"
#include "http/client.h"
#include "http/shared_client.h"
#include "ipc/ipc.h"
#include "folder_use/game_folder_use.h"
#include "launch/launch_state.h"
#include "main/legacy_files.h"
#include "main/room_hooks.h"
#include "msa/msa_state.h"
#include "packs/packs_state.h"
#include "platform/folders.h"
#include "platform/running_program.h"
#include "server/backend_startup.h"
#include "skins/skins.h"
#include "updater/updater_startup.h"

namespace launcher::startup {
namespace {

std::shared_ptr<http::Client> build_client(runtime::Runtime& runtime, http::ClientOptions options) {
  try {
    return std::make_shared<http::Client>(runtime, std::move(options));
  } catch (const std::exception& e) {
    // Must not return: control would otherwise run off the end of the function without a client.
    exit_at_start("failed to build the HTTP client", e.what());
  }
}

}  // namespace

// runtime_ is declared, and so built, before app_, which takes a reference to it.
Core::Core(CoreOptions options)
    : runtime_(std::make_unique<runtime::Runtime>(options.worker_threads)),
      app_(*runtime_, std::move(options.events)),
      catalog_events_(options.catalog_events),
      discord_(options.discord),
      legacy_files_moved_(options.legacy_files_moved) {
  platform::raise_open_file_limit();
  app_.manage(std::make_shared<Endpoints>(std::move(options.endpoints)));
  // The state objects, in this order; those of later subsystems join in their places.
  app_.manage(std::make_shared<http::SharedClient>(build_client(*runtime_, std::move(options.client))));
  app_.manage(std::make_shared<msa::MsaState>());
  auth::register_accounts(app_, account_hooks());
  server::register_server(app_, backend_hooks());
  friends::register_friends(app_, friends_hooks());
  packs::register_packs(app_);
  app_.manage(std::make_shared<skins::Skins>(skin_hooks()));
  app_.manage(std::make_shared<folder_use::GameFolderUse>());
  app_.manage(std::make_shared<launch::LaunchState>(launch::LaunchTimings{}, launch_hooks()));
  updater::register_updates(app_, std::move(options.updater), updater::ProcessHooks::platform());
}

// app_ is destroyed before runtime_, once no task holds the application.
Core::~Core() { runtime_->shutdown(); }

void move_legacy_files() {
  // Skipped silently when either folder cannot be had.
  auto app_data = platform::app_data_folder();
  auto root = folders::launcher_data_root();
  // A failed move is only logged, so it doesn't stop the start-up.
  if (app_data && root)
    for (const auto& line : launcher::move_legacy_files(*app_data, *root)) log_line("files", line);
}

Result<void> Core::setup() {
  // The flag is set as it is read, so a second setup() doesn't move again. This comes before the
  // tidying because a name already present in the launcher root is not moved.
  if (!std::exchange(legacy_files_moved_, true)) move_legacy_files();
  folders::tidy_data_folder();
  folders::finish_left_move(app_);
  // A failure here returns at once, leaving the catalog events, the self-update and the Discord
  // presence unstarted.
  TRY(ipc::open_ipc(app_, ipc_hooks()));
  server::start_catalog_events(app_, catalog_events_);
  updater::start_self_update(app_);
  discord::start_discord_presence(app_, discord_);
  return {};
}

}  // namespace launcher::startup

// The one set of local state of a launch's pipeline, built step by step by
// its three stretches: preparation, the download plan, and the start.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/launch_credentials.h"
#include "core/app.h"
#include "core/endpoints.h"
#include "http/client.h"
#include "launch/early_assets.h"
#include "launch/launch_events.h"
#include "launch/launch_plan.h"
#include "launch/launch_timings.h"
#include "launch/profile_mods.h"
#include "minecraft/download/download_item.h"
#include "minecraft/forge/forge_install.h"
#include "minecraft/java/java_runtime.h"
#include "minecraft/meta/loader_meta.h"
#include "minecraft/meta/version_json.h"
#include "packs/packs_state.h"
#include "server/catalog_records.h"
#include "settings/settings.h"

namespace launcher::launch {

struct LaunchContext {
  // Given by the launch task.
  App app;
  server::Profile profile;
  std::optional<packs::FoundPack> pack;  // the pack behind a pack's card, as it was at the start
  std::shared_ptr<http::Client> client;
  std::optional<std::string> join_address;
  std::shared_ptr<const std::atomic<bool>> cancel;
  LaunchTimings timings;
  Endpoints endpoints;
  // The sign-in the launch began under (its generation): the credentials
  // it reads belong to that one alone.
  std::uint64_t account_generation = 0;

  // Preparation.
  settings::Settings settings;
  std::filesystem::path game_folder;
  std::filesystem::path instances_root;
  std::unique_ptr<EarlyAssets> early_assets;  // until the asset plan takes or drops its index
  auth::LaunchCredentials credentials;
  minecraft::meta::LoaderKind loader = minecraft::meta::LoaderKind::vanilla;
  std::string vanilla_id;
  minecraft::meta::VersionJson version;  // the loader's document merged over the game's
  // Forge and NeoForge installers of the current form: what must run on
  // this machine after the downloads.
  std::optional<minecraft::forge::ForgeInstall> forge;
  std::filesystem::path instance_folder;
  std::optional<ModsPlan> mods;  // present exactly when the profile has a mod list
  std::optional<std::string> server_address;
  minecraft::meta::RuleContext rules;

  // Download plan, Java and agent.
  LaunchPlan plan;
  std::string class_path;  // the plan's class path joined for Java, once checked
  std::optional<std::filesystem::path> own_java;              // the player's javaPath
  std::optional<minecraft::java::PreparedRuntime> runtime;   // else the managed runtime
  std::vector<std::string> agent_args;
  std::vector<download::DownloadItem> downloads;  // what is still missing on disk

  // A cancel once the player asked to stop; the account sentence once
  // the sign-in the launch began under has ended.
  Result<void> check_cancelled() const;
  void stage(std::string_view stage, float percent, std::string detail) const {
    emit_stage(app, profile.id, stage, percent, std::move(detail));
  }
};

// The three stretches, in order; each fails with one sentence for the player.
runtime::Task<Result<void>> prepare_launch(LaunchContext& launch);
runtime::Task<Result<void>> plan_launch_files(LaunchContext& launch);

}  // namespace launcher::launch

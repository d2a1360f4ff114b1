// What a launch's pipeline works with, stage by stage: what the launch task
// gives it, then the value each stage returns for the ones after it
// (preparation, then the plan of files, Java and agent).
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
#include "folders/data_folder.h"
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

// Given by the launch task; the same from the first stage to the last.
struct LaunchInput {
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

  // A cancel once the player asked to stop; the account sentence once
  // the sign-in the launch began under has ended.
  Result<void> check_cancelled() const;
  void stage(std::string_view stage, float percent, std::string detail) const {
    emit_stage(app, profile.id, stage, percent, std::move(detail));
  }
};

// Preparation's value: the settings, sign-in, version and loader, the
// profile's folder and mods, and the rules the launch runs under.
struct PreparedLaunch {
  settings::Settings settings;
  std::filesystem::path game_folder;
  std::filesystem::path instance_folder;
  auth::LaunchCredentials credentials;  // as the sign-in gave them
  minecraft::meta::LoaderKind loader = minecraft::meta::LoaderKind::vanilla;
  std::string vanilla_id;
  minecraft::meta::VersionJson version;  // the loader's document merged over the game's
  // Forge and NeoForge installers of the current form: what must run on
  // this machine after the downloads.
  std::optional<minecraft::forge::ForgeInstall> forge;
  std::optional<ModsPlan> mods;  // present exactly when the profile has a mod list
  std::optional<std::string> server_address;
  minecraft::meta::RuleContext rules;
};

// The plan's value: the version's files, the Java to run them with, the
// authentication agent, and what of it all is still missing on disk.
struct PlannedLaunch {
  LaunchPlan plan;         // its downloads moved into `downloads`
  std::string class_path;  // the plan's class path joined for Java, once checked
  std::optional<std::filesystem::path> own_java;             // the player's javaPath
  std::optional<minecraft::java::PreparedRuntime> runtime;  // else the managed runtime
  // As the game gets them: under the authentication agent, the backend's
  // token in place of the sign-in's.
  auth::LaunchCredentials credentials;
  std::vector<std::string> agent_args;
  std::vector<download::DownloadItem> downloads;
};

// Each fails with one sentence for the player. The early read of the asset
// index is the pipeline's: the plan takes it (and ends it) when it is the
// index the version names, else the pipeline stops it.
runtime::Task<Result<PreparedLaunch>> prepare_launch(const LaunchInput& launch, folders::InstancesRoot roots);
runtime::Task<Result<PlannedLaunch>> plan_launch_files(const LaunchInput& launch, const PreparedLaunch& prepared,
                                                       std::unique_ptr<EarlyAssets>& early_assets);

}  // namespace launcher::launch

// The game's command line: every argument after the java program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_plan.h"
#include "minecraft/meta/arguments.h"
#include "minecraft/meta/version_json.h"
#include "settings/settings.h"

namespace launcher::launch {

inline constexpr std::string_view kDefaultMainClass = "net.minecraft.client.main.Main";

// Who the game runs as: the sign-in's answer, after an authentication agent
// has replaced the token and type where one is used.
struct GameCredentials {
  std::string user_name;
  std::string uuid;
  std::string access_token;
  std::string user_type;  // "msa", "legacy" or "mojang"
};

// The two features a launch turns on when it joins a server.
inline constexpr std::string_view kQuickPlayFeatures[] = {"has_quick_plays_support", "is_quick_play_multiplayer"};

minecraft::meta::RuleContext rule_context_for(const std::vector<std::string>& features);

// Whether the text names a version before 1.{minor_bound}; texts that do not
// begin with two numbers are never older.
bool version_older_than(std::string_view version, std::uint32_t minor_bound);

// A server address as it may reach the game's command line: a host name, an
// IPv4 address or a bracketed IPv6 address, with an optional port. Anything
// else (a leading "-" that the game would take for an option, white space,
// other characters) is no address at all.
std::optional<std::string> usable_server_address(const std::optional<std::string>& address);

// Switches fullscreen on in the options.txt of the profile's folder
// (created when missing).
Result<void> set_fullscreen_option(const std::filesystem::path& instance_folder);

// Paths as text for the command line: the bytes of their names as the file
// system holds them, UTF-8 or not, so each leads where the launcher wrote.
std::string path_text(const std::filesystem::path& path);

struct GameArgsInput {
  const settings::Settings& settings;
  const GameCredentials& credentials;
  const minecraft::meta::VersionJson& version;
  const LaunchPlan& plan;
  const std::string& class_path;  // the plan's class path as Java takes it, checked already
  const std::filesystem::path& game_folder;
  const minecraft::meta::RuleContext& rules;
  const std::filesystem::path& instance_folder;
  const std::filesystem::path& natives_folder;
  const std::optional<std::string>& server_address;
  const std::vector<std::string>& extra_jvm_args;
};

// The placeholder values the version document's arguments may name.
minecraft::meta::PlaceholderMap game_placeholders(const GameArgsInput& in);

struct GameCommand {
  std::vector<std::string> args;
  std::size_t main_class_at = 0;  // the main class's place in args: what follows is the game's
};

// Memory, the document's JVM arguments, the extra JVM arguments, logging,
// the main class, the game arguments, then server and fullscreen.
GameCommand build_game_command(const GameArgsInput& in);

// The access token, when it is worth hiding from other users (the command
// line, the game's output log): none for a legacy sign-in's placeholder.
std::optional<std::string_view> secret_access_token(const GameCredentials& credentials);

// Where the arguments that must stay off the command line begin: at the
// first one holding the access token, or at the main class when that comes
// first (Java takes no argument file after it). None when no argument holds
// a token worth hiding; a legacy sign-in's is a placeholder.
std::optional<std::size_t> private_args_from(const GameCommand& command, const GameCredentials& credentials);

}  // namespace launcher::launch

/*
 * Turns a resolved launch into the argument list handed to Java. build_game_command first fills
 * the placeholder map, substitutes it into the document's JVM and game arguments, and lays the
 * results out around the main class, whose index it records. private_args_from needs that index,
 * so it runs on the finished command and with the same credentials. The server address goes
 * through usable_server_address for the placeholder and again for --server, so both follow one
 * verdict. No state is kept between calls.
 */
#include "launch/game_args.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/os_values.h"

namespace launcher::launch {

namespace meta = minecraft::meta;

// The architecture is a constant, not asked of the machine; repeated features collapse in the set.
meta::RuleContext rule_context_for(const std::vector<std::string>& features) {
  return meta::RuleContext{std::string(platform::kOs.rule_os_name), "x86_64",
                           std::set<std::string>(features.begin(), features.end())};
}

namespace {

// The whole text must be digits after one optional plus, which from_chars itself would refuse.
// "12" gives 12; "12-pre1" stops early and gives nothing, as do empty text and a number beyond 32
// bits.
std::optional<std::uint32_t> version_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Spelled-out ASCII ranges keep the locale out of it, and bytes of non-ASCII letters fail.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// Splits at the last ":" into host and port; no ":" joins the default port.
std::pair<std::string, std::string> host_and_port(std::string_view address) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return {std::string(address), "25565"};
  return {std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
}

// Runs of Unicode white space separate the words of the one-line form.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  while (!text.empty()) {
    auto c = decode_utf8_char(text);
    // A byte that does not decode counts as one non-space character: it stays in its word
    // unchanged, and the loop still moves forward.
    std::size_t length = c ? c->length : 1;
    bool space = false;
    if (c) {
      char32_t u = c->code;
      space = (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
              (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
              u == 0x3000;
    }
    if (space) {
      // Only a non-empty word is pushed, so leading, trailing or repeated spaces add no empty
      // arguments. The exchange leaves word empty for the next one.
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

// For bound 13, "1.12.2" yields 1 and 12 and is older, while "1.13-pre1" is not, because "13-pre1"
// is no number. A major of 0 is older than any bound, and 2 or more never is.
bool version_older_than(std::string_view version, std::uint32_t minor_bound) {
  auto dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  auto rest = version.substr(dot + 1);
  auto major = version_number(version.substr(0, dot));
  auto minor = version_number(rest.substr(0, rest.find('.')));
  if (!major || !minor) return false;
  if (*major == 1) return *minor < minor_bound;
  return *major == 0;
}

std::optional<std::string> usable_server_address(const std::optional<std::string>& address) {
  if (!address || address->empty() || address->size() > 261) return std::nullopt;
  std::string_view text = *address;
  std::string_view host = text, port;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:25570" gives host "::1" here and port "25570" below; "[]" gives an empty host, which
    // is refused.
    host = text.substr(1, close - 1);
    auto after = text.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        }))
      return std::nullopt;
  } else {
    // An IPv6 address without brackets fails here: after the split at its last colon, the host
    // still holds another, which host_char refuses.
    auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.starts_with('-') || !std::all_of(host.begin(), host.end(), host_char))
      return std::nullopt;
  }
  // An empty port can only mean that none was given, since a colon with nothing after it has
  // already been refused.
  if (!port.empty()) {
    auto number = version_number(port);
    // version_number accepts a leading plus, so that has to be excluded separately for a port.
    if (port.starts_with('+') || !number || *number == 0 || *number > 65535) return std::nullopt;
  }
  // The text comes back unchanged, brackets and port included, so callers that need the parts
  // split it again.
  return *address;
}

// native() hands over the stored characters without conversion; returning it as std::string relies
// on a platform with narrow paths.
std::string path_text(const std::filesystem::path& path) { return path.native(); }

meta::PlaceholderMap game_placeholders(const GameArgsInput& in) {
  const auto assets = path_text(in.game_folder / "assets");
  // A refused address becomes an empty value, so its raw text can't enter the arguments through
  // the placeholder.
  auto server = usable_server_address(in.server_address);
  return {
      {"auth_player_name", in.credentials.user_name},
      {"version_name", in.version.id},
      {"game_directory", path_text(in.instance_folder)},
      {"assets_root", assets},
      {"game_assets", assets},
      {"assets_index_name", in.plan.asset_index_id},
      {"auth_uuid", in.credentials.uuid},
      {"auth_access_token", in.credentials.access_token},
      {"auth_session", in.credentials.access_token},
      {"auth_xuid", "0"},
      {"clientid", ""},
      {"user_type", in.credentials.user_type},
      {"user_properties", "{}"},
      {"version_type", in.version.type.value_or("release")},
      {"natives_directory", path_text(in.natives_folder)},
      {"launcher_name", "launcher"},
      {"launcher_version", "0.1.0"},
      {"classpath", in.class_path},
      {"classpath_separator", std::string(platform::kOs.class_path_separator)},
      {"library_directory", path_text(in.game_folder / "libraries")},
      {"quickPlayPath", path_text(in.instance_folder / "quickPlay" / "log.json")},
      {"quickPlayMultiplayer", server.value_or("")},
  };
}

GameCommand build_game_command(const GameArgsInput& in) {
  const auto values = game_placeholders(in);
  std::vector<std::string> jvm, game;
  const auto& arguments = in.version.arguments;
  // Any JVM entry selects the two lists, even if the game list is empty. With both lists empty or
  // absent, the one-line form is used, and the library path and class path are supplied here.
  if (arguments && !arguments->jvm.empty()) {
    jvm = meta::substitute_args(arguments->jvm, in.rules, values);
    game = meta::substitute_args(arguments->game, in.rules, values);
  } else if (arguments && !arguments->game.empty()) {
    game = meta::substitute_args(arguments->game, in.rules, values);
  } else {
    for (std::string_view text : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})
      jvm.push_back(meta::substitute_placeholders(text, values));
    // Split before substituting, so that a value with spaces (a folder
    // name) stays one argument.
    for (const auto& word : split_words(in.version.minecraftArguments.value_or("")))
      game.push_back(meta::substitute_placeholders(word, values));
  }

  std::vector<std::string> out;
  const std::uint32_t ram = in.settings.ramMb;
  out.push_back(fmt::format("-Xmx{}M", ram));
  // The starting heap is capped at 1024 MB and never exceeds the maximum, which Java would refuse:
  // 4096 gives -Xmx4096M and -Xms1024M, 512 gives 512 for both.
  out.push_back(fmt::format("-Xms{}M", std::min<std::uint32_t>(ram, 1024)));
  out.insert(out.end(), jvm.begin(), jvm.end());
  out.insert(out.end(), in.extra_jvm_args.begin(), in.extra_jvm_args.end());
  if (in.plan.logging_argument) out.push_back(*in.plan.logging_argument);
  // Taken just before the main class is pushed, so the size is its index. Anything meant for the
  // JVM must be added above this point.
  const std::size_t main_class_at = out.size();
  out.push_back(in.version.mainClass.value_or(std::string(kDefaultMainClass)));
  out.insert(out.end(), game.begin(), game.end());
  // The document's own --quickPlayMultiplayer takes precedence, so the join is not requested
  // twice.
  if (auto server = usable_server_address(in.server_address);
      server && std::find(game.begin(), game.end(), "--quickPlayMultiplayer") == game.end()) {
    // For "[::1]" this split gives "[:" and "1]", so a bracketed address has both parts replaced
    // below.
    auto [host, port] = host_and_port(*server);
    if (server->starts_with('[')) {
      // A bracketed IPv6 address: the port, if any, follows the bracket.
      auto close = server->find(']');
      host = server->substr(1, close - 1);
      // In "[::1]:25570" the bracket is at 4, so the port starts at 6, past the colon.
      port = close + 1 < server->size() ? server->substr(close + 2) : "25565";
    }
    out.insert(out.end(), {"--server", host, "--port", port});
  }
  if (in.settings.fullscreen) out.push_back("--fullscreen");
  return {std::move(out), main_class_at};
}

// The view points into the credentials' own string, so they must outlive it.
std::optional<std::string_view> secret_access_token(const GameCredentials& credentials) {
  const std::string& token = credentials.access_token;
  // An empty token must be ruled out: searching for it would match the first argument.
  if (credentials.user_type == "legacy" || token.empty()) return std::nullopt;
  return token;
}

std::optional<std::size_t> private_args_from(const GameCommand& command, const GameCredentials& credentials) {
  const auto token = secret_access_token(credentials);
  if (!token) return std::nullopt;
  const auto& args = command.args;
  // The search is for a substring, as a token may sit inside a longer argument. With the main
  // class at 12, a token at 20 answers 12 and one at 5 answers 5.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].find(*token) != std::string::npos) return std::min(i, command.main_class_at);
  return std::nullopt;
}

}  // namespace launcher::launch

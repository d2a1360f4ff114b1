#include "launch/profile_mods.h"

#include <algorithm>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "packs/packs_state.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"

namespace launcher::launch {

namespace {

// The host as written: its decoded form is not needed to compare or name it.
std::string_view host_of(const boost::urls::url_view& url) {
  auto host = url.encoded_host();
  return std::string_view(host.data(), host.size());
}

std::uint16_t effective_port(const boost::urls::url_view& url) {
  if (url.has_port()) return url.port_number();
  if (url.scheme() == "https") return 443;
  if (url.scheme() == "http") return 80;
  return 0;
}

bool same_origin(const boost::urls::url_view& a, const boost::urls::url_view& b) {
  return a.scheme() == b.scheme() && host_of(a) == host_of(b) && a.has_authority() == b.has_authority() &&
         effective_port(a) == effective_port(b);
}

bool on_mod_host(const boost::urls::url_view& url) {
  return url.scheme() == "https" && std::ranges::find(kModHosts, host_of(url)) != std::end(kModHosts);
}

// A segment the server could read as anything but one plain name: a dot
// segment climbs out of the folder checked (the server decodes "%2e%2e"
// too), an encoded slash or backslash splits into segments after the check,
// and a "%" left after decoding ("%252e") is one more decoding away from either.
bool is_plain_segment(std::string_view segment) {
  return !segment.empty() && segment != "." && segment != ".." &&
         segment.find_first_of(std::string_view("/\\%\0", 4)) == std::string_view::npos;
}

// The companion mod is served from the "companion" folder beneath the
// backend's base, and a friend's pack may name nothing else on the backend:
// its other files (skins, capes) are anyone's uploads. The path alone is
// checked, segment by segment as the server decodes it; the query and the
// fragment name no file.
bool is_companion_address(const boost::urls::url_view& url, const boost::urls::url_view& base) {
  if (!same_origin(url, base) || url.has_userinfo()) return false;
  std::vector<std::string> folder;
  for (const std::string& segment : base.segments())
    if (!segment.empty()) folder.push_back(segment);
  folder.emplace_back("companion");
  std::size_t at = 0;
  for (const std::string& segment : url.segments()) {
    if (!is_plain_segment(segment)) return false;
    if (at < folder.size() && segment != folder[at]) return false;
    ++at;
  }
  return at > folder.size();
}

// The profile id and the error come from outside: escaped by log_line.
void log_mods_line(std::string_view line) { log_line("mods", line); }

// The backend's list for a catalog profile; none when it cannot be had.
runtime::Task<Result<std::optional<std::vector<ModFile>>>> catalog_mods(App app, std::string profile_id) {
  using Answer = Result<std::optional<std::vector<ModFile>>>;
  auto& server = app.state<server::Server>();
  auto catalog = server::cached_catalog(server, app);
  if (!catalog->base) co_return Answer{std::nullopt};
  const std::string base = *catalog->base;
  http::Request request{.url = fmt::format("{}/api/profiles/{}/files", base, profile_id)};
  request.timeout = server.timings().public_timeout;
  request.max_body = server::kMaxReplyBytes;
  auto sending = server.client().send(std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) {
    log_mods_line(fmt::format("mod list for {} unavailable, using installed mods: {}", profile_id, sent.error()));
    co_return Answer{std::nullopt};
  }
  if (sent->status == 404) co_return fail("This modpack is no longer on the server");
  if (sent->status < 200 || sent->status > 299) co_return fail(server::error_from_response(*sent));
  auto files = records::parse<Files>(sent->body);
  if (!files) {
    log_mods_line(fmt::format("mod list for {} unavailable, using installed mods: unexpected reply: {}", profile_id,
                           files.error()));
    co_return Answer{std::nullopt};
  }
  auto checked = check_server_mods(std::move(files->mods), base);
  if (!checked) co_return fail(std::move(checked).error());
  co_return Answer{std::move(*checked)};
}

std::string query_value(std::string_view text) {
  boost::urls::url url;
  url.params().append({"v", text});
  return std::string(url.encoded_query().substr(2));
}

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A local mod's jar is the pack-files folder's copy named by its digest. A
// friend's jar is not on this machine, and the digest is any text a friend
// wrote: taken as a path, it would copy any jar on the machine into the game.
Result<std::filesystem::path> local_source(const packs::PackMod& mod, bool own_pack,
                                           const std::filesystem::path& pack_files) {
  if (!own_pack)
    return fail(fmt::format("{} was added to this modpack from its owner's computer, and a shared modpack can't "
                            "bring such mods along",
                            bounded_text(mod.fileName)));
  if (!is_sha1_hex(mod.sha1))
    return fail(fmt::format("{} has no stored copy; remove it from the modpack and add it again", bounded_text(mod.fileName)));
  return pack_files / fmt::format("{}.jar", mod.sha1);
}

// A pack's own mods plus the companion mod the backend offers for it.
runtime::Task<Result<std::optional<std::vector<ModFile>>>> pack_mods(App app, packs::FoundPack found) {
  const packs::Pack& pack = found.pack;
  auto folder = packs::pack_files_dir();
  if (!folder) co_return fail(std::move(folder).error());
  std::vector<ModFile> mods;
  bool fabric_api = false;
  for (const auto& mod : pack.mods) {
    ModFile file{mod.fileName, mod.url, mod.sha1, mod.size, std::nullopt};
    if (mod.source == packs::kLocalSource) {
      auto source = CO_TRY(local_source(mod, found.own, *folder));
      file.local_source = std::move(source);
    }
    fabric_api = fabric_api || mod.fileName.starts_with("fabric-api");
    mods.push_back(std::move(file));
  }

  auto& server = app.state<server::Server>();
  const auto path = fmt::format("/api/packs/companion?loader={}&mc={}&fabricApi={}&addFabricApi=true",
                                query_value(pack.loader), query_value(pack.gameVersion), fabric_api);
  auto asking = server::api_get_public(server, app, path);
  auto answer = co_await std::move(asking);
  const auto catalog = server::cached_catalog(server, app);
  if (answer) {
    if (answer->is_object()) {
      if (auto with = answer->find("with"); with != answer->end() && with->is_array())
        for (const auto& element : *with)
          if (auto extra = records::from_value<ModFile>(element)) mods.push_back(std::move(*extra));
    }
    if (auto companion = records::from_value<ModFile>(*answer); companion && catalog->base) {
      companion->url = *catalog->base + companion->url;
      mods.push_back(std::move(*companion));
    }
  }
  auto checked = check_pack_mods(mods, catalog->base);
  if (!checked) co_return fail(std::move(checked).error());
  co_return Result<std::optional<std::vector<ModFile>>>{std::move(mods)};
}

}  // namespace

bool is_mod_file_name(std::string_view name) {
  return name.size() >= 4 && name.size() <= 255 && name.ends_with(".jar") && !name.starts_with('.') &&
         is_plain_name(name) && name.find(':') == std::string_view::npos;
}

Result<std::vector<ModFile>> check_server_mods(std::vector<ModFile> mods, std::string_view base) {
  const std::string base_text = fmt::format("{}/", base);  // the view below points into it
  auto base_url = boost::urls::parse_uri(base_text);
  if (!base_url) return fail(base_url.error().message());
  for (auto& mod : mods) {
    if (!is_mod_file_name(mod.fileName))
      return fail(fmt::format("The server listed a mod with a bad file name: {}", bounded_text(mod.fileName)));
    auto reference = boost::urls::parse_uri_reference(mod.url);
    boost::urls::url resolved;
    if (!reference || !boost::urls::resolve(*base_url, *reference, resolved))
      return fail(fmt::format("The server listed a bad mod address: {}", bounded_text(mod.url)));
    resolved.normalize_scheme();
    if (!on_mod_host(resolved) && !same_origin(resolved, *base_url)) {
      std::string host(host_of(resolved));
      return fail(fmt::format("Refusing to download a mod from {}", bounded_text(host.empty() ? mod.url : host)));
    }
    mod.url = std::string(resolved.buffer());
  }
  return mods;
}

Result<void> check_pack_mods(const std::vector<ModFile>& mods, const std::optional<std::string>& base) {
  std::optional<boost::urls::url_view> base_url;
  if (base)
    if (auto parsed = boost::urls::parse_uri(*base)) base_url = *parsed;
  for (const auto& mod : mods) {
    if (!is_mod_file_name(mod.fileName)) return fail(fmt::format("{} isn't a mod file name", bounded_text(mod.fileName)));
    if (mod.local_source) continue;
    auto url = boost::urls::parse_uri(mod.url);
    const bool allowed = url && (on_mod_host(*url) || (base_url && is_companion_address(*url, *base_url)));
    if (!allowed) return fail(fmt::format("{} doesn't come from Modrinth or CurseForge", bounded_text(mod.fileName)));
  }
  return {};
}

runtime::Task<Result<std::optional<std::vector<ModFile>>>> get_profile_mods(App app, server::Profile profile,
                                                                            std::optional<packs::FoundPack> pack) {
  if (pack) {
    auto listing = pack_mods(app, std::move(*pack));
    co_return co_await std::move(listing);
  }
  auto listing = catalog_mods(app, profile.id);
  co_return co_await std::move(listing);
}

}  // namespace launcher::launch

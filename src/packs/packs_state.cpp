/*
 * Keeps the own packs as a cache of packs.json and friends' packs as a list in memory, and reads,
 * looks up and changes them. A read compares the file's stamp with the cached one and loads again
 * only when they differ; a change edits the file first, then replaces the cache and tells the
 * pages. A refresh notes the shared generation before its request, so an answer that outlives a
 * reset is dropped. register_packs has to run first, since the other functions look up the state
 * it adds.
 */
#include "packs/packs_state.h"


#include "folders/data_folder.h"
#include "platform/open_folder.h"
#include "records/record_file.h"
#include "server/backend_requests.h"

namespace launcher::packs {

std::vector<Pack> Packs::own_or_load(const std::optional<platform::FileStamp>& stamp,
                                     const std::function<std::vector<Pack>()>& load) {
  return own_.with([&](Own& own) {
    // The optional tells "never loaded" from "loaded and empty". When there is no stamp on either
    // side the stamps are equal, and only the missing list makes the first load happen.
    if (!own.packs || own.stamp != stamp) {
      own.packs = load();
      own.stamp = stamp;
    }
    return *own.packs;
  });
}

void Packs::replace_own(std::vector<Pack> packs, std::optional<platform::FileStamp> stamp) {
  own_.set(Own{std::move(packs), stamp});
}

std::vector<Pack> Packs::shared() const {
  return shared_.with([](const Shared& shared) { return shared.packs; });
}

std::uint64_t Packs::shared_generation() const {
  return shared_.with([](const Shared& shared) { return shared.generation; });
}

bool Packs::replace_shared_if(std::uint64_t generation, std::vector<Pack> packs) {
  return shared_.with([&](Shared& shared) {
    // Compared and replaced under one lock, so no reset fits in between: a refresh begun at
    // generation 3 is refused once a reset has made it 4.
    if (generation != shared.generation) return false;
    shared.packs = std::move(packs);
    return true;
  });
}

void Packs::clear_shared() {
  shared_.with([](Shared& shared) { shared.packs.clear(); });
}

void Packs::reset_shared() {
  shared_.with([](Shared& shared) {
    shared.packs.clear();
    ++shared.generation;
  });
}

void register_packs(const App& app) { app.manage(std::make_shared<Packs>()); }

std::vector<Pack> load_own_packs(const App& app) {
  auto path = folders::data_file_path(kPacksFile);
  if (!path) return app.state<Packs>().own_or_load(std::nullopt, [] { return std::vector<Pack>{}; });
  // Taken before the read: a save by another instance in between costs one
  // more read later, never a stale list.
  const auto stamp = platform::file_stamp(*path);
  return app.state<Packs>().own_or_load(stamp, [&] {
    auto bytes = records::read_file_bytes(*path, kMaxPacksFileBytes);
    // The empty list is cached under this stamp like any other, so an unreadable file is not read
    // again until it changes.
    if (!bytes) return std::vector<Pack>{};
    auto packs = packs_from_json_text(*bytes);
    return packs ? std::move(*packs) : std::vector<Pack>{};
  });
}

Result<void> change_own_packs(const App& app, const std::function<Result<bool>(std::vector<Pack>&)>& change) {
  const auto path = TRY(folders::data_file_path(kPacksFile));
  bool written = false;
  // A packs.json that could not be read is moved aside to packs.json.bad
  // before the first save replaces it.
  auto updated = TRY(records::update_record_file<std::vector<Pack>>(
      path,
      [&](std::vector<Pack>& packs) -> Result<bool> {
        written = TRY(change(packs));
        return written;
      },
      {.max_bytes = kMaxPacksFileBytes}));
  // Replaced even when nothing was written, since the list just read from the file may be newer
  // than the cached one. The event comes after, so pages that ask again on hearing it get the new
  // list.
  app.state<Packs>().replace_own(std::move(updated.value), updated.stamp);
  if (written) emit_packs_changed(app);
  return {};
}

std::optional<FoundPack> find_pack(const App& app, std::string_view id) {
  for (auto& pack : load_own_packs(app))
    if (pack.id == id) return FoundPack{std::move(pack), true};
  for (auto& pack : app.state<Packs>().shared())
    if (pack.id == id) return FoundPack{std::move(pack), false};
  return std::nullopt;
}

void emit_packs_changed(const App& app) { app.emit(std::string(kPacksChanged), nullptr); }

runtime::Task<void> refresh_shared_packs(App app) {
  auto& packs = app.state<Packs>();
  auto& server = app.state<server::Server>();
  // Read before the token: the other way round, a reset between the two would pair the old
  // session's token with the new generation, and the old answer would be accepted.
  const std::uint64_t generation = packs.shared_generation();
  auto token = server::session_token(app);
  if (!token) {
    packs.clear_shared();
    co_return;
  }
  auto answer = co_await server::api_request(server, app, "GET", "/api/packs", std::move(token), std::nullopt);
  if (!answer) co_return;
  // A successful answer without a "shared" array leaves this empty and so empties the list; only a
  // failed request keeps the old one.
  std::vector<Pack> received;
  if (answer->is_object()) {
    auto it = answer->find("shared");
    if (it != answer->end() && it->is_array()) received = shared_packs_from_value(*it);
  }
  for (auto& pack : received) pack.shared = false;
  if (packs.replace_shared_if(generation, std::move(received))) emit_packs_changed(app);
}

void request_shared_packs_refresh(const App& app) {
  // Passes a function, not a task, because each run needs a new coroutine that reads the
  // generation and token afresh.
  app.state<Packs>().refresh().request(app.runtime().executor(), [app] { return refresh_shared_packs(app); });
}

void reset_shared_packs(const App& app) {
  app.state<Packs>().refresh().stop();
  app.state<Packs>().reset_shared();
  emit_packs_changed(app);
}

Result<std::filesystem::path> pack_files_dir() {
  const auto data = TRY(folders::data_folder());
  auto folder = data / "pack-files";
  // Made and reached without following a link: the player's mods are
  // copied in through this name, and must land in the data folder.
  TRY(platform::OpenFolder::open_beneath(data, folder, true));
  return folder;
}

}  // namespace launcher::packs

// launcher::packs::Packs: the player's own packs (packs.json, read on first
// use and again whenever the file changed since) and the packs friends share
// (from the backend, never on disk), each list behind its own lock and
// handed out only as copies.
//
// Commands that change the own list take change_permit() for their whole
// run, backend request included, so two overlapping saves cannot each write
// the list as it was before the other. Other instances on the same data
// folder (a named data profile) are kept apart by the file itself: every
// change is made to packs.json as read under its lock, never to this copy.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/guarded.h"
#include "core/result.h"
#include "folders/data_files.h"
#include "packs/pack_records.h"
#include "platform/file_info.h"
#include "runtime/owned_task.h"
#include "runtime/sync.h"

namespace launcher::packs {

class Packs {
 public:
  // The own list, loaded by load under the own lock on first use and
  // whenever packs.json's stamp is no longer the one it was read at.
  std::vector<Pack> own_or_load(const std::optional<platform::FileStamp>& stamp,
                                const std::function<std::vector<Pack>()>& load);
  // The list as the file with this stamp holds it.
  void replace_own(std::vector<Pack> packs, std::optional<platform::FileStamp> stamp = std::nullopt);

  std::vector<Pack> shared() const;
  // The shared generation changes whenever the shared list is emptied for a
  // sign-out, so an answer that was on its way for the old session is dropped.
  std::uint64_t shared_generation() const;
  // Replaces the shared list unless the generation moved on; true when it did.
  bool replace_shared_if(std::uint64_t generation, std::vector<Pack> packs);
  void clear_shared();      // keeps the generation
  void reset_shared();      // empties and moves the generation on

  runtime::Task<runtime::Semaphore::Permit> change_permit() { return changes_.acquire(); }

  // The one refresh of the shared list: a request while it runs makes it
  // run once more after, so a burst of them costs one more refresh, not one
  // each.
  runtime::OwnedTask& refresh() { return refresh_; }

 private:
  struct Own {
    std::optional<std::vector<Pack>> packs;
    std::optional<platform::FileStamp> stamp;  // of the packs.json they were read from
  };
  struct Shared {
    std::vector<Pack> packs;
    std::uint64_t generation = 0;
  };
  Guarded<Own> own_;
  Guarded<Shared> shared_;
  runtime::Semaphore changes_{1};
  runtime::OwnedTask refresh_{runtime::OwnedTask::Meanwhile::run_again};
};

// Registers the Packs state object.
void register_packs(const App& app);

using folders::kPacksFile;
// The list has no length limit of its own, so the file is read up to a size
// no player's packs come near; a larger one is kept aside, never lost.
inline constexpr std::uint64_t kMaxPacksFileBytes = std::uint64_t{1} << 30;
inline constexpr std::string_view kPacksChanged = "packs:changed";

// A copy of the own list; reads packs.json on the first call and after the
// file changed (another instance saved), else answers the copy in memory. A
// missing or unreadable file is an empty list.
std::vector<Pack> load_own_packs(const App& app);

// Changes packs.json as its lock holder: change edits the list the file
// holds now and answers whether to write it. What the file then holds
// becomes the cached list; the pages hear of a write. Fails, leaving file and
// cache as they were, when change or the write fails. Blocks while another
// instance writes: run it on the blocking pool.
Result<void> change_own_packs(const App& app, const std::function<Result<bool>(std::vector<Pack>&)>& change);

// A pack found by id, and whether it is one of the player's own (else a
// friend shares it).
struct FoundPack {
  Pack pack;
  bool own = false;
};

// Own packs first, then shared ones; ids compared byte for byte.
std::optional<FoundPack> find_pack(const App& app, std::string_view id);

void emit_packs_changed(const App& app);

// Replaces the shared list from the backend; failures change nothing.
runtime::Task<void> refresh_shared_packs(App app);

// Starts refresh_shared_packs unless one runs; then it runs once more after
// that one, whatever the number of requests meanwhile.
void request_shared_packs_refresh(const App& app);

// The friends side's reset on sign-out or at the end of a session: empties
// the shared list (stopping any refresh still under way) and tells the pages.
void reset_shared_packs(const App& app);

// The "pack-files" folder of the data folder, made when missing.
Result<std::filesystem::path> pack_files_dir();

}  // namespace launcher::packs

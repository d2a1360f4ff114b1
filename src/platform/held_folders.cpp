#include "platform/held_folders.h"

#include <algorithm>

namespace launcher::platform {
namespace fs = std::filesystem;

namespace {

// The folders held beneath root; none until one is held there.
template <class Held>
auto* folders_of(Held& held, const fs::path& root) {
  const auto found = std::find_if(held.roots.begin(), held.roots.end(),
                                  [&](const auto& r) { return r.root == root.native(); });
  return found == held.roots.end() ? nullptr : &found->folders;
}

}  // namespace

Result<HeldFolders::Reached> HeldFolders::reach(const fs::path& root, std::string_view folder, std::size_t* made) {
  if (made) *made = 0;
  auto held = held_.with([&](Held& h) -> std::shared_ptr<const OpenFolder> {
    const auto* folders = folders_of(h, root);
    if (!folders) return nullptr;
    const auto found = folders->find(folder);
    return found == folders->end() ? nullptr : found->second;
  });
  if (held) return Reached{std::move(held), true};
  return walk(root, folder, false, made);
}

Result<HeldFolders::Reached> HeldFolders::reach_again(const fs::path& root, std::string_view folder,
                                                      std::size_t* made) {
  return walk(root, folder, true, made);
}

Result<std::shared_ptr<const OpenFolder>> HeldFolders::at_its_path(const fs::path& root, std::string_view folder,
                                                                  std::shared_ptr<const OpenFolder> held,
                                                                  std::size_t* made) {
  if (made) *made = 0;
  // A folder that lies where it lay when walked to is still at its path:
  // one look, where a walk for each of thousands of files would cost the
  // run a noticeable part of its time. One that lies elsewhere now is
  // walked to, as what moved may lie above the root and leave it at its
  // path all the same.
  if (held->still_where_noted() || held->is_at(root, fs::path(folder))) return held;
  auto again = TRY(walk(root, folder, true, made));
  return std::move(again.folder);
}

// Walked outside the lock: a walk makes folders and may wait on the disk.
Result<HeldFolders::Reached> HeldFolders::walk(const fs::path& root, std::string_view folder, bool again,
                                               std::size_t* made) {
  auto walked = TRY(OpenFolder::open_beneath(root, fs::path(folder), true, made));
  // Noted now, while no link is known to be on the way: at_its_path() asks
  // whether it still lies there.
  walked.note_where();
  auto opened = std::make_shared<const OpenFolder>(std::move(walked));
  return held_.with([&](Held& h) {
    auto* folders = folders_of(h, root);
    if (!folders && h.count < limit_) folders = &h.roots.emplace_back(Root{root.native(), {}}).folders;
    if (!folders) return Reached{opened, false};
    const auto found = folders->find(folder);
    if (found == folders->end()) {
      if (h.count == limit_) return Reached{opened, false};
      folders->emplace(std::string(folder), opened);
      ++h.count;
      return Reached{opened, false};
    }
    if (!again) return Reached{found->second, true};
    found->second = opened;
    return Reached{opened, false};
  });
}

}  // namespace launcher::platform

#include "folders/moved_tree_mark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/logged_failure.h"
#include "folders/move_error.h"
#include "platform/descriptor_writes.h"

namespace launcher::folders {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::OpenFolder;

namespace {

// A move's id, as MoveInProgress draws it: 32 lower-case hexadecimal digits.
bool looks_like_move_id(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The mark's text, when a plain file of one name is there and holds no more
// than an id's length; none otherwise (a link, a pipe, a second name of a
// player's file, a big file).
std::optional<std::string> mark_text(const OpenFolder& tree) {
  auto fd = tree.open_file(kMoveMarkName);
  struct stat st {};
  if (!fd || ::fstat(fd->get(), &st) != 0 || st.st_nlink != 1 || st.st_size > 64) return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t n = ::read(fd->get(), text.data(), text.size());
  if (n < 0 || n > st.st_size) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Everything in the tree but its mark, each folder walked whole.
class AllButTheMark final : public platform::RemovalChoice {
 public:
  explicit AllButTheMark(std::vector<std::string> names) {
    for (auto& name : names) {
      if (name == kMoveMarkName) continue;
      // Listed as both: a file goes as a file, a folder (which unlinking as
      // a file leaves) is walked.
      listed_.folders.emplace_back(name, kInside);
      listed_.files.push_back(std::move(name));
    }
  }
  std::optional<Listed> listed(Place place) const override {
    if (place == kTop) return listed_;
    return std::nullopt;
  }
  bool removes_folder(Place) const override { return true; }

  static constexpr Place kTop = 0;
  static constexpr Place kInside = 1;

 private:
  Listed listed_;
};

}  // namespace

Result<void> mark_moved_tree(const fs::path& tree, const std::string& move_id) {
  auto folder = OpenFolder::open(tree, false);
  if (!folder) return fail(Error(folder.error().code().message(), folder.error().code()));
  if (folder->entry_kind(kMoveMarkName) != EntryKind::missing) {
    const auto earlier = mark_text(*folder);
    // Empty: a kill came between making a mark and writing its id.
    if (!earlier || !(earlier->empty() || looks_like_move_id(*earlier)))
      return fail(fmt::format("{} is in the way: Hearthlode marks the game folder it moves with a file of that name. "
                              "Move or rename that file, then try again.",
                              (tree / kMoveMarkName).string()));
    folder->remove(kMoveMarkName);
  }
  auto made = folder->create_new_file(kMoveMarkName, 0600);
  if (!made) return fail(Error(made.error().code().message(), made.error().code()));
  auto written = platform::write_all(made->get(), move_id) && ::fsync(made->get()) == 0
                     ? std::error_code()
                     : std::error_code(errno, std::generic_category());
  if (const auto closed = made->close(); !written && closed) written = closed;
  if (written) {
    folder->remove(kMoveMarkName);
    return fail(Error(written.message(), written));
  }
  folder->sync();
  return {};
}

bool carries_move_mark(const OpenFolder& tree, const std::string& move_id) {
  return !move_id.empty() && mark_text(tree) == move_id;
}

void remove_move_mark(const fs::path& tree, const std::string& move_id) {
  auto folder = OpenFolder::open(tree, false);
  if (!folder) return;
  // An empty one is what a kill before its id was written leaves: it holds nothing.
  const auto text = mark_text(*folder);
  if (!text || (*text != move_id && !text->empty())) return;
  folder->remove(kMoveMarkName);
  folder->sync();
}

Result<void> remove_marked_tree(const fs::path& tree) {
  fs::path own = tree.lexically_normal();
  if (!own.has_filename()) own = own.parent_path();
  auto base = TRY(OpenFolder::open(own.parent_path(), false));
  const std::string name = own.filename().string();
  auto self = base.child_folder(name, false);
  // Not a folder (gone, or a link): nothing of a tree to take here.
  if (!self) return base.remove_tree(name);
  // A read-only top folder is opened up, as a removal does for every
  // folder beneath it.
  if (const auto status = self->status(); status && (status->mode & S_IRWXU) != S_IRWXU)
    log_if_failed("game folder", self->set_mode(static_cast<int>(status->mode | S_IRWXU) & 07777));
  const auto names = self->names();
  if (!names) return base.remove_tree(name);
  TRY(self->remove_within(AllButTheMark(*names), AllButTheMark::kTop));
  return base.remove_tree(name);
}

}  // namespace launcher::folders

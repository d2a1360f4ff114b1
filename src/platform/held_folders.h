// The folders beneath a root that a job writes many files into (a download
// run, an archive unpacked), each reached from its root once, without
// following a link (OpenFolder::open_beneath), and then held open: walking
// down again for each of thousands of small files would cost the job a
// noticeable part of its time. A folder held keeps its descriptor when the
// player moves it away meanwhile (out of the game folder, say), and what is
// renamed into it would land wherever it went: at_its_path() is asked before
// a file is put in place. Safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "platform/open_folder.h"

namespace launcher::platform {

class HeldFolders {
 public:
  // limit: folders held open at once. Past it a folder is reached for its
  // caller alone, every time.
  explicit HeldFolders(std::size_t limit) : limit_(limit) {}

  struct Reached {
    std::shared_ptr<const OpenFolder> folder;
    bool held_before = false;  // reached for an earlier caller, not walked to just now
  };
  // The folder at `folder`, which lies beneath root, made with the folders
  // above it when missing. made (when given) counts the last folders on the
  // way this call made, as open_beneath counts them, after a failure too: a
  // folder made and then swapped for something else is still the caller's
  // to take back. When two callers walk to one new folder at once, the
  // first to come back is the one held.
  // The folder is given as its path's text: a caller placing thousands of
  // files into a few held folders makes no path object for each.
  Result<Reached> reach(const std::filesystem::path& root, std::string_view folder, std::size_t* made = nullptr);
  // The same, walked to afresh even when one is held (that one may have been
  // taken away since it was reached), and held in its place.
  Result<Reached> reach_again(const std::filesystem::path& root, std::string_view folder,
                              std::size_t* made = nullptr);
  // held, reached for `folder`, when it still is the folder at that path as
  // a walk from root reaches it: when it lies where the system had it once
  // walked to (OpenFolder::still_where_noted), else when a walk reaches it
  // now (OpenFolder::is_at); else the folder there now, as reach_again()
  // finds it. A root that is a link the player points elsewhere meanwhile
  // is not looked at again: its old target, where the run began, keeps
  // what it began there.
  Result<std::shared_ptr<const OpenFolder>> at_its_path(const std::filesystem::path& root, std::string_view folder,
                                                        std::shared_ptr<const OpenFolder> held,
                                                        std::size_t* made = nullptr);

 private:
  Result<Reached> walk(const std::filesystem::path& root, std::string_view folder, bool again, std::size_t* made);
  // Looked up by a view of the folder's text.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // Folders reached from another root were checked for links along another
  // way: each root holds its own, by the folder's path.
  struct Root {
    std::string root;
    std::unordered_map<std::string, std::shared_ptr<const OpenFolder>, TextHash, std::equal_to<>> folders;
  };
  struct Held {
    std::vector<Root> roots;
    std::size_t count = 0;
  };
  std::size_t limit_;
  Guarded<Held> held_;
};

}  // namespace launcher::platform

// A write that fails on a folder that cannot be changed (a file system
// remounted read-only after an error) names what it could not change: the
// player must be able to find it.
#include "platform/descriptor_writes.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/path_changes.h"
#include "platform/whole_file.h"
#include "records/record_file.h"
#include "support/forked_jobs.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Makes folder read-only for the calling process and answers the error a
// change there then meets, or 0 when it cannot. Root changes any folder
// whatever its mode, so it gets a read-only bind mount in a mount namespace
// of its own, as a remounted file system would be; anyone else gets the
// folder's mode.
int make_read_only(const fs::path& folder) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0 ? EACCES : 0;
  if (::unshare(CLONE_NEWNS) != 0) return 0;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 0;
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return 0;
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return 0;
  return EROFS;
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FailedWrites, NameTheFileOrFolderOnAFolderThatCannotBeChanged) {
  {
    test::TempDir probe;
    if (test::run_forked_at_once(1, [&](int) { return make_read_only(probe.path()) != 0; }) != 1)
      GTEST_SKIP() << "no way to make a folder read-only here";
  }
  struct Case {
    const char* shows;
    std::function<void(const fs::path& folder)> before;  // while the folder is writable
    std::function<Result<void>(const fs::path& folder)> change;
    std::optional<std::string> action;  // none: a success
    const char* name;                   // what the failure names, in the folder
    bool as_root_only = false;
  };
  const Case cases[] = {
      {"a record file replaced whole", nullptr,
       [](const auto& folder) { return write_file_atomic(folder / "settings.json", "{}"); }, "write",
       "settings.json"},
      {"a private record in a folder that is private already",
       [](const auto& folder) { ::chmod(folder.c_str(), 0700); },
       [](const auto& folder) { return write_private_file(folder / "session.json", "{}"); }, "write",
       "session.json", true},
      {"a record changed under its lock file",
       [](const auto& folder) { put(folder / "packs.json.lock", ""); },
       [](const auto& folder) {
         return records::change_record_file<std::vector<std::string>>(
             folder / "packs.json", [](std::vector<std::string>& names) -> Result<bool> {
               names.push_back("pack");
               return true;
             });
       },
       "write", "packs.json"},
      {"a lock file that is not there yet", nullptr,
       [](const auto& folder) -> Result<void> {
         auto lock = FileLock::acquire(folder / "packs.json.lock");
         if (!lock) return fail(lock.error());
         return {};
       },
       "lock", "packs.json.lock"},
      {"a file removed", [](const auto& folder) { put(folder / "account.json", "{}"); },
       [](const auto& folder) { return remove_file(folder / "account.json"); }, "remove", "account.json"},
      {"a file that is not there needs no removing", nullptr,
       [](const auto& folder) { return remove_file(folder / "account.json"); }, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    if (c.as_root_only && ::geteuid() != 0) continue;  // the owner may narrow a folder's mode, which opens it again
    test::TempDir dir;
    const fs::path folder = dir / "data";
    fs::create_directories(folder);
    if (c.before) c.before(folder);
    const int as_expected = test::run_forked_at_once(1, [&](int) {
      const int error = make_read_only(folder);
      if (error == 0) return false;
      const auto changed = c.change(folder);
      const std::string expected =
          c.action ? fmt::format("Couldn't {} {}: {}", *c.action, (folder / c.name).string(), std::strerror(error))
                   : std::string("a success");
      const std::string answered = changed ? std::string("a success") : std::string(changed.error());
      if (answered == expected) return true;
      std::fprintf(stderr, "expected: %s\nanswered: %s\n", expected.c_str(), answered.c_str());
      return false;
    });
    EXPECT_EQ(as_expected, 1);
    ::chmod(folder.c_str(), 0700);  // the temporary folder is removed afterwards
  }
}

}  // namespace
}  // namespace launcher::platform

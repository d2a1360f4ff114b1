#include "records/record_file.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/log_line.h"
#include "core/logged_failure.h"
#include "platform/path_changes.h"
#include "platform/descriptor_writes.h"

namespace launcher::records {
namespace {

std::filesystem::path broken_copy(std::filesystem::path path, int age) {
  path += age == 0 ? std::string(".bad") : ".bad." + std::to_string(age);
  return path;
}

}  // namespace

Result<void> keep_if_broken(const std::filesystem::path& path, std::uint64_t max_bytes,
                            const std::function<bool(std::string_view)>& reads_as_record) {
  struct stat info {};
  // Links and anything but a regular file are left alone: the write
  // replaces the entry itself, and there is nothing of ours to lose.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  auto bytes = platform::read_whole_file(path, max_bytes);
  if (bytes && reads_as_record(*bytes)) return {};
  if (bytes) {
    if (auto newest = read_file_bytes(broken_copy(path, 0), max_bytes); newest && *newest == *bytes) return {};
  }
  // The oldest copy goes; the rest move one place on.
  for (int age = kKeptBrokenCopies - 1; age >= 1; --age)
    log_if_failed("records", platform::rename_path(broken_copy(path, age - 1), broken_copy(path, age)));
  // Renaming keeps the file whoever owns it and however large it is, where a
  // copy would need to read it.
  if (const auto moved = platform::rename_path(path, broken_copy(path, 0)); !moved)
    return fail(platform::file_failure("set aside", path, moved.error().code().value()));
  log_line("records", fmt::format("kept {} as {}: {}", path.string(), broken_copy(path, 0).string(),
                                   bytes ? std::string("not a readable record") : bytes.error()));
  return {};
}

std::filesystem::path lock_file_path(const std::filesystem::path& path) {
  auto lock = path;
  lock += ".lock";
  return lock;
}

}  // namespace launcher::records

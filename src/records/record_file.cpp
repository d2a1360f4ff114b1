#include "records/record_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace launcher::records {
namespace {

std::filesystem::path broken_copy(std::filesystem::path path, int age) {
  path += age == 0 ? std::string(".bad") : ".bad." + std::to_string(age);
  return path;
}

}  // namespace

void keep_if_broken(const std::filesystem::path& path, const std::function<bool(std::string_view)>& reads_as_record) {
  struct stat info {};
  // Links and anything but a regular file are left alone.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  auto bytes = read_file_bytes(path);
  if (!bytes || reads_as_record(*bytes)) return;
  if (auto newest = read_file_bytes(broken_copy(path, 0)); newest && *newest == *bytes) return;
  // The oldest copy goes; the rest move one place on.
  for (int age = kKeptBrokenCopies - 1; age >= 1; --age)
    (void)std::rename(broken_copy(path, age - 1).c_str(), broken_copy(path, age).c_str());
  platform::keep_copy_beside(path, ".bad");
}

}  // namespace launcher::records

/*
 * Repeats write(2) until a run of bytes is out, and turns an errno value into an Error whose text
 * names the action and the path.
 */
#include "platform/descriptor_writes.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace launcher::platform {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write, say 4096 of 10000 bytes, leaves the other 5904 for the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Error file_failure(std::string_view action, const std::filesystem::path& path, int error) {
  const std::error_code code(error, std::generic_category());
  return Error(fmt::format("Couldn't {} {}: {}", action, path.string(), code.message()), code);
}

Error write_failure(const std::filesystem::path& path, int error) { return file_failure("write", path, error); }

}  // namespace launcher::platform

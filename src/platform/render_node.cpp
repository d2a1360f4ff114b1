/*
 * Probes render nodes by opening them, since an entry's existence alone doesn't show that this
 * user may use it.
 */
#include "platform/render_node.h"

#include <fcntl.h>
#include <unistd.h>

namespace launcher::platform {

bool usable_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop with false instead of throwing.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

}  // namespace launcher::platform

/*
 * Fills buffers with random bytes from the kernel, asking again until the whole span is filled;
 * any error but an interrupted call goes to die().
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/result.h"

namespace launcher::platform {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  fill_random(out);
  return out;
}

void fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // One call may give fewer bytes than asked: after 256 of 1000, the next asks for 744 at offset
    // 256.
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      die(std::string("the system gave no random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace launcher::platform

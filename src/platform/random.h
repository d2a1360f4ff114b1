// Random bytes from the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace launcher::platform {

// n bytes from the kernel's generator. A system that cannot supply them
// cannot keep tokens secret, so that ends the process.
std::vector<std::uint8_t> random_bytes(std::size_t n);
// The same into out, allocating nothing: safe in a freshly forked child.
void fill_random(std::span<std::uint8_t> out);

}  // namespace launcher::platform

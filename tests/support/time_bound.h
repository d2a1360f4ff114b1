// Time bounds that tests assert, stretched in sanitized builds, whose code
// runs several times slower than the ordinary build's.
#pragma once

#include <chrono>

namespace launcher::test {

// The bound for this build: `bound` itself in an ordinary build.
std::chrono::milliseconds time_bound(std::chrono::milliseconds bound);

}  // namespace launcher::test

/*
 * Multiplies a bound by a factor fixed at compile time, which is 1 unless the build defines
 * another.
 */
#include "support/time_bound.h"

#ifndef HEARTHLODE_TEST_TIME_FACTOR
#define HEARTHLODE_TEST_TIME_FACTOR 1
#endif

namespace launcher::test {

std::chrono::milliseconds time_bound(std::chrono::milliseconds bound) { return bound * HEARTHLODE_TEST_TIME_FACTOR; }

}  // namespace launcher::test

#undef HEARTHLODE_TEST_TIME_FACTOR

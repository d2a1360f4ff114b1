#pragma once

namespace launcher::platform {

// The cores this process may run on (its affinity, as taskset or a
// container sets it), at least 1. The machine may have more.
unsigned usable_cores();

}  // namespace launcher::platform

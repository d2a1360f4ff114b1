#pragma once

#include <filesystem>

namespace launcher::platform {

// Whether the machine has a GPU that programs may render with: a DRM render
// node (renderD*) under `dri` that this user can open for reading and
// writing. Machines without a GPU, or whose GPU is not handed to this user,
// have none.
bool usable_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace launcher::platform

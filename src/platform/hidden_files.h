#pragma once

#include <filesystem>

namespace launcher::platform {

// Hides a file or folder from ordinary listings. On Linux a name that starts
// with "." is hidden already and there is no attribute to add, so this does
// nothing; the callers name their hidden folders with a leading dot.
inline void set_hidden(const std::filesystem::path&) {}

}  // namespace launcher::platform

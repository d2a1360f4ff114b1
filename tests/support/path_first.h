// Puts a folder first on PATH for the lifetime of the object, so that a fake
// program there (a desktop opener) stands in for the system's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace launcher::test {

class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", (folder.string() + (old_ ? ":" + *old_ : "")).c_str(), 1);
  }
  ~PathFirst() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace launcher::test

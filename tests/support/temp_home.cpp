/*
 * Gives a test folders of its own from mkdtemp, and for two of the fixtures also redirects
 * environment variables to them. Old values are saved before the change and put back on
 * destruction. The environment belongs to the whole process, so fixtures that set the same
 * variable must end in reverse order.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace launcher::test {
namespace {

// The default parent is looked up at each call, so it follows a TMPDIR changed by TempTmpdir.
std::filesystem::path make_temp_dir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
  std::string pattern = (parent / "hearthlode-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Keeps an unset variable (nullopt) apart from an empty one, so restore_env can unset it again.
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

}  // namespace

TempHome::TempHome()
    : root_(make_temp_dir()),
      old_home_(get_env("HOME")),
      old_data_home_(get_env("XDG_DATA_HOME")),
      old_profile_(get_env("LAUNCHER_PROFILE")) {
  std::filesystem::create_directories(data_home());
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  unsetenv("LAUNCHER_PROFILE");
}

TempHome::~TempHome() {
  restore_env("HOME", old_home_);
  restore_env("XDG_DATA_HOME", old_data_home_);
  restore_env("LAUNCHER_PROFILE", old_profile_);
  std::error_code ec;
  // With an error code a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::TempDir(const std::filesystem::path& parent) : path_(make_temp_dir(parent)) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// dir_ is declared first, so its folder is made under the old TMPDIR.
TempTmpdir::TempTmpdir() : old_tmpdir_(get_env("TMPDIR")) { setenv("TMPDIR", dir_.path().c_str(), 1); }

TempTmpdir::~TempTmpdir() { restore_env("TMPDIR", old_tmpdir_); }

}  // namespace launcher::test

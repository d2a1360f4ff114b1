// Points HOME and XDG_DATA_HOME into a fresh temporary folder for the
// lifetime of the fixture, and puts them back afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace launcher::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }      // the temporary folder
  std::filesystem::path home() const { return root_ / "home"; }    // HOME
  std::filesystem::path data_home() const { return root_ / "home/.local/share"; }  // XDG_DATA_HOME

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_home_, old_data_home_, old_profile_;
};

// A fresh, empty temporary folder removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);  // made inside parent
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Points TMPDIR into a fresh temporary folder for the lifetime of the
// fixture, and puts it back afterwards: what the code under test makes and
// sweeps there is its own, never another test process's.
class TempTmpdir {
 public:
  TempTmpdir();
  ~TempTmpdir();
  TempTmpdir(const TempTmpdir&) = delete;
  TempTmpdir& operator=(const TempTmpdir&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return dir_ / p; }

 private:
  TempDir dir_;
  std::optional<std::string> old_tmpdir_;
};

}  // namespace launcher::test

// Game arguments handed to Java through an argument file ("@file", which
// Java reads from 9 on) rather than on the command line, which every local
// user can read (/proc/<pid>/cmdline): the access token travels that way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/temporary_folder.h"

namespace launcher::process {

// The file's text: one argument a line, each in double quotes with
// backslashes, quotes and line breaks escaped, so that Java reads back
// exactly these arguments, empty ones and ones with spaces or '#' included.
std::string java_argument_file_text(const std::vector<std::string>& args);

// An argument file in a folder of its own that only this user can enter,
// itself readable by this user alone. It and its folder are removed when the
// object goes: the game has read it by the time its start-up check ends.
class GameArgFile {
 public:
  // Fails with the system's description of the error.
  static Result<GameArgFile> write(const std::vector<std::string>& args);

  std::filesystem::path path() const { return folder_.path() / kName; }
  // The argument that stands for the file on the command line.
  std::string argument() const { return "@" + path().string(); }

 private:
  static constexpr const char* kFolderName = "hearthlode-args";
  static constexpr const char* kName = "args";
  explicit GameArgFile(platform::TemporaryFolder folder) : folder_(std::move(folder)) {}
  platform::TemporaryFolder folder_;
};

}  // namespace launcher::process

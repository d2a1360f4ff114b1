// The values this build uses where the game's metadata and the backend
// distinguish operating systems, kept in one table.
#pragma once

#include <string_view>

namespace launcher::platform {

struct OsValues {
  std::string_view rule_os_name;           // "os.name" in library and argument rules
  std::string_view natives_key;            // the key of a library's "natives" map
  std::string_view java_runtime_platform;  // the platform key of the Java-runtime index
  std::string_view java_program;           // the java executable inside a runtime folder
  std::string_view class_path_separator;   // between class-path entries
  std::string_view system_report_os;       // "os" in the system report
  std::string_view system_report_arch;     // "arch" in the system report
  std::string_view update_target;          // the target of the backend's update path
  std::string_view update_arch;            // the architecture of the backend's update path
};

inline constexpr OsValues kOs = {
    .rule_os_name = "linux",
    .natives_key = "linux",
    .java_runtime_platform = "linux",
    .java_program = "bin/java",
    .class_path_separator = ":",
    .system_report_os = "linux",
    .system_report_arch = "x86_64",
    .update_target = "linux",
    .update_arch = "x86_64",
};

}  // namespace launcher::platform

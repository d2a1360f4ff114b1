/*
 * Compiles two Java fixtures into jars with the JDK's own tools and keeps the bytes in memory for
 * the rest of the process. processor_jars checks that the tools exist, runs them one after another
 * through run_java_tool in a temporary folder, and hands out a pointer to the one shared result.
 */
#include "support/java_tools.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/whole_file.h"
#include "support/golden.h"
#include "support/temp_home.h"

namespace launcher::test {

namespace fs = std::filesystem;

bool java_tools_available() {
  std::error_code ec;
  return fs::exists("/usr/bin/javac", ec) && fs::exists("/usr/bin/jar", ec) && fs::exists("/usr/bin/java", ec);
}

bool run_java_tool(const std::string& tool, std::vector<std::string> args) {
  auto run = platform::run_captured({.program = tool, .args = std::move(args), .search_path = true},
                                    std::chrono::seconds(120));
  // Without a run there is only the start error to show; otherwise the tool's standard error
  // explains the failure.
  if (!run || run->status.code != 0) {
    ADD_FAILURE() << tool << " failed: " << (run ? run->err : run.error());
    return false;
  }
  return true;
}

const ProcessorJars* processor_jars() {
  // The static is built once, on the first call, and a failure is kept as well: later calls answer
  // null without running the tools again.
  static const std::optional<ProcessorJars> built = []() -> std::optional<ProcessorJars> {
    if (!java_tools_available()) return std::nullopt;
    TempDir dir;
    const fs::path fixtures = tests_folder() / "minecraft" / "forge" / "fixtures";
    const fs::path helper_classes = dir / "helper", processor_classes = dir / "processor";
    const fs::path helper = dir / "helper.jar", processor = dir / "processor.jar";
    // The order matters: the processor is compiled against the helper's classes, and the first
    // failure skips the remaining steps. The "cfe" form also names FakeProcessor as the jar's
    // entry point.
    const bool ok =
        run_java_tool("javac", {"-d", helper_classes.string(), (fixtures / "Helper.java").string()}) &&
        run_java_tool("jar", {"cf", helper.string(), "-C", helper_classes.string(), "."}) &&
        run_java_tool("javac", {"-cp", helper_classes.string(), "-d", processor_classes.string(),
                                (fixtures / "FakeProcessor.java").string()}) &&
        run_java_tool("jar", {"cfe", processor.string(), "FakeProcessor", "-C", processor_classes.string(), "."});
    if (!ok) return std::nullopt;
    auto processor_bytes = platform::read_file_bytes(processor);
    auto helper_bytes = platform::read_file_bytes(helper);
    if (!processor_bytes || !helper_bytes) return std::nullopt;
    return ProcessorJars{std::move(*processor_bytes), std::move(*helper_bytes)};
  }();
  // The pointer refers to the static, so callers must not delete it.
  return built ? &*built : nullptr;
}

}  // namespace launcher::test

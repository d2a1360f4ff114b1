// The launch tests' stand-in for the game must not outlive the test that
// started it: once its working folder is gone, nobody can tell it to end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/child_process.h"
#include "support/golden.h"
#include "support/java_tools.h"
#include "support/temp_home.h"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FakeGame, EndsByItselfOnceItsWorkingFolderIsGone) {
  if (!java_tools_available()) GTEST_SKIP() << "no JDK";
  TempDir dir;
  const fs::path sources = tests_folder() / "launch" / "fixtures" / "fake_game";
  ASSERT_TRUE(run_java_tool("javac", {"--release", "17", "-d", (dir / "classes").string(),
                                      (sources / "FakeGame.java").string(), (sources / "FakeLibrary.java").string()}));
  fs::create_directories(dir / "instance");
  auto child = platform::ChildProcess::start(
      {.program = "/usr/bin/java", .args = {"-cp", (dir / "classes").string(), "FakeGame"},
       .working_folder = dir / "instance"},
      platform::Stdio::pipe, platform::Stdio::null);
  ASSERT_TRUE(child) << child.error();
  // Waiting in its folder once it has printed its log event.
  std::string out;
  char buffer[4096];
  for (ssize_t n; out.find("</log4j:Event>") == std::string::npos &&
                  (n = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ASSERT_NE(out.find("</log4j:Event>"), std::string::npos) << out;

  fs::remove_all(dir / "instance");
  auto status = child->wait_until(std::chrono::steady_clock::now() + 20s);
  if (!status) {
    child->kill();
    child->wait();
  }
  ASSERT_TRUE(status) << "still waiting for a \"quit\" file in a folder that is gone";
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace launcher::test

#include "platform/child_process.h"

#include <signal.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec shell(std::string script) { return {.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

// Dead: no such process, or a zombie that only waits for its parent to reap it.
bool process_dead(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t read_pid(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(RunCaptured, KeepsBothOutputsApartWithTheExitCode) {
  auto run = run_captured(shell("printf out; printf 'err\\nline' >&2; exit 3"), 5s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err\nline");
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(RunCaptured, ArgumentsReachTheProgramUnsplitAndUnexpanded) {
  auto run = run_captured({.program = "/bin/echo", .args = {"a b", "$HOME", "*;"}}, 5s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "a b $HOME *;\n");
}

TEST(RunCaptured, AProgramThatCannotRunGivesTheSystemsText) {
  auto missing = run_captured({.program = "/nonexistent/java", .args = {"-version"}}, 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(RunCaptured, AChildPastItsLimitIsKilledWithWhatItStartedAndReaped) {
  test::TempDir dir;
  // The shell starts a background sleeper that keeps the output pipes open
  // and then sleeps itself: both must be gone once the run returns.
  auto spec = shell("echo started >&2; sleep 30 & echo $! > '" + (dir / "grandchild").string() +
                    "'; echo $$ > '" + (dir / "child").string() + "'; sleep 30");
  auto begin = std::chrono::steady_clock::now();
  auto run = run_captured(spec, 300ms);
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->err, "started\n");
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_LT(took, 5s);
  // The child is reaped here; the grandchild, killed with the group, is
  // left for init to reap.
  pid_t child = read_pid(dir / "child");
  EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH);
  pid_t grandchild = read_pid(dir / "grandchild");
  for (int i = 0; i < 200 && !process_dead(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_dead(grandchild));
}

TEST(RunCaptured, AChildThatClosesItsOutputButStaysIsStillTimedOut) {
  auto run = run_captured(shell("exec >/dev/null 2>&1; sleep 30"), 300ms);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->status.signal, SIGKILL);
}

TEST(ChildProcess, StandardInputIsEmptyAndTheWorkingFolderIsSet) {
  test::TempDir dir;
  auto run = run_captured({.program = "/bin/sh", .args = {"-c", "cat; pwd"}, .working_folder = dir.path()}, 5s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

}  // namespace
}  // namespace launcher::platform

#include "platform/child_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// A child that prints without pause is still stopped at the time limit, and
// one that floods its output costs no more memory than the cap.
TEST(RunCaptured, ABusyChildIsBoundInTimeAndInWhatIsKept) {
  struct Case {
    const char* name;
    std::string script;
    bool times_out;
  };
  const Case cases[] = {
      {"a steady trickle past the limit", "i=0; while [ $i -lt 400 ]; do echo x >&2; sleep 0.01; i=$((i+1)); done",
       true},
      {"a flood on both outputs", "head -c 30000000 /dev/zero; head -c 30000000 /dev/zero >&2", false},
  };
  constexpr std::size_t kCap = 64 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    auto run = run_captured(shell(c.script), c.times_out ? 500ms : 60s, kCap);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->timed_out, c.times_out);
    EXPECT_LE(run->out.size(), kCap);
    EXPECT_LE(run->err.size(), kCap);
    if (c.times_out) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    } else {
      EXPECT_EQ(run->out, std::string(kCap, '\0'));
      EXPECT_EQ(run->status.code, 0);
    }
  }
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

// Waits a few seconds at most for the process to be dead.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 300 && !process_dead(pid); ++i) std::this_thread::sleep_for(10ms);
  return process_dead(pid);
}

// The child's exit ends its run, not the end of its outputs: what it left
// running in its group, holding the outputs or not, ends with it, and the
// run answers the child's own exit and what it wrote.
TEST(RunCaptured, TheChildsExitEndsTheRunAndWhatItLeftInItsGroup) {
  struct Case {
    const char* name;
    std::string left;  // started in the background before the child exits
  };
  const Case cases[] = {
      {"a sleeper holding the outputs", "sleep 600"},
      {"a sleeper holding the outputs that ignores SIGTERM", "sh -c \"trap '' TERM; exec sleep 600\""},
      {"a sleeper that let go of the outputs", "sleep 600 >/dev/null 2>&1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto pid_file = dir / "left";
    auto run = run_captured(shell(c.left + " & echo $! > '" + pid_file.string() + "'; echo done; exit 3"), 10s,
                            kMaxCapturedBytes, {.output_grace = 100ms});
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out) << "the run waited for the outputs, not for the exit";
    EXPECT_EQ(run->status.code, 3);
    EXPECT_EQ(run->out, "done\n");
    const pid_t left = read_pid(pid_file);
    ASSERT_GT(left, 0);
    EXPECT_TRUE(ends_soon(left)) << "what the child started outlived it";
  }
}

// The grace after the exit is still bounded by the stop flag: a stop that
// comes while a leftover holds the outputs ends the run at once.
TEST(RunCaptured, AStopDuringTheGraceAfterTheExitEndsTheRun) {
  test::TempDir dir;
  const auto pid_file = dir / "left";
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    for (int i = 0; i < 1000 && read_pid(pid_file) <= 0; ++i) std::this_thread::sleep_for(10ms);
    stop = true;
  });
  auto run = run_captured_tail(shell("sleep 600 & echo $! > '" + pid_file.string() + "'; exit 0"), stop, 1024,
                               {.output_grace = std::chrono::hours(1)});
  stopper.join();
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->stopped);
  EXPECT_TRUE(ends_soon(read_pid(pid_file)));
}

TEST(ChildProcess, StandardInputIsEmptyAndTheWorkingFolderIsSet) {
  test::TempDir dir;
  auto run = run_captured({.program = "/bin/sh", .args = {"-c", "cat; pwd"}, .working_folder = dir.path()}, 5s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

// A status that cannot be had is no status: a child reaped already must not
// pass for one that exited with code 0.
TEST(ChildProcess, WaitingForAChildReapedAlreadyGivesNoStatus) {
  auto child = ChildProcess::start(shell("exit 0"), Stdio::null, Stdio::null);
  ASSERT_TRUE(child) << child.error();
  auto first = child->wait();
  EXPECT_EQ(first.code, 0);
  auto again = child->wait();
  EXPECT_FALSE(again.code.has_value());
  EXPECT_FALSE(again.signal.has_value());
}

void on_signal(int) {}

// The child runs in the launcher's memory until its exec: what it sets up
// for itself (signal handling, session, working folder, standard streams)
// must stay its own, and none of the launcher's handlers may reach it.
TEST(ChildProcess, WhatTheChildSetsUpForItselfLeavesTheLauncherAsItWas) {
  struct sigaction handler {}, ignore {}, old_usr1 {}, old_pipe {};
  handler.sa_handler = on_signal;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &old_usr1), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  struct stat input_before {};
  ASSERT_EQ(::fstat(0, &input_before), 0);
  const auto folder = std::filesystem::current_path();
  const pid_t group = ::getpgrp(), session = ::getsid(0);

  test::TempDir dir;
  auto run = run_captured({.program = "/bin/sh",
                           .args = {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"},
                           .working_folder = dir.path(),
                           .own_session = true},
                          5s);

  struct sigaction usr1_now {}, pipe_now {};
  ::sigaction(SIGUSR1, &old_usr1, &usr1_now);
  ::sigaction(SIGPIPE, &old_pipe, &pipe_now);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(usr1_now.sa_handler, &on_signal);
  EXPECT_EQ(pipe_now.sa_handler, SIG_IGN);
  struct stat input_after {};
  ASSERT_EQ(::fstat(0, &input_after), 0);
  EXPECT_EQ(input_after.st_ino, input_before.st_ino);
  EXPECT_EQ(input_after.st_dev, input_before.st_dev);
  EXPECT_EQ(std::filesystem::current_path(), folder);
  EXPECT_EQ(::getpgrp(), group);
  EXPECT_EQ(::getsid(0), session);
  // The child ignores nothing the launcher ignored: SIGPIPE is its default.
  const unsigned long long ignored = std::stoull(run->out, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << run->out;
}

}  // namespace
}  // namespace launcher::platform

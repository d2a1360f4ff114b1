/*
 * Runs check_program_starts against small shell scripts and against real programs, and compares
 * its result with the expected error. Each script case gets a fresh temporary folder, in which the
 * script is written, made executable and then started with a 300 ms limit. A pass needs the
 * announced version as the answer and a normal end in time; otherwise the error says which of
 * these went wrong.
 */
#include "updater/start_check.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::updater {
namespace {

// Programs as scripts: the check starts whatever the kernel starts.
TEST(StartCheck, PassesOnlyAProgramThatAnswersItsVersionAtOnceFromACleanStart) {
  struct Case {
    const char* name;
    std::string script;  // after "#!/bin/sh"
    const char* version;
    const char* error;   // none when it passes
  };
  // The crashing script prints the right version before it kills itself, so a correct answer alone
  // is not enough. In the argument case any failed test leads to exit 9 before the echo, and the
  // check would report that code.
  const Case cases[] = {
      {"answers its version", "echo 0.2.0", "0.2.0", nullptr},
      {"answers the version announced with a v", "echo 0.2.0", "v0.2.0", nullptr},
      // Started as the desktop would: nothing of this process's environment.
      {"sees only the check's argument, no inherited variable",
       "[ \"$#\" = 1 ] && [ \"$1\" = --start-check ] && [ -z \"$HEARTHLODE_INHERITED\" ] || exit 9\necho 0.2.0",
       "0.2.0", nullptr},
      {"answers another version", "echo 0.1.9", "0.2.0",
       "the new program does not start on this computer: it answered \"0.1.9\" where \"0.2.0\" was expected"},
      {"answers nothing", "exit 0", "0.2.0",
       "the new program does not start on this computer: it answered \"\" where \"0.2.0\" was expected"},
      {"fails as a loader does", "echo 'error while loading shared libraries: libz.so.9' >&2\nexit 127", "0.2.0",
       "the new program does not start on this computer: it ended with code 127 (\"error while loading shared "
       "libraries: libz.so.9\")"},
      {"crashes", "echo 0.2.0\nkill -SEGV $$", "0.2.0",
       "the new program does not start on this computer: it ended by signal 11"},
      {"never answers", "sleep 30", "0.2.0",
       "the new program does not start on this computer: it did not answer within 0.3 seconds"},
  };
  ::setenv("HEARTHLODE_INHERITED", "1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher::test::TempDir dir;
    const auto program = dir / ".hearthlode.tmp-0123456789ab";
    launcher::test::write_file(program, std::string("#!/bin/sh\n") + c.script + "\n");
    ::chmod(program.c_str(), 0755);
    const auto began = std::chrono::steady_clock::now();
    auto checked = check_program_starts(program, c.version, std::chrono::milliseconds(300));
    // The silent script sleeps for 30 s; staying under 10 s shows that the check gives up at its
    // limit instead of waiting for the program to end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    if (!c.error) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
  ::unsetenv("HEARTHLODE_INHERITED");
}

TEST(StartCheck, AProgramThatCannotBeStartedSaysWhy) {
  launcher::test::TempDir dir;
  auto missing = check_program_starts(dir / "hearthlode", "0.2.0", std::chrono::seconds(5));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("the new program does not start on this computer: ")) << missing.error();
  // The text after the fixed start includes the system's own message for a missing file.
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

// The real program of the tests, built with the launcher's own answer.
TEST(StartCheck, TheProgramsAnswerTheirOwnVersion) {
  EXPECT_TRUE(check_program_starts(UPDATE_PROBE_NEW, "9.9.9", kStartCheckLimit));
  EXPECT_TRUE(check_program_starts(UPDATE_PROBE_OLD, "0.1.4", kStartCheckLimit));
}

}  // namespace
}  // namespace launcher::updater

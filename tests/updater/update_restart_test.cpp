/*
 * Drives update_restart on a fixture whose process operations are logged instead of done, then
 * compares the answer, the program file's bytes, the process log and the statuses sent. A test
 * hands a signed release to the updates state with replace_pending; update_restart checks it,
 * writes it over the program and starts it. The release leaves its slot once that works and stays
 * after a failure or a refusal, which is why several tests restart twice on one fixture.
 */
#include "updater/update_restart.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/temporary_name.h"
#include "support/elf_program.h"
#include "support/file_tree.h"
#include "updater/updater_fixture.h"

namespace launcher::updater {
namespace {

using test::UpdaterFixture;
using launcher::test::read_file;
using launcher::test::version_comment;
using launcher::test::write_file;

// The install refuses bytes that are not a program for this computer, so the new program needs a
// real header, which elf_program supplies. The old one is only replaced and compared, so plain
// text will do for it.
const std::string kNewProgram = launcher::test::elf_program({}, "new program");

class UpdateRestart : public ::testing::Test {
 protected:
  void SetUp() override { write_file(f_.program(), "old program"); }

  // The signature covers the bundle's bytes and a comment that carries signed_version, while
  // .version stays 0.2.0. Passing "0.3.0" thus gives a signature that fits the bundle but names
  // another version than the one announced.
  PendingRelease release(std::string bundle, std::string signed_version = "0.2.0") {
    return {.version = "0.2.0",
            .from = "0.1.4",
            .url = "http://127.0.0.1/bundle",
            .signature = UpdaterFixture::signer().sign(bundle, version_comment(signed_version)),
            .bundle = bundle};
  }

  // Must match the text the fixture's exec hook logs: the path, then its two arguments, each after
  // a space.
  std::string exec_step() const { return "exec " + f_.program().string() + " hearthlode --flag"; }

  UpdaterFixture f_;
};

TEST_F(UpdateRestart, WithNothingPendingStartsTheProgramAgain) {
  ASSERT_TRUE(update_restart(f_.app()));
  EXPECT_EQ(f_.process().all(), (std::vector<std::string>{"release guard", exec_step()}));
  EXPECT_EQ(read_file(f_.program()), "old program");
  EXPECT_TRUE(f_.statuses().empty());
}

TEST_F(UpdateRestart, InstallsThePendingReleaseOverTheProgramAndStartsIt) {
  f_.updates().replace_pending(release(kNewProgram));
  ASSERT_TRUE(update_restart(f_.app()));

  EXPECT_EQ(read_file(f_.program()), kNewProgram);
  // The start check of the new program leaves no step here: the fixture logs only the guard and
  // exec, and lets the check pass while start_check is unset.
  EXPECT_EQ(f_.process().all(), (std::vector<std::string>{"release guard", exec_step()}));
  EXPECT_EQ(f_.statuses(), std::vector<nlohmann::json>{nlohmann::json::parse(R"({"state":"installing","version":"0.2.0"})")});
  // Taken out: a second restart has nothing to install.
  EXPECT_FALSE(f_.updates().with_pending([](auto& slot) { return slot.has_value(); }));
}

TEST_F(UpdateRestart, IsRefusedWhileTheGameIsBusyAndKeepsTheRelease) {
  f_.updates().replace_pending(release(kNewProgram));
  auto& launch = f_.app().state<folder_use::GameFolderUse>();
  ASSERT_TRUE(launch.claim_busy());

  auto refused = update_restart(f_.app());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Close Minecraft first: the launcher restarts to update.");
  // The refusal comes before any step: the guard is still held, and no status has gone out.
  EXPECT_TRUE(f_.process().all().empty());
  EXPECT_TRUE(f_.statuses().empty());

  launch.release_busy();
  // No second replace_pending: the release installed now is the one the refused restart left in
  // its slot.
  ASSERT_TRUE(update_restart(f_.app()));
  EXPECT_EQ(read_file(f_.program()), kNewProgram);
}

TEST_F(UpdateRestart, AFailedInstallSaysFailedKeepsTheProgramAndTriesAgainOnTheNextRestart) {
  struct Case {
    const char* name;
    PendingRelease release;
    const char* error;
  };
  auto tampered = release(kNewProgram);
  // The signature still belongs to the earlier bytes. The new ones are a program too, so only the
  // signature check can refuse them.
  tampered.bundle = launcher::test::elf_program({}, "evil program");
  // The last four rows are signed correctly for 0.2.0, so they get as far as the check of the
  // program header. The cut-off one keeps 40 bytes, less than the 64 of a 64-bit ELF header.
  const Case cases[] = {
      {"bundle changed since it was checked", tampered,
       "Couldn't install 0.2.0: the update's signature does not match its contents"},
      {"signed for another version", release(kNewProgram, "0.3.0"),
       "Couldn't install 0.2.0: The update was signed for version 0.3.0 but the update endpoint announced "
       "version 0.2.0. The endpoint response may have been tampered with to force installing a different "
       "release."},
      // Signed, for this version, and still no program this machine starts.
      {"a script", release("#!/bin/sh\nexec /opt/hearthlode \"$@\"\n"),
       "Couldn't install 0.2.0: the update is not a program for this computer"},
      {"a 32-bit program", release(launcher::test::elf_program({.elf_class = 1, .machine = 3, .header_size = 52})),
       "Couldn't install 0.2.0: the update is not a program for this computer"},
      {"a program for another processor", release(launcher::test::elf_program({.machine = 183})),
       "Couldn't install 0.2.0: the update is not a program for this computer"},
      {"a cut-off header", release(kNewProgram.substr(0, 40)),
       "Couldn't install 0.2.0: the update is not a program for this computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture per case, not f_, so that the status count and the process log below belong to
    // this case alone.
    UpdaterFixture f;
    write_file(f.program(), "old program");
    f.updates().replace_pending(c.release);
    const auto failed_status = nlohmann::json{{"state", "failed"}, {"message", c.error}};
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The second restart tries the same release again rather than quietly
      // starting the old program.
      auto failed = update_restart(f.app());
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error(), c.error);
      EXPECT_EQ(read_file(f.program()), "old program");
      EXPECT_TRUE(f.process().all().empty());
      EXPECT_EQ(f.statuses().back(), failed_status);
      EXPECT_EQ(current_update_status(f.updates()), UpdateStatus::failed(c.error));
    }
    // Two attempts with two statuses each make 4.
    EXPECT_EQ(f.statuses().size(), 4u);
  }
}

// A failure that passes (here the new program could not be started once)
// leaves the release for the next restart, which installs it.
TEST_F(UpdateRestart, ARestartAfterAFailedInstallInstallsTheReleaseThen) {
  f_.updates().replace_pending(release(kNewProgram));
  // Only exec fails, after the guard is released; the bundle itself passes its checks.
  f_.process().exec_result = fail("can't start /x: Exec format error");
  auto failed = update_restart(f_.app());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn't install 0.2.0: can't start /x: Exec format error");
  EXPECT_EQ(f_.statuses().back(),
            nlohmann::json::parse(R"({"state":"failed","message":"Couldn't install 0.2.0: can't start /x: Exec format error"})"));

  f_.process().exec_result = {};
  ASSERT_TRUE(update_restart(f_.app()));
  EXPECT_EQ(read_file(f_.program()), kNewProgram);
  // The hook logs exec before it answers, so the failed attempt left its two steps as well: 2 + 2
  // entries.
  EXPECT_EQ(f_.process().all(), (std::vector<std::string>{"release guard", exec_step(), "release guard", exec_step()}));
  EXPECT_EQ(f_.statuses().back(), nlohmann::json::parse(R"({"state":"installing","version":"0.2.0"})"));
  EXPECT_FALSE(f_.updates().with_pending([](auto& slot) { return slot.has_value(); }));
}

// The new program is started once where it was written, beside the old one,
// and takes the old one's name only once it has answered.
TEST_F(UpdateRestart, StartsTheNewProgramFromItsTemporaryNameBeforeItReplacesTheOld) {
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "it starts" : "it does not start");
    UpdaterFixture f;
    write_file(f.program(), "old program");
    f.updates().replace_pending(release(kNewProgram));
    std::vector<std::string> seen;
    f.process().start_check = [&](const std::filesystem::path& written, std::string_view version) -> Result<void> {
      // Recorded while update_restart is still under way: the new file's folder, name and bytes,
      // what the old name holds at that moment, and the version asked for.
      seen.push_back(fmt::format("{} {} {} {} {}", written.parent_path() == f.program().parent_path(),
                                 platform::is_temporary_name_of(written.filename().string(), "hearthlode"),
                                 read_file(written) == kNewProgram, read_file(f.program()), version));
      if (starts) return {};
      return fail("the new program does not start on this computer: it ended with code 127");
    };
    auto installed = update_restart(f.app());
    // A single entry shows that the check ran once; "old program" in it shows that the replacement
    // had not happened yet.
    EXPECT_EQ(seen, std::vector<std::string>{"true true true old program 0.2.0"});
    auto listing = launcher::test::tree_listing(f.dir().path());
    EXPECT_EQ(listing.size(), 1u) << "no temporary file is left";
    if (starts) {
      ASSERT_TRUE(installed);
      EXPECT_EQ(read_file(f.program()), kNewProgram);
      continue;
    }
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "Couldn't install 0.2.0: the new program does not start on this computer: it ended with code 127");
    EXPECT_EQ(read_file(f.program()), "old program");
    EXPECT_TRUE(f.process().all().empty());
    EXPECT_EQ(f.statuses().back()["state"], "failed");
  }
}

TEST_F(UpdateRestart, ReportsAProgramThatCouldNotBeStarted) {
  f_.process().exec_result = fail("can't start /x: Exec format error");
  auto restarted = update_restart(f_.app());
  ASSERT_FALSE(restarted);
  // With nothing pending, the same exec failure is worded as a restart, not as an install of
  // 0.2.0.
  EXPECT_EQ(restarted.error(), "Couldn't restart the launcher: can't start /x: Exec format error");
}

}  // namespace
}  // namespace launcher::updater

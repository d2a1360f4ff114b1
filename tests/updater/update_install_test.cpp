// Installing over a running program for real: a copy of a small program in a
// temporary folder checks for an update, installs the signed bundle over its
// own file and replaces itself with the new program.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/file_tree.h"
#include "support/line_process.h"
#include "support/minisign_signer.h"
#include "support/temp_home.h"

namespace launcher::updater {
namespace {

// How long a test waits for the harness's answer: a check verifies a signed
// bundle, which takes some 30 s under AddressSanitizer on a two-core machine.
// Only a fault reaches it.
constexpr std::chrono::seconds kAnswerWait{120};

using launcher::test::LineProcess;
using launcher::test::FakeHttpServer;
using launcher::test::read_file;
using launcher::test::Reply;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(UPDATE_PROBE_OLD, program_);
  }

  std::unique_ptr<LineProcess> start() {
    auto child = std::make_unique<LineProcess>(program_, std::vector<std::string>{signer_.public_key(), server_.url()});
    EXPECT_EQ(child->read_line(), "started 0.1.4 " + std::to_string(child->pid()));
    return child;
  }

  launcher::test::TempDir dir_;
  std::filesystem::path program_ = dir_ / "hearthlode";
  launcher::test::MinisignSigner signer_;
  FakeHttpServer server_;
};

TEST_F(UpdateInstall, TheInstalledProgramTakesOverTheProcess) {
  const std::string bundle = read_file(UPDATE_PROBE_NEW);
  server_.route("GET", "/api/launcher/update/linux/x86_64/0.1.4",
                Reply::json(200, {{"version", "9.9.9"},
                                  {"url", server_.url("/bundle")},
                                  {"signature", signer_.sign(bundle, launcher::test::version_comment("9.9.9"))}}));
  server_.route("GET", "/bundle", Reply::text(200, bundle, "application/octet-stream"));

  auto child = start();
  ASSERT_TRUE(child->write_line("update_check"));
  EXPECT_EQ(child->read_line(kAnswerWait), R"({"state":"ready","version":"9.9.9"})");

  ASSERT_TRUE(child->write_line("update_restart"));
  // The same process, now running the new program from the same path.
  EXPECT_EQ(child->read_line(), "started 9.9.9 " + std::to_string(child->pid()));
  ASSERT_TRUE(child->write_line("app_version"));
  EXPECT_EQ(child->read_line(), "9.9.9");
  EXPECT_EQ(child->wait(), 0);

  EXPECT_TRUE(read_file(program_) == bundle);
  EXPECT_EQ(::access(program_.c_str(), X_OK), 0);
  auto listing = launcher::test::tree_listing(dir_.path());
  EXPECT_EQ(listing.size(), 1u);
  EXPECT_TRUE(listing.contains("hearthlode"));
}

// The first occurrence of from in bytes, which must be there, replaced by to
// of the same length: a name in the dynamic section's strings, which come
// before the code and any debugging data.
std::string renamed(std::string bytes, std::string_view from, std::string_view to) {
  const auto at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// Signed bundles of the new program changed so that they cannot start here.
// The quick look at download refuses one whose loader is missing; a missing
// library only its start shows, and the old program stays in place.
TEST_F(UpdateInstall, ASignedProgramThatCannotStartHereNeverReplacesTheOld) {
  const std::string program = read_file(UPDATE_PROBE_NEW);
  struct Case {
    const char* name;
    std::string bundle;
    std::string checked;    // the status the check answers
    std::string installed;  // the start of the answer to the restart; none when no release is ready
  };
  const Case cases[] = {
      {"its loader is not here",
       renamed(program, "/lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.9"),
       R"({"state":"failed","message":"Couldn't download 9.9.9: the update is not a program for this computer"})", ""},
      {"a library it needs is not here", renamed(program, std::string_view("libstdc++.so.6\0", 15), std::string_view("libstdc++.so.9\0", 15)),
       R"({"state":"ready","version":"9.9.9"})",
       "error: Couldn't install 9.9.9: the new program does not start on this computer: it ended with code 127 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("GET", "/api/launcher/update/linux/x86_64/0.1.4",
                  Reply::json(200, {{"version", "9.9.9"},
                                    {"url", server_.url("/bundle")},
                                    {"signature", signer_.sign(c.bundle, launcher::test::version_comment("9.9.9"))}}));
    server_.route("GET", "/bundle", Reply::text(200, c.bundle, "application/octet-stream"));

    auto child = start();
    ASSERT_TRUE(child->write_line("update_check"));
    EXPECT_EQ(child->read_line(kAnswerWait), c.checked);
    if (!c.installed.empty()) {
      ASSERT_TRUE(child->write_line("update_restart"));
      const auto answer = child->read_line(kAnswerWait).value_or("(none)");
      EXPECT_TRUE(answer.starts_with(c.installed)) << answer;
      EXPECT_NE(answer.find("libstdc++.so.9"), std::string::npos) << answer;
      // Failed, so a check may fetch it again.
      ASSERT_TRUE(child->write_line("update_check"));
      EXPECT_EQ(child->read_line(kAnswerWait), R"({"state":"ready","version":"9.9.9"})");
    }
    // Still the old program, in this process and on disk, and nothing beside it.
    ASSERT_TRUE(child->write_line("app_version"));
    EXPECT_EQ(child->read_line(), "0.1.4");
    EXPECT_EQ(child->wait(), 0);
    EXPECT_TRUE(read_file(program_) == read_file(UPDATE_PROBE_OLD));
    auto listing = launcher::test::tree_listing(dir_.path());
    EXPECT_EQ(listing.size(), 1u);
  }
}

TEST_F(UpdateInstall, ARestartWithNothingPendingStartsTheSameProgramAgain) {
  auto child = start();
  ASSERT_TRUE(child->write_line("update_restart"));
  EXPECT_EQ(child->read_line(), "started 0.1.4 " + std::to_string(child->pid()));
  ASSERT_TRUE(child->write_line("app_version"));
  EXPECT_EQ(child->read_line(), "0.1.4");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace launcher::updater

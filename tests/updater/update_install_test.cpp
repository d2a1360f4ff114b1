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
  EXPECT_EQ(child->read_line(std::chrono::seconds(30)), R"({"state":"ready","version":"9.9.9"})");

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

/*
 * Makes a key pair and signatures by running the minisign command on files in the signer's own
 * temporary folder. The constructor writes the keys there and each signing uses the secret key
 * file, so a signer whose key generation failed has empty public keys and cannot sign. A failing
 * command is reported as a test failure.
 */
#include "support/minisign_signer.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/child_process.h"
#include "support/file_tree.h"

namespace launcher::test {
namespace {

// Runs the minisign tool; true when it succeeded, else the test fails.
bool minisign(std::vector<std::string> args) {
  auto run = platform::run_captured({.program = "minisign", .args = std::move(args), .search_path = true},
                                    std::chrono::seconds(60));
  if (run && run->status.code == 0) return true;
  ADD_FAILURE() << "minisign failed (is the minisign tool installed?): "
                << (run ? run->err : run.error());
  return false;
}

}  // namespace

std::string version_comment(std::string_view version) {
  return "timestamp:1700000000\tfile:hearthlode-linux-x86_64\tversion:" + std::string(version);
}

MinisignSigner::MinisignSigner() {
  auto pub = dir_ / "key.pub", sec = dir_ / "key.sec";
  if (!minisign({"-G", "-W", "-p", pub, "-s", sec})) return;
  std::string file = read_file(pub);
  public_key_ = platform::base64_encode(file);
  // The key is on the second line, after a comment line. For "note\nRWQab\n" start is 5 and the
  // length is 10 - 5 = 5.
  auto start = file.find('\n') + 1;
  key_line_ = file.substr(start, file.find('\n', start) - start);
}

std::string MinisignSigner::sign_file_text(std::string_view data, std::string_view trusted_comment,
                                           bool legacy) const {
  // Shared by all signers and atomic, so no two signings in the process use the same file names,
  // even from several threads at once.
  static std::atomic<int> counter{0};
  auto name = "bundle-" + std::to_string(counter++);
  auto file = dir_ / name, sig = dir_ / (name + ".minisig");
  write_file(file, std::string(data));
  std::vector<std::string> args{"-S", "-s", dir_ / "key.sec", "-m", file, "-x", sig, "-t", std::string(trusted_comment)};
  if (legacy) args.push_back("-l");
  if (!minisign(std::move(args))) return {};
  return read_file(sig);
}

std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
  return platform::base64_encode(sign_file_text(data, trusted_comment, legacy));
}

}  // namespace launcher::test

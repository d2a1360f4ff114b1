#include "support/minisign_signer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "support/file_tree.h"

extern char** environ;

namespace launcher::test {
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string version_comment(std::string_view version) {
  return "timestamp:1700000000\tfile:bundle\tversion:" + std::string(version);
}

MinisignSigner::MinisignSigner() {
  auto pub = dir_ / "key.pub", sec = dir_ / "key.sec";
  if (run_program({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
    ADD_FAILURE() << "minisign could not make a key pair (is the minisign tool installed?)";
    return;
  }
  std::string file = read_file(pub);
  public_key_ = platform::base64_encode(file);
  auto start = file.find('\n') + 1;
  key_line_ = file.substr(start, file.find('\n', start) - start);
}

std::string MinisignSigner::sign_file_text(std::string_view data, std::string_view trusted_comment,
                                           bool legacy) const {
  static std::atomic<int> counter{0};
  auto name = "bundle-" + std::to_string(counter++);
  auto file = dir_ / name, sig = dir_ / (name + ".minisig");
  write_file(file, std::string(data));
  std::vector<std::string> argv{"minisign", "-S", "-s", dir_ / "key.sec", "-m", file, "-x", sig,
                                "-t", std::string(trusted_comment)};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) {
    ADD_FAILURE() << "minisign could not sign";
    return {};
  }
  return read_file(sig);
}

std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
  return platform::base64_encode(sign_file_text(data, trusted_comment, legacy));
}

}  // namespace launcher::test

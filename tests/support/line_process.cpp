/*
 * Drives a child process by whole lines through pipes to its stdin and stdout. Reading keeps
 * whatever follows a line break in a buffer for the next call. Waiting closes the child's input
 * first, so no line can be written afterwards, and tells the destructor that nothing is left to
 * kill.
 */
#include "support/line_process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace launcher::test {

LineProcess::LineProcess(const std::filesystem::path& program, std::vector<std::string> args) {
  // A child that died must fail the test, not end it.
  ::signal(SIGPIPE, SIG_IGN);
  auto started = PipedChild::start({.program = program, .args = std::move(args)}, PipedChild::Errors::inherit);
  if (!started) {
    ADD_FAILURE() << "could not start " << program << ": " << started.error();
    return;
  }
  child_.emplace(std::move(*started));
}

LineProcess::~LineProcess() {
  if (!child_ || reaped_) return;
  child_->kill();
  child_->wait();
}

bool LineProcess::write_line(std::string_view line) {
  if (!child_ || !child_->input()) return false;
  std::string out = std::string(line) + "\n";
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = ::write(child_->input().get(), out.data() + done, out.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> LineProcess::read_line(std::chrono::milliseconds limit) {
  if (!child_) return std::nullopt;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read can bring several lines: from "a\nb" this answers "a" and keeps "b" for the next
    // call.
    if (auto at = buffered_.find('\n'); at != std::string::npos) {
      std::string line = buffered_.substr(0, at);
      buffered_.erase(0, at + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{.fd = child_->output().get(), .events = POLLIN, .revents = 0};
    // A timeout or an interrupted poll goes back to the top, where the time left decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(p.fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

int LineProcess::wait() {
  if (!child_) return -1;
  // A child that reads until the end of its input would otherwise never exit, and the wait below
  // has no limit.
  child_->input() = platform::UniqueFd();
  auto status = child_->wait();
  reaped_ = true;
  return status.code.value_or(-1);
}

}  // namespace launcher::test

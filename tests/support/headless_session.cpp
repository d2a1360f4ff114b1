/*
 * Starts the harness on pipes and turns its standard output into parsed lines. Only read_line
 * reads that output; answer, event_line and event_index search the lines already read and then
 * call it until their deadline. The parsed lines, raw lines and times grow together, so one index
 * fits all three. finish closes the input, drains both outputs and collects the exit code, and the
 * destructor kills a child whose code was never collected.
 */
#include "support/headless_session.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/loopback_endpoints.h"

namespace launcher::test {

std::string HeadlessSession::harness_path() {
  if (const char* given = std::getenv("HEARTHLODE_HEADLESS")) return given;
  // Beside the test binary in the build tree: build/tests -> build/tools/headless.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / "headless" / "hearthlode_headless").string();
}

platform::ProcessSpec run_under(const std::vector<std::string>& wrapper, platform::ProcessSpec spec) {
  if (wrapper.empty()) return spec;
  // The wrapper's own arguments come first, then the program and its arguments: {"taskset", "-c",
  // "0,1"} around "/b/h --endpoints f" becomes taskset with "-c 0,1 /b/h --endpoints f".
  std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
  args.push_back(spec.program.string());
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  spec.program = wrapper.front();
  spec.args = std::move(args);
  spec.search_path = true;
  return spec;
}

HeadlessSession::HeadlessSession(const Options& options) {
  auto args = options.args;
  // A caller's own args skip the endpoints file altogether, so loopback_base and
  // endpoint_overrides then have no effect.
  if (args.empty()) {
    const auto addresses = loopback_endpoints(options.loopback_base, options.endpoint_overrides);
    char pattern[] = "/tmp/hearthlode-endpoints-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
      ADD_FAILURE() << "can't make the endpoints file";
      return;
    }
    auto text = addresses.dump();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "short write";
    ::close(fd);
    // Kept so that the destructor can remove the file, also when the harness fails to start.
    endpoints_file_ = pattern;
    args = {"--endpoints", endpoints_file_.string()};
  }
  args.insert(args.end(), options.more_args.begin(), options.more_args.end());
  const auto spec = run_under(options.run_under, {.program = harness_path(), .args = std::move(args)});
  auto started = PipedChild::start(spec, PipedChild::Errors::pipe);
  // After a failed start child_ stays empty: sends do nothing, reads find no line and finish
  // answers -1.
  if (!started) {
    ADD_FAILURE() << "can't start " << harness_path() << ": " << started.error();
    return;
  }
  child_ = std::move(*started);
}

HeadlessSession::~HeadlessSession() {
  // finish sets exit_code_ only once the child has been waited for; after a finish that timed out
  // it is still empty, and the child is killed here.
  if (child_ && !exit_code_) {
    child_->kill();
    child_->wait();
  }
  if (!endpoints_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(endpoints_file_, ec);
  }
}

void HeadlessSession::send(const nlohmann::json& id, const std::string& cmd, const nlohmann::json& args) {
  send_raw(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
}

void HeadlessSession::send_raw(const std::string& line) {
  if (!child_) return;
  std::string text = line + "\n";
  std::string_view rest = text;
  // A pipe may take only part of a long line, so the rest is written until nothing is left.
  while (!rest.empty()) {
    ssize_t n = ::write(child_->input().get(), rest.data(), rest.size());
    if (n <= 0) {
      ADD_FAILURE() << "the harness stopped reading";
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool HeadlessSession::read_line(std::chrono::steady_clock::time_point deadline) {
  if (!child_ || !child_->output()) return false;
  for (;;) {
    // Buffered lines are handed out before the deadline is looked at, so a line that has already
    // arrived is returned even when the time is up.
    if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
      auto line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_discarded()) ADD_FAILURE() << "not a JSON line: " << line;
      // A line that does not parse is stored too, which keeps the three vectors in step; it is no
      // object, so the searches pass over it.
      lines_.push_back(std::move(parsed));
      raw_lines_.push_back(std::move(line));
      // Lines completed by the same chunk share one time.
      line_times_.push_back(buffer_time_);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so less than one counts as none.
    if (left.count() <= 0) return false;
    // Standard error is drained meanwhile: a harness that writes more there
    // than a pipe holds would otherwise block, and its answers never come.
    pollfd p[2] = {{child_->output().get(), POLLIN, 0}, {child_->errors().get(), POLLIN, 0}};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    if (p[1].revents != 0) {
      ssize_t n = ::read(p[1].fd, chunk, sizeof chunk);
      if (n <= 0) child_->errors() = platform::UniqueFd();
      else errors_.append(chunk, static_cast<std::size_t>(n));
    }
    // Only standard error had something to read, so the wait for a line goes on.
    if (p[0].revents == 0) continue;
    ssize_t n = ::read(p[0].fd, chunk, sizeof chunk);
    // At the end of output, text without a final line end stays in the buffer and never becomes a
    // line.
    if (n <= 0) {
      child_->output() = platform::UniqueFd();
      return false;
    }
    // Reads happen only while the buffer holds no whole line, so every line
    // this chunk completes arrived now.
    if (std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr) buffer_time_ = std::chrono::steady_clock::now();
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<nlohmann::json> HeadlessSession::answer(const nlohmann::json& id, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  // Answers read earlier, while something else was awaited, are found here; when an id was used
  // twice, the first answer wins.
  for (const auto& line : lines_)
    if (line.is_object() && line.contains("id") && line["id"] == id) return line;
  while (read_line(deadline))
    if (lines_.back().is_object() && lines_.back().contains("id") && lines_.back()["id"] == id) return lines_.back();
  return std::nullopt;
}

std::optional<std::string> HeadlessSession::event_line(const std::string& name, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  auto is_it = [&](std::size_t i) {
    const auto& line = lines_[i];
    return line.is_object() && line.contains("event") && line["event"] == name;
  };
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (is_it(i)) return raw_lines_[i];
  while (read_line(deadline))
    if (is_it(lines_.size() - 1)) return raw_lines_.back();
  return std::nullopt;
}

std::optional<std::size_t> HeadlessSession::event_index(const std::string& name, std::size_t from,
                                                        std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  auto is_it = [&](std::size_t i) {
    const auto& line = lines_[i];
    return line.is_object() && line.contains("event") && line["event"] == name;
  };
  for (std::size_t i = from; i < lines_.size(); ++i)
    if (is_it(i)) return i;
  // `from` may lie beyond the lines read so far: with 3 lines and from = 5, the next two lines
  // (indexes 3 and 4) are passed over and index 5 is the first that can match.
  while (read_line(deadline))
    if (lines_.size() > from && is_it(lines_.size() - 1)) return lines_.size() - 1;
  return std::nullopt;
}

int HeadlessSession::finish(std::chrono::milliseconds wait) {
  if (!child_) return -1;
  auto deadline = std::chrono::steady_clock::now() + wait;
  // Closing the input tells the harness that no more requests come; lines it still writes are kept
  // and show in lines() afterwards.
  child_->input() = platform::UniqueFd();
  while (read_line(deadline)) {
  }
  // The rest of standard error, once the output has ended.
  char chunk[4096];
  ssize_t n;
  while (child_->errors() && (n = ::read(child_->errors().get(), chunk, sizeof chunk)) > 0)
    errors_.append(chunk, static_cast<std::size_t>(n));
  auto status = child_->wait_until(deadline);
  if (!status) {
    ADD_FAILURE() << "the harness did not end in time";
    return -1;
  }
  // A status without an exit code is recorded as -1. Setting exit_code_ also tells the destructor
  // that there is nothing left to kill.
  exit_code_ = status->code.value_or(-1);
  return *exit_code_;
}

}  // namespace launcher::test

// Drives the headless harness (tools/headless) as a child process: requests
// go in as JSON lines, answers and events come back as JSON lines. The child
// inherits this process's environment (HOME, XDG_DATA_HOME: use TempHome).
//
// Every outside address points at loopback_base (a FakeHttpServer's url()), so
// nothing a session does can leave the machine; endpoint_overrides replace
// single keys of the endpoints file (see src/core/endpoints.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "support/piped_child.h"

namespace launcher::test {

// The same process, started through a wrapper program and its arguments
// (looked up on PATH), e.g. {"taskset", "-c", "0,1"}; unchanged when the
// wrapper is empty.
platform::ProcessSpec run_under(const std::vector<std::string>& wrapper, platform::ProcessSpec spec);

class HeadlessSession {
 public:
  struct Options {
    std::string loopback_base;        // e.g. FakeHttpServer::url()
    nlohmann::json endpoint_overrides = nlohmann::json::object();
    std::vector<std::string> args;    // replaces the --endpoints option when not empty
    std::vector<std::string> more_args;  // after the --endpoints option (or args)
    // A program (looked up on PATH) and its arguments that the harness runs
    // under, e.g. {"taskset", "-c", "0,1"} to hold it to two cores.
    std::vector<std::string> run_under;
  };
  explicit HeadlessSession(const Options& options);
  ~HeadlessSession();

  void send(const nlohmann::json& id, const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  void send_raw(const std::string& line);

  // Reads lines until the answer with this id; none when it does not come in time.
  std::optional<nlohmann::json> answer(const nlohmann::json& id,
                                       std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Reads lines until an event of this name (one already read counts); its
  // line as the harness wrote it, or none when it does not come in time.
  std::optional<std::string> event_line(const std::string& name,
                                        std::chrono::milliseconds wait = std::chrono::seconds(30));
  // The index in lines() of the first event of this name at or after
  // `from`, reading on until it comes; none when it does not come in time.
  std::optional<std::size_t> event_index(const std::string& name, std::size_t from,
                                         std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Every line read so far, in order (answers and events).
  const std::vector<nlohmann::json>& lines() const { return lines_; }
  // The same lines as the harness wrote them, for what parsing loses (the
  // order of object members).
  const std::vector<std::string>& raw_lines() const { return raw_lines_; }
  // When each line of lines() was read off the harness's output.
  const std::vector<std::chrono::steady_clock::time_point>& line_times() const { return line_times_; }

  // Ends the input, reads what is left and answers the exit code.
  int finish(std::chrono::milliseconds wait = std::chrono::seconds(30));
  // What the harness wrote on standard error, complete once finish() returned.
  const std::string& error_text() const { return errors_; }

  static std::string harness_path();
  // The harness's process id, or 0 when it did not start.
  pid_t pid() const { return child_ ? child_->pid() : 0; }

 private:
  bool read_line(std::chrono::steady_clock::time_point deadline);
  std::filesystem::path endpoints_file_;
  std::optional<PipedChild> child_;
  std::string buffer_;
  std::string errors_;
  std::vector<nlohmann::json> lines_;
  std::vector<std::string> raw_lines_;
  std::vector<std::chrono::steady_clock::time_point> line_times_;
  // When the read that brought the buffer's first line end came: a line is
  // stamped with that, not with the later call that parses it.
  std::chrono::steady_clock::time_point buffer_time_{};
  std::optional<int> exit_code_;
};

}  // namespace launcher::test

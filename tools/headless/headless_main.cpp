// Runs the application core without a window, through the launcher's own
// start-up, and answers page commands read as JSON lines on stdin (see
// json_lines.h). Data and game folders follow HOME and XDG_DATA_HOME, and
// LAUNCHER_PROFILE as in the launcher. After the end of input it waits for
// every call still running, then exits.
//
//   hearthlode_headless [--endpoints FILE]
//
// FILE is a JSON object whose keys replace the default addresses of outside
// services (see src/core/endpoints.h).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/endpoints.h"
#include "json_lines.h"
#include "main/command_table.h"
#include "main/startup.h"

using namespace launcher;

namespace {

// Calls still waiting for their answer.
class InFlight {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

int usage() {
  std::fputs("usage: hearthlode_headless [--endpoints FILE]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Endpoints addresses;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--endpoints" && i + 1 < argc) {
      auto read = read_endpoints_file(argv[++i]);
      if (!read) {
        std::fprintf(stderr, "hearthlode_headless: %s\n", read.error().c_str());
        return 2;
      }
      addresses = std::move(*read);
    } else {
      return usage();
    }
  }

  headless::LineWriter out;
  startup::Core core({.events = std::make_shared<headless::LineEventSink>(out), .endpoints = std::move(addresses)});
  if (auto setup = core.setup(); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    return 1;
  }

  InFlight in_flight;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json();
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.write(headless::answer_line(id, fail("bad request: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}")));
      continue;
    }
    in_flight.add();
    commands::answer_call(commands::Call{
        request["cmd"].get<std::string>(), request.value("args", nlohmann::json::object()), core.app(),
        commands::AnswerSlot([&out, &in_flight, id](commands::Answer answer) {
          out.write(headless::answer_line(id, answer));
          in_flight.done();
        })});
  }
  in_flight.wait_idle();
  // As in the launcher, the long-lived tasks (the event stream, the update
  // loop) end with the process rather than being torn down one by one.
  std::fflush(nullptr);
  std::_Exit(0);
}

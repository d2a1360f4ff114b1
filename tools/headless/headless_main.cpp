// Runs the application core without a window, through the launcher's own
// start-up, and answers page commands read as JSON lines on stdin (see
// json_lines.h). Data and game folders follow HOME and XDG_DATA_HOME, and
// LAUNCHER_PROFILE as in the launcher. File dialogs end without an answer.
// After the end of input it waits for every call still running, then exits.
//
//   hearthlode_headless [--endpoints FILE] [--document-timeout MS]
//
// FILE is a JSON object whose keys replace the default addresses of outside
// services (see src/core/endpoints.h). MS replaces the shared client's
// whole-request limit of a metadata document, so a test of it need not wait
// minutes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/endpoints.h"
#include "desktop/file_dialogs.h"
#include "json_lines.h"
#include "main/command_table.h"
#include "main/endpoints_file.h"
#include "main/startup.h"
#include "platform/inherited_descriptors.h"
#include "records/member_text.h"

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

// There is no window to show a dialog over: every dialog ends without an
// answer, as the launcher's does when it cannot be shown, and the command
// answers that failure instead of finding no dialogs at all.
class NoFileDialogs final : public desktop::FileDialogs {
 public:
  runtime::Task<Result<std::optional<std::filesystem::path>>> pick_folder(desktop::FolderDialog) override {
    co_return fail(std::string(desktop::kDialogClosed));
  }
  runtime::Task<Result<std::vector<std::filesystem::path>>> pick_files(desktop::FilesDialog) override {
    co_return fail(std::string(desktop::kDialogClosed));
  }
};

int usage() {
  std::fputs("usage: hearthlode_headless [--endpoints FILE] [--document-timeout MS]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::keep_standard_descriptors_open();
  Endpoints addresses;
  auto client = http::shared_client_options();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--endpoints" && i + 1 < argc) {
      auto read = read_endpoints_file(argv[++i]);
      if (!read) {
        std::fprintf(stderr, "hearthlode_headless: %s\n", read.error().c_str());
        return 2;
      }
      addresses = std::move(*read);
    } else if (arg == "--document-timeout" && i + 1 < argc) {
      char* end = nullptr;
      const long millis = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || millis <= 0) return usage();
      client.document_timeout = std::chrono::milliseconds(millis);
    } else {
      return usage();
    }
  }

  headless::LineWriter out;
  startup::Core core({.events = std::make_shared<headless::LineEventSink>(out),
                      .endpoints = std::move(addresses),
                      .client = std::move(client)});
  core.app().manage<desktop::FileDialogs>(std::make_shared<NoFileDialogs>());
  if (auto setup = core.setup(); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    return 1;
  }

  InFlight in_flight;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = nlohmann::json::parse(line, nullptr, false);
    // The id and the arguments are taken as the line spells them: the id is
    // echoed as its own text and the arguments are moved, never copied or
    // written out again, since both recurse as deep as the line nests.
    const std::string id(request.is_object() ? records::member_text(line, "id").value_or("null") : "null");
    auto cmd = request.is_object() ? request.find("cmd") : request.end();
    if (!request.is_object() || cmd == request.end() || !cmd->is_string()) {
      out.write(headless::answer_line(id, fail("bad request: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}")));
      continue;
    }
    commands::Call call{cmd->get<std::string>(), nlohmann::json::object(), core.app(),
                        commands::AnswerSlot([&out, &in_flight, id](commands::Answer answer) {
                          out.write(headless::answer_line(id, answer));
                          in_flight.done();
                        })};
    if (auto args = request.find("args"); args != request.end()) {
      call.args = std::move(*args);
      if (call.args.is_object()) call.args_text = records::member_text(line, "args").value_or("");
    }
    in_flight.add();
    commands::answer_call(std::move(call));
  }
  in_flight.wait_idle();
  // As in the launcher, the long-lived tasks (the event stream, the update
  // loop) end with the process rather than being torn down one by one.
  std::fflush(nullptr);
  std::_Exit(0);
}

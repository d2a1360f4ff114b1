// Reads one command a line on stdin and answers one line on stdout:
//   app_version     -> the version this copy was built as
//   update_check    -> the update status after one check, as JSON
//   update_restart  -> installs or restarts; answers only when that failed
// On start it writes "started VERSION PID", so a test sees the process that
// an installation put in its place (the same PID, another version). It
// answers the start check as the launcher does.
// Arguments: the signing key and the backend's base address; a restart
// passes them on to the new program.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include <fmt/format.h>

#include "core/app.h"
#include "core/events.h"
#include "folder_use/game_folder_use.h"
#include "runtime/runtime.h"
#include "updater/update_check.h"
#include "updater/start_check.h"
#include "updater/update_restart.h"
#include "updater/updates.h"

namespace {

using namespace launcher;

class NoEvents final : public EventSink {
 public:
  void emit_text(const std::string&, std::string) override {}
};

void write_line(const std::string& line) {
  std::string out = line + "\n";
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = ::write(1, out.data() + done, out.size() - done);
    if (n <= 0) std::exit(2);
    done += static_cast<std::size_t>(n);
  }
}

// Byte by byte: whatever follows the line stays in the pipe for the program
// that may replace this one.
bool read_line(std::string& line) {
  line.clear();
  char c;
  while (::read(0, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

void run_check(const App& app, const std::string& base) {
  std::promise<void> done;
  auto task = [](App app, std::string base, std::promise<void>& done) -> runtime::Task<void> {
    // Named first: g++ 12 destroys a capturing lambda written inside co_await twice.
    updater::BaseSource source = [base](const App&) { return std::optional(base); };
    co_await updater::check_for_update_at(app, std::move(source));
    done.set_value();
  };
  runtime::spawn(app.runtime().executor(), task(app, base, done));
  done.get_future().wait();
}

}  // namespace

int main(int argc, char** argv) {
  updater::answer_start_check(argc, argv, PROBE_VERSION);
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_probe PUBLIC_KEY BASE\n");
    return 2;
  }
  const std::string base = argv[2];
  write_line(fmt::format("started {} {}", PROBE_VERSION, ::getpid()));
  runtime::Runtime rt(2);
  App app(rt, std::make_shared<NoEvents>());
  updater::UpdaterConfig config = updater::UpdaterConfig::from_build();
  config.public_key = argv[1];
  config.current_version = PROBE_VERSION;
  app.manage(std::make_shared<updater::Updates>(std::move(config)));
  app.manage(std::make_shared<folder_use::GameFolderUse>());
  updater::set_update_status(app.state<updater::Updates>(), app, updater::UpdateStatus::idle());

  for (std::string line; read_line(line);) {
    if (line == "app_version") {
      write_line(PROBE_VERSION);
    } else if (line == "update_check") {
      run_check(app, base);
      write_line(updater::update_status_json(updater::current_update_status(app.state<updater::Updates>())).dump());
    } else if (line == "update_restart") {
      auto restarted = updater::update_restart(app);
      write_line(restarted ? "null" : "error: " + restarted.error());
    } else {
      write_line("unknown command " + line);
    }
  }
  return 0;
}

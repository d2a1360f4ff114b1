#include "minecraft/process/game_process.h"

#include <csignal>
#include <cstdlib>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"
#include "runtime/child_exit.h"
#include "runtime/deadline.h"

namespace launcher::process {

namespace fs = std::filesystem;

namespace {

// Waits until the readers of both outputs have reached their end.
runtime::Task<bool> both_outputs_ended(std::shared_ptr<runtime::Queue<bool>> ended) {
  for (int open = 2; open > 0; --open)
    if (!co_await ended->receive()) break;
  co_return true;
}

}  // namespace

StopHandle& StopHandle::operator=(StopHandle&& other) noexcept {
  if (queue_) queue_->close();
  queue_ = std::move(other.queue_);
  return *this;
}

StopHandle::~StopHandle() {
  if (queue_) queue_->close();
}

bool StopHandle::stop() { return queue_ && queue_->send(true); }

std::pair<StopHandle, StopReceiver> make_stop_signal() {
  StopHandle handle;
  handle.queue_ = std::make_shared<runtime::Queue<bool>>();
  StopReceiver receiver = handle.queue_;
  return {std::move(handle), std::move(receiver)};
}

namespace {

// The player's own JAVA_TOOL_OPTIONS, if any, come first.
std::string java_tool_options(const std::vector<std::string>& options) {
  std::string out;
  if (const char* inherited = std::getenv("JAVA_TOOL_OPTIONS")) out = inherited;
  for (const auto& option : options) {
    if (!out.empty()) out += ' ';
    out += option;
  }
  return out;
}

}  // namespace

runtime::Task<Result<GameProcess>> start_game(fs::path java, std::vector<std::string> args,
                                              fs::path instance_folder, PrivateJvmOptions private_options,
                                              platform::UniqueFd folder_lock,
                                              std::vector<platform::UniqueFd> other_locks) {
  // Reached from the folder of instance folders without following a link,
  // as the launch made it: a link planted at the profile's folder or at
  // its logs since then can't lead the log elsewhere.
  auto instance = platform::OpenFolder::open_beneath(instance_folder.parent_path(), instance_folder, true);
  if (!instance) co_return fail(std::move(instance).error());
  auto logs = instance->child_folder("logs", true);
  if (!logs) co_return fail(std::move(logs).error());
  // The game's output and its own logs may hold the player's secrets: the
  // folder is theirs alone, narrowed each time since an older launcher (or
  // the game) made it readable by all. A drive that keeps no modes still
  // plays.
  if (auto narrowed = logs->set_mode(0700); !narrowed) log_line("launch", narrowed.error());
  GameProcess game;
  game.log_path = instance_folder / "logs" / "launcher-output.log";
  auto log = CO_TRY(GameLog::create(*logs, "launcher-output.log"));

  platform::ProcessSpec spec{.program = std::move(java),
                             .args = std::move(args),
                             .working_folder = instance_folder,
                             .own_session = true};
  if (folder_lock) spec.handed_descriptors.push_back(folder_lock.get());
  for (const auto& lock : other_locks)
    if (lock) spec.handed_descriptors.push_back(lock.get());
  if (!private_options.options.empty())
    spec.environment.emplace_back("JAVA_TOOL_OPTIONS", java_tool_options(private_options.options));
  auto started = platform::ChildProcess::start(spec, platform::Stdio::pipe, platform::Stdio::pipe);
  if (!started) co_return fail(fmt::format("Couldn't start Java: {}", started.error()));
  game.child = std::make_shared<platform::ChildProcess>(std::move(*started));
  // What the game leaves behind keeps its claim too; only the game itself
  // counts as the game running when a change asks who holds the folder.
  if (folder_lock) platform::FolderLock::mark(folder_lock.get(), game.child->pid());
  game.recent = std::make_shared<RecentLines>();
  game.exited = std::make_shared<runtime::Queue<platform::ExitStatus>>();
  game.ended = std::make_shared<std::atomic<bool>>(false);

  auto executor = co_await boost::asio::this_coro::executor;
  game.outputs_ended = std::make_shared<runtime::Queue<bool>>();
  for (auto* pipe : {&game.child->stdout_pipe(), &game.child->stderr_pipe()}) {
    auto pump = [stream = std::move(*pipe), log, recent = game.recent, ended = game.outputs_ended,
                 secrets = private_options.secrets]() mutable -> runtime::Task<void> {
      co_await pump_game_output(std::move(stream), log, recent, std::move(secrets));
      ended->send(true);
    };
    game.pumps.push_back(runtime::spawn(executor, std::move(pump)));
  }
  // Watched through its process descriptor: a game runs for hours, and no
  // thread should sit waiting for it meanwhile. The child is reaped whenever
  // it ends, whoever still holds the game by then: the reaper is the
  // runtime's.
  auto reap = [child = game.child, exited = game.exited, ended = game.ended]() -> runtime::Task<void> {
    auto status = co_await runtime::wait_exited(*child);
    ended->store(true);
    exited->send(status);
  };
  runtime::spawn_until_shutdown(executor, std::move(reap));
  co_return game;
}

runtime::Task<GameExit> wait_for_game_exit(GameProcess game, StopReceiver stop, runtime::Duration grace) {
  enum class Event { exited, stop };
  auto events = std::make_shared<runtime::Queue<Event>>();
  auto executor = co_await boost::asio::this_coro::executor;
  auto status = std::make_shared<std::optional<platform::ExitStatus>>();
  auto on_exit = [exited = game.exited, events, status]() -> runtime::Task<void> {
    auto received = co_await exited->receive();
    *status = received;
    events->send(Event::exited);
  };
  auto on_stop = [stop, events]() -> runtime::Task<void> {
    co_await stop->receive();  // a value or a dropped handle: both stop
    events->send(Event::stop);
  };
  auto exit_watch = runtime::spawn(executor, std::move(on_exit));
  auto stop_watch = runtime::spawn(executor, std::move(on_stop));

  bool kill_sent = false;
  for (;;) {
    auto event = co_await events->receive();
    if (!event || *event == Event::exited) break;
    if (!kill_sent) {
      kill_sent = true;
      game.child->kill();
    }
  }
  stop->close();
  stop_watch.abort();
  exit_watch.abort();

  // The readers get up to grace to reach the end of both outputs; a child
  // the game left behind can hold them open, so never longer.
  co_await runtime::within(grace, both_outputs_ended(game.outputs_ended));
  for (const auto& pump : game.pumps) pump.abort();
  GameExit out;
  out.tail = game.recent->snapshot();
  if (*status) {
    // The kill ended the game only when the game died of it: a game that had
    // already exited by itself keeps its own code and counts as no stop.
    out.stopped = kill_sent && (*status)->signal == SIGKILL;
    if (out.stopped) out.exit_code = 1;
    else if ((*status)->code) out.exit_code = *(*status)->code;
    else if ((*status)->signal) out.exit_code = 128 + *(*status)->signal;
  }
  co_return out;
}

}  // namespace launcher::process

// Many items at once: a window of workers no wider than the limit, each
// taking the next item of the list when it is done with one, retries with
// growing pauses, and the first failure stopping the rest.
#include "minecraft/download/download_engine.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "core/quoted_text.h"
#include "core/utf8.h"
#include "minecraft/download/part_file.h"
#include "minecraft/download/planned_places.h"
#include "runtime/flag_watch.h"
#include "runtime/sync.h"

namespace launcher::download {
namespace {

using runtime::Task;

using Outcomes = runtime::Queue<Result<void>>;

// One run's list and what its workers tell download_all: each failure at
// once, and the end of the last worker. A success on its own changes
// nothing, so it wakes nobody: thousands of small files would otherwise cost
// download_all a hand-over each.
struct Run {
  Run(std::vector<DownloadItem> list, std::size_t workers, std::shared_ptr<const PlannedPlaces> planned)
      : items(std::move(list)), left(workers), folders(std::make_shared<RunFolders>(std::move(planned))) {}
  // Each item is moved out by the worker that takes it, so what a finished
  // item held is given back as the run goes on.
  std::vector<DownloadItem> items;
  std::atomic<std::size_t> next{0};
  // Set by the first failure: no worker takes another item after it. A
  // cancel would otherwise walk every item left through an attempt of its own.
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> left;
  std::shared_ptr<RunFolders> folders;
  Outcomes outcomes;  // failures in the order they came, then one success once no worker is left
};

// Reports a worker's outcome when the worker ends, however it ends. It
// travels as a parameter, so even a worker aborted before its first step
// (whose frame is destroyed unstarted) reports "stopped", and download_all
// can wait until no worker of its run is left.
class OutcomeReport {
 public:
  explicit OutcomeReport(std::shared_ptr<Run> run) : run_(std::move(run)) {}
  OutcomeReport(OutcomeReport&& other) noexcept = default;
  ~OutcomeReport() {
    if (!run_) return;
    // Sent before this worker counts as ended, so the last worker's end
    // always comes after every failure.
    if (!outcome) run_->outcomes.send(std::move(outcome));
    if (run_->left.fetch_sub(1) == 1) run_->outcomes.send(Result<void>{});
  }
  Result<void> outcome = fail("stopped");

 private:
  std::shared_ptr<Run> run_;
};

// The memory of a run follows its workers, never the length of its list:
// one coroutine per item would cost kilobytes an item before any of them
// had sent a request.
Task<Result<void>> take_items(std::shared_ptr<Run> run, http::Client& client,
                              std::shared_ptr<DownloadProgress> progress, CancelFlag cancel, DownloadOptions options) {
  for (;;) {
    const std::size_t index = run->next.fetch_add(1);
    if (index >= run->items.size() || run->stopped.load()) co_return Result<void>{};
    auto task = download_file(std::move(run->items[index]), client, progress, cancel, run->folders, options);
    auto result = co_await std::move(task);
    if (!result) co_return result;
  }
}

// The cancel flag is watched while the worker waits, so that a stalled
// server cannot hold a cancel back until the read time-out: the transfer is
// cut when the watch sees it, and its part file goes with it. One watch per
// worker, not one per file.
Task<void> run_worker(OutcomeReport report, std::shared_ptr<Run> run, http::Client& client,
                      std::shared_ptr<DownloadProgress> progress, CancelFlag cancel, DownloadOptions options) {
  const auto poll = options.cancel_poll;
  auto taking = take_items(run, client, std::move(progress), cancel, std::move(options));
  auto watched = runtime::unless_set(*cancel, poll, std::move(taking));
  auto outcome = co_await std::move(watched);
  report.outcome = outcome ? std::move(*outcome) : Result<void>(cancelled());
  if (!report.outcome) run->stopped.store(true);
}

// What an attempt added to the progress, taken back unless it succeeded,
// however it ended: the watch of the cancel flag may cut it short in a wait.
struct AttemptBytes {
  explicit AttemptBytes(std::atomic<std::uint64_t>& to) : progress(to) {}
  AttemptBytes(const AttemptBytes&) = delete;
  AttemptBytes& operator=(const AttemptBytes&) = delete;
  ~AttemptBytes() { progress.fetch_sub(count); }
  std::atomic<std::uint64_t>& progress;
  std::uint64_t count = 0;
};

void abort_all(const std::vector<runtime::AbortHandle>& workers) {
  for (const auto& worker : workers) worker.abort();
}

// The next outcome of the run's workers; none when download_all itself was
// aborted meanwhile. The abort is taken in, so that download_all can stop
// its workers and wait for them before it ends: a worker left running would
// go on using the client and the progress its caller lets go of.
Task<std::optional<Result<void>>> next_outcome(Run& run) {
  std::optional<Result<void>> outcome;
  bool aborted = false;
  try {
    auto receiving = run.outcomes.receive();
    auto received = co_await std::move(receiving);
    if (!received) die("download outcomes closed early");
    outcome = std::move(*received);
  } catch (const boost::system::system_error&) {
    aborted = true;
  }
  // Waits after this one are not cut short by the abort already seen; a
  // later one (the runtime's shutdown aborts again) cuts the next.
  if (aborted) co_await boost::asio::this_coro::reset_cancellation_state();
  co_return outcome;
}

}  // namespace

Task<Result<void>> download_file(DownloadItem item, http::Client& client, std::shared_ptr<DownloadProgress> progress,
                                 CancelFlag cancel, std::shared_ptr<RunFolders> folders, DownloadOptions options) {
  std::string last_failure;
  for (std::uint32_t attempt = 0; attempt < options.attempts; ++attempt) {
    if (attempt > 0) co_await runtime::sleep_for(options.retry_pause * attempt);
    AttemptBytes added{progress->bytes};
    auto result = co_await download_attempt(client, item, progress->bytes, *cancel, added.count, folders, options);
    if (result) {
      added.count = 0;
      progress->files.fetch_add(1);
      co_return Result<void>{};
    }
    if (is_cancel(result.error())) co_return fail(std::move(result).error());
    last_failure = std::move(result).error();
  }
  co_return fail(fmt::format("Couldn't download {}: {}", bounded_text(download_name(item.url)), last_failure));
}

Task<Result<void>> download_all(std::vector<DownloadItem> items, http::Client& client,
                                std::shared_ptr<DownloadProgress> progress, CancelFlag cancel, std::size_t limit,
                                DownloadOptions options) {
  if (items.empty()) co_return Result<void>{};
  const std::size_t workers = std::min(std::max<std::size_t>(limit, 1), items.size());
  auto places = std::make_shared<const PlannedPlaces>(items);
  auto run = std::make_shared<Run>(std::move(items), workers, places);

  // Each worker runs where its requests are served, spread over the client's
  // I/O threads: a request costs no hop out, and the answer comes back
  // where it was made. The runtime this task runs on keeps them, so that
  // its shutdown ends them too.
  const auto here = co_await boost::asio::this_coro::executor;
  const auto homes = client.home_executors();
  std::vector<runtime::AbortHandle> running;
  running.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i)
    running.push_back(runtime::spawn(homes[i % homes.size()],
                                     run_worker(OutcomeReport(run), run, client, progress, cancel, options), here));

  std::optional<Error> first_failure;
  bool aborted = false;
  for (;;) {
    auto next = next_outcome(*run);
    auto outcome = co_await std::move(next);
    if (!outcome) {
      aborted = true;
      abort_all(running);
      continue;
    }
    if (*outcome) break;  // no worker is left
    if (!first_failure) {
      first_failure = std::move(*outcome).error();
      // A cancel reaches every transfer by itself, within the flag's poll,
      // and each then ends as a cancelled item. Any other failure stops the
      // rest where they stand; each stopped transfer removes its part file
      // as it goes, before its worker counts as ended.
      if (!is_cancel(*first_failure)) abort_all(running);
    }
  }
  // Every worker has ended: the abort goes on where it was cut short.
  if (aborted) throw boost::system::system_error(boost::asio::error::operation_aborted);
  if (first_failure) {
    // Every worker has ended, so no part file is left in them.
    auto tidy = [folders = run->folders] { folders->remove_empty_made(); };
    co_await runtime::run_blocking(std::move(tidy));
    co_return fail(std::move(*first_failure));
  }
  // Done only with every file where it was planned: a folder moved away
  // after some files were put in it took them along.
  auto looking = places->first_missing();
  const auto missing = co_await std::move(looking);
  if (missing)
    co_return fail(fmt::format("Couldn't download {}: its folder was moved away meanwhile", utf8_lossy(missing->native())));
  co_return Result<void>{};
}

}  // namespace launcher::download

// Many items at once: one task per item, a FIFO limiter, retries with growing
// pauses, and the first failure stopping the rest.
#include "minecraft/download/download_engine.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace launcher::download {
namespace {

using runtime::Task;

using Outcomes = runtime::Queue<Result<void>>;

// Tasks spawned between two pauses of download_all.
constexpr std::size_t kSpawnBatch = 64;

// What the tasks of one run tell download_all: each failure at once, and the
// end of the last task. A success on its own changes nothing, so it wakes
// nobody: thousands of small files would otherwise cost download_all a
// hand-over each.
struct RunOutcomes {
  explicit RunOutcomes(std::size_t tasks) : left(tasks) {}
  std::atomic<std::size_t> left;
  Outcomes outcomes;  // failures in the order they came, then one success once no task is left
};

// Reports a task's outcome when the task ends, however it ends. It travels as
// a parameter, so even a task aborted before its first step (whose frame is
// destroyed unstarted) reports "stopped", and download_all can wait until no
// task of its run is left.
class OutcomeReport {
 public:
  explicit OutcomeReport(std::shared_ptr<RunOutcomes> run) : run_(std::move(run)) {}
  OutcomeReport(OutcomeReport&& other) noexcept = default;
  ~OutcomeReport() {
    if (!run_) return;
    // Sent before this task counts as ended, so the last task's end always
    // comes after every failure.
    if (!outcome) run_->outcomes.send(std::move(outcome));
    if (run_->left.fetch_sub(1) == 1) run_->outcomes.send(Result<void>{});
  }
  Result<void> outcome = fail("stopped");

 private:
  std::shared_ptr<RunOutcomes> run_;
};

Task<void> run_item(OutcomeReport report, DownloadItem item, std::shared_ptr<runtime::Semaphore> limiter,
                    http::Client& client, std::shared_ptr<DownloadProgress> progress, CancelFlag cancel,
                    DownloadOptions options) {
  auto task = download_file(std::move(item), std::move(limiter), client, std::move(progress), std::move(cancel),
                            options);
  report.outcome = co_await std::move(task);
}

// Aborts every task still running when download_all leaves, whether it
// returns or is itself aborted.
struct AbortOnExit {
  std::vector<runtime::AbortHandle> tasks;
  void abort_all() const {
    for (const auto& task : tasks) task.abort();
  }
  ~AbortOnExit() { abort_all(); }
};

}  // namespace

Task<Result<void>> download_file(DownloadItem item, std::shared_ptr<runtime::Semaphore> limiter,
                                 http::Client& client, std::shared_ptr<DownloadProgress> progress,
                                 CancelFlag cancel, DownloadOptions options) {
  // Held until this function returns, pauses between attempts included.
  auto permit = co_await limiter->acquire();
  std::string last_failure;
  for (std::uint32_t attempt = 0; attempt < options.attempts; ++attempt) {
    if (attempt > 0) co_await runtime::sleep_for(options.retry_pause * attempt);
    std::uint64_t attempt_count = 0;
    auto result = co_await download_attempt(client, item, progress->bytes, *cancel, attempt_count, options);
    if (result) {
      progress->files.fetch_add(1);
      co_return Result<void>{};
    }
    progress->bytes.fetch_sub(attempt_count);
    if (result.error() == kCancelled) co_return fail(std::string(kCancelled));
    last_failure = std::move(result).error();
  }
  co_return fail(fmt::format("Couldn't download {}: {}", download_name(item.url), last_failure));
}

Task<Result<void>> download_all(std::vector<DownloadItem> items, http::Client& client,
                                std::shared_ptr<DownloadProgress> progress, CancelFlag cancel, std::size_t limit,
                                DownloadOptions options) {
  if (items.empty()) co_return Result<void>{};
  auto executor = co_await boost::asio::this_coro::executor;
  auto limiter = std::make_shared<runtime::Semaphore>(limit);
  const std::size_t count = items.size();
  auto outcomes = std::make_shared<RunOutcomes>(count);

  AbortOnExit running;
  running.tasks.reserve(count);
  for (auto& item : items) {
    running.tasks.push_back(
        runtime::spawn(executor, run_item(OutcomeReport(outcomes), std::move(item), limiter, client, progress, cancel, options)));
    // Spawning thousands of tasks takes milliseconds, and the tasks take
    // their first steps on this task's executor: step aside now and then so
    // that the first ones send their requests while the rest are spawned.
    if (running.tasks.size() % kSpawnBatch == 0) co_await boost::asio::post(boost::asio::use_awaitable);
  }

  std::optional<std::string> first_failure;
  for (;;) {
    auto outcome = co_await outcomes->outcomes.receive();
    if (!outcome) die("download outcomes closed early");
    if (*outcome) break;  // no task is left
    if (!first_failure) {
      first_failure = std::move(*outcome).error();
      // A cancel reaches every task by itself, within the flag's poll, and
      // each then removes the part file it wrote; stopping them here would
      // leave those behind. Any other failure stops the rest where they stand.
      if (*first_failure != kCancelled) running.abort_all();
    }
  }
  if (first_failure) co_return fail(std::move(*first_failure));
  co_return Result<void>{};
}

}  // namespace launcher::download

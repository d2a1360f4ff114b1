// One try of one item: request, stream into the part file, verify, rename.
#include <memory>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "minecraft/download/download_engine.h"
#include "minecraft/download/part_file.h"

// g++ 12 flags Asio's own coroutine-frame allocator, which pairs its
// operator new and delete correctly, when the frames are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace launcher::download {
namespace {

using runtime::Task;

Task<void> until_flag_set(const std::atomic<bool>& flag, runtime::Duration poll) {
  while (!flag.load()) co_await runtime::sleep_for(poll);
}

// The outcome of `operation`, or nothing when the cancel flag was set before
// it finished; in that case the operation is abandoned (a transfer is cut).
template <class T>
Task<std::optional<T>> unless_cancelled(Task<T> operation, const std::atomic<bool>& cancel,
                                        runtime::Duration poll) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto race = std::move(operation) || until_flag_set(cancel, poll);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

std::string status_failure(std::string_view url, int status) {
  return fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                     http::status_text(status), url);
}

}  // namespace

Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                    std::atomic<std::uint64_t>& bytes, const std::atomic<bool>& cancel,
                                    std::uint64_t& attempt_count, const DownloadOptions& options) {
  // g++ 12 cannot compile a co_await inside CO_TRY, nor a lambda made inside
  // a co_await expression: each job is named first and awaited on its own.
  if (cancel.load()) co_return fail(std::string(kCancelled));

  if (auto folder = item.path.parent_path(); !folder.empty()) {
    auto make_folders = [folder] { return create_folders(folder); };
    auto made = co_await runtime::run_blocking(std::move(make_folders));
    CO_TRY(std::move(made));
  }

  auto request = client.open(http::Request{.url = item.url});
  auto opened = co_await unless_cancelled(std::move(request), cancel, options.cancel_poll);
  if (!opened) co_return fail(std::string(kCancelled));
  http::BodyStream stream = CO_TRY(std::move(*opened));
  if (stream.status() >= 400 && stream.status() <= 599) co_return fail(status_failure(item.url, stream.status()));

  // Shared with the blocking jobs, so an abort of this task while a job runs
  // cannot pull the part file out from under it.
  auto part = std::make_shared<PartFile>(item.path, item.executable);
  std::vector<std::string> pending;
  std::uint64_t pending_bytes = 0;
  bool body_complete = false;

  for (;;) {
    if (cancel.load()) break;
    auto read = stream.next();
    auto next = co_await unless_cancelled(std::move(read), cancel, options.cancel_poll);
    if (!next) break;
    auto piece = CO_TRY(std::move(*next));
    if (!piece) {
      body_complete = true;
      break;
    }
    pending_bytes += piece->size();
    pending.push_back(std::move(*piece));
    if (pending_bytes >= options.write_size) {
      auto append = [part, pieces = std::exchange(pending, {})] { return part->append(pieces); };
      auto appended = co_await runtime::run_blocking(std::move(append));
      CO_TRY(std::move(appended));
      attempt_count += pending_bytes;
      bytes.fetch_add(pending_bytes);
      pending_bytes = 0;
    }
  }

  if (!body_complete) {
    // Cancelled while streaming: the part file goes.
    auto discard = [part] { part->discard(); };
    co_await runtime::run_blocking(std::move(discard));
    co_return fail(std::string(kCancelled));
  }

  auto finish = [part, pieces = std::move(pending), sha1 = item.sha1, target = item.path] {
    return part->finish(pieces, sha1, target);
  };
  auto finished = co_await runtime::run_blocking(std::move(finish));
  CO_TRY(std::move(finished));
  attempt_count += pending_bytes;
  bytes.fetch_add(pending_bytes);
  co_return Result<void>{};
}

}  // namespace launcher::download

// One try of one item: request, stream into the part file, verify, rename.
#include <memory>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "minecraft/download/download_engine.h"
#include "minecraft/download/part_file.h"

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
  auto first = co_await (std::move(operation) || until_flag_set(cancel, poll));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

std::string status_failure(std::string_view url, int status) {
  return fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                     http::status_text(status), url);
}

Task<Result<void>> cancelled_after(std::shared_ptr<PartFile> part) {
  co_await runtime::run_blocking([part] {
    part->discard();
    return 0;
  });
  co_return fail(std::string(kCancelled));
}

}  // namespace

Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                    std::atomic<std::uint64_t>& bytes, const std::atomic<bool>& cancel,
                                    std::uint64_t& attempt_count, const DownloadOptions& options) {
  if (cancel.load()) co_return fail(std::string(kCancelled));

  if (auto folder = item.path.parent_path(); !folder.empty())
    CO_TRY(co_await runtime::run_blocking([folder] { return create_folders(folder); }));

  auto opened = co_await unless_cancelled(client.open(http::Request{.url = item.url}), cancel, options.cancel_poll);
  if (!opened) co_return fail(std::string(kCancelled));
  http::BodyStream stream = CO_TRY(std::move(*opened));
  if (stream.status() >= 400 && stream.status() <= 599) co_return fail(status_failure(item.url, stream.status()));

  // Shared with the blocking jobs, so an abort of this task while a job runs
  // cannot pull the part file out from under it.
  auto part = std::make_shared<PartFile>(item.path, item.executable);
  std::vector<std::string> pending;
  std::size_t pending_bytes = 0;
  auto count = [&](std::uint64_t n) {
    attempt_count += n;
    bytes.fetch_add(n);
  };

  for (;;) {
    if (cancel.load()) co_return co_await cancelled_after(part);
    auto next = co_await unless_cancelled(stream.next(), cancel, options.cancel_poll);
    if (!next) co_return co_await cancelled_after(part);
    auto piece = CO_TRY(std::move(*next));
    if (!piece) break;
    pending_bytes += piece->size();
    pending.push_back(std::move(*piece));
    if (pending_bytes >= options.write_size) {
      CO_TRY(co_await runtime::run_blocking([part, pieces = std::move(pending)] { return part->append(pieces); }));
      count(pending_bytes);
      pending.clear();
      pending_bytes = 0;
    }
  }

  CO_TRY(co_await runtime::run_blocking([part, pieces = std::move(pending), sha1 = item.sha1, target = item.path] {
    return part->finish(pieces, sha1, target);
  }));
  count(pending_bytes);
  co_return Result<void>{};
}

}  // namespace launcher::download

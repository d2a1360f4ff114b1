// One try of one item: request, write into the part file, verify, rename.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/failure_text.h"
#include "minecraft/download/download_engine.h"
#include "minecraft/download/part_file.h"

namespace launcher::download {
namespace {

using runtime::Task;

// A file that fits in one batch is gathered whole by its transfer, which
// hands it to the blocking pool to be written, verified and renamed in one
// job, and the worker is resumed from there: its request's hop and the one
// back, and the pool's between them.
bool fits_one_batch(const DownloadItem& item, const DownloadOptions& options) {
  return item.size && *item.size <= options.gather_size;
}

// A small file: the transfer refuses a body past the size the metadata
// names, however the server frames it.
Task<Result<void>> fetch_whole_into(http::Client& client, const DownloadItem& item, std::shared_ptr<PartFile> part,
                                    std::atomic<std::uint64_t>& bytes, std::uint64_t& attempt_count) {
  http::Request request{.url = item.url, .kind = http::RequestKind::file};
  auto place = [part, sha1 = item.sha1](const std::string& body) {
    return part->finish(std::span<const std::string>(&body, 1), sha1);
  };
  http::BodyTaker taker{.max_bytes = *item.size, .take = std::move(place)};
  auto fetching = client.fetch_whole(std::move(request), std::move(taker));
  auto fetched = co_await std::move(fetching);
  CO_TRY(std::move(fetched));
  attempt_count += part->written();
  bytes.fetch_add(part->written());
  co_return Result<void>{};
}

// A larger file, or one of unknown size: request, then each batch of pieces
// written as it is gathered, the last one verified and renamed, each in a
// job on the blocking pool. Answers a cancel when it sees the flag before a
// piece.
Task<Result<void>> stream_into(http::Client& client, const DownloadItem& item, std::shared_ptr<PartFile> part,
                               std::atomic<std::uint64_t>& bytes, const std::atomic<bool>& cancel,
                               std::uint64_t& attempt_count, const DownloadOptions& options) {
  http::Request request{.url = item.url, .kind = http::RequestKind::file};
  auto opening = client.open(std::move(request));
  auto opened = co_await std::move(opening);
  http::BodyStream stream = CO_TRY(std::move(opened));
  CO_TRY(stream.error_for_status());

  // A file whose size the metadata names is never written past it: a server
  // sending without end would otherwise fill the disk before the checksum
  // could refuse what it sent. Refused in the words a small file's transfer
  // uses.
  const auto refuse = [&] { return fail(http::body_too_large(stream.effective_url(), *item.size)); };
  if (auto length = stream.content_length(); item.size && length && *length > *item.size) co_return refuse();
  std::vector<std::string> pending;
  std::uint64_t pending_bytes = 0;
  std::uint64_t received = 0;
  for (;;) {
    if (cancel.load()) co_return cancelled();
    auto read = stream.next();
    auto next = co_await std::move(read);
    auto piece = CO_TRY(std::move(next));
    if (!piece) break;
    received += piece->size();
    if (item.size && received > *item.size) co_return refuse();
    pending_bytes += piece->size();
    pending.push_back(std::move(*piece));
    if (pending_bytes >= options.gather_size) {
      auto append = [part, pieces = std::exchange(pending, {})] { return part->append(pieces); };
      auto appended = co_await runtime::run_blocking(std::move(append));
      CO_TRY(std::move(appended));
      attempt_count += pending_bytes;
      bytes.fetch_add(pending_bytes);
      pending_bytes = 0;
    }
  }

  auto finish = [part, pieces = std::move(pending), sha1 = item.sha1] { return part->finish(pieces, sha1); };
  auto finished = co_await runtime::run_blocking(std::move(finish));
  CO_TRY(std::move(finished));
  attempt_count += pending_bytes;
  bytes.fetch_add(pending_bytes);
  co_return Result<void>{};
}

}  // namespace

Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                    std::atomic<std::uint64_t>& bytes, const std::atomic<bool>& cancel,
                                    std::uint64_t& attempt_count, std::shared_ptr<RunFolders> folders,
                                    const DownloadOptions& options) {
  // g++ 12 cannot compile a co_await inside CO_TRY, and mishandles lambdas and
  // temporaries made inside a co_await expression: each is named first.
  if (cancel.load()) co_return cancelled();

  // Shared with the blocking jobs, so that a transfer stopped while a job
  // runs cannot pull the part file out from under it. Its first write also
  // creates the missing folders above it: a job of their own would cost a
  // trip to the blocking pool and back for every file.
  auto part = std::make_shared<PartFile>(item, options.make_part_file, std::move(folders));
  auto transfer = fits_one_batch(item, options) ? fetch_whole_into(client, item, part, bytes, attempt_count)
                                                : stream_into(client, item, part, bytes, cancel, attempt_count, options);
  auto outcome = co_await std::move(transfer);
  if (outcome) co_return Result<void>{};

  // A part file is never taken up again: whatever ended this attempt, the
  // next one (or the next launch) starts afresh in a file of its own.
  auto discard = [part] { part->discard(); };
  co_await runtime::run_blocking(std::move(discard));
  co_return outcome;
}

}  // namespace launcher::download

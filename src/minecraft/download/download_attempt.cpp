// One try of one item: the body goes straight into the part file on the HTTP
// client's I/O thread, which verifies it and puts it in place at the end.
#include <memory>

#include "minecraft/download/download_engine.h"
#include "minecraft/download/part_file.h"
#include "runtime/flag_watch.h"

// g++ 12 flags Asio's own coroutine-frame allocator, which pairs its
// operator new and delete correctly, when the frames are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace launcher::download {

runtime::Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                    const std::shared_ptr<DownloadProgress>& progress, const std::atomic<bool>& cancel,
                                    std::uint64_t& attempt_count, const DownloadOptions& options) {
  // g++ 12 mishandles temporaries made inside a co_await expression: each
  // is named first.
  if (cancel.load()) co_return fail(std::string(kCancelled));

  auto part = std::make_shared<PartFile>(item, progress);
  // The flag is also watched while the transfer waits, so that a stalled
  // server cannot hold a cancel back until the read time-out. The transfer
  // answers a cancel only once the part file is gone, so nothing of this
  // attempt is written after it returns.
  auto transfer = client.receive(http::Request{.url = item.url}, part);
  auto watched = runtime::unless_set(cancel, options.cancel_poll, std::move(transfer));
  auto outcome = co_await std::move(watched);
  attempt_count = part->written();
  if (!outcome) co_return fail(std::string(kCancelled));
  co_return std::move(*outcome);
}

}  // namespace launcher::download

// The download engine: fetches many files at once, each streamed into a part
// file beside its target while its SHA-1 is computed, and renamed over the
// target only when complete and correct. A reader of a target therefore sees
// the old file or the whole new one, never a torn one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "http/client.h"
#include "minecraft/download/download_item.h"
#include "minecraft/download/part_file.h"
#include "platform/temporary_name.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"

namespace launcher::download {

// Items of one launch that may be in progress at once.
inline constexpr std::size_t kLaunchDownloadLimit = 32;

struct DownloadOptions {
  std::uint32_t attempts = 4;
  // Pause before a retry: this times the attempt number (0.4 s, 0.8 s, 1.2 s).
  runtime::Duration retry_pause = std::chrono::milliseconds{400};
  // How soon a transfer that receives nothing notices the cancel flag; without
  // it a stalled server would hold a cancel back until the read time-out.
  runtime::Duration cancel_poll = std::chrono::milliseconds{50};
  // Body pieces are gathered up to this many bytes and written in one go on
  // the blocking pool; a file of known size no larger is gathered whole by
  // its transfer and written, verified and renamed where the transfer ends.
  // Every transfer of a run may hold this much at once, on top of what the
  // HTTP layer buffers for it: twice as much costs a run of 32 large files
  // some 6 MiB more at its peak and saves no measurable time.
  std::size_t write_size = 256 * 1024;
  // Makes the file an item streams into beside its target; a test hands over
  // a file of its own there.
  PartFileMaker make_part_file = platform::create_temporary_file;
};

// Only read by the engine; the caller sets it to stop every transfer.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// Fetches every item, at most `limit` at a time, started in list order by
// that many workers, so that a run's memory follows `limit` and not the
// length of the list. The first failure stops the others (at their next
// wait; their part files go with them) and is the answer. A run whose items
// all came in still fails when a file is no longer at its path then (its
// folder moved away after the file was put there). The client must outlive
// the call.
runtime::Task<Result<void>> download_all(std::vector<DownloadItem> items, http::Client& client,
                                         std::shared_ptr<DownloadProgress> progress, CancelFlag cancel,
                                         std::size_t limit, DownloadOptions options = {});

// One item: takes a permit, then tries up to options.attempts times with
// growing pauses; the bytes of a failed attempt are taken back from the
// progress. Fails with "Couldn't download {name}: {last failure}", or with
// a cancel (cancelled()) at once when it sees the player cancelled. It looks
// at the flag only between its steps: while it waits, the caller's own
// watch of the flag cuts it short (download_all holds one per worker).
runtime::Task<Result<void>> download_file(DownloadItem item, std::shared_ptr<runtime::Semaphore> limiter,
                                          http::Client& client, std::shared_ptr<DownloadProgress> progress,
                                          CancelFlag cancel, std::shared_ptr<RunFolders> folders,
                                          DownloadOptions options = {});

// One try: GET into a part file of its own beside the target (PartFile),
// in its folder as the run holds it open (RunFolders, which sweeps it of
// what killed runs left there when the run first writes into it),
// digest while streaming, rename over the target. Adds what it writes to
// `bytes` and to `attempt_count`, so that the caller can take a failed
// attempt's bytes back.
runtime::Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                             std::atomic<std::uint64_t>& bytes,
                                             const std::atomic<bool>& cancel, std::uint64_t& attempt_count,
                                             std::shared_ptr<RunFolders> folders,
                                             const DownloadOptions& options = {});

}  // namespace launcher::download

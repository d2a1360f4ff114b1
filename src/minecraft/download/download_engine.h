// The download engine: fetches many files at once, each written into a part
// file beside its target while its SHA-1 is computed, and renamed over the
// target only when complete and correct. A reader of a target therefore sees
// the old file or the whole new one, never a torn one.
//
// A small file (no larger than DownloadOptions::gather_size) is gathered
// whole by its transfer and handed to the blocking pool, which writes,
// verifies and renames it in one job (fetch_whole_into); a larger one is
// streamed, each gathered batch written by a job of its own and the last one
// verified and renamed (stream_into). Workers take short steps on the HTTP
// client's I/O threads, where their requests are served; files are touched
// only on the blocking pool, never on those threads, which every client
// shares.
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
  // What is gathered in memory before it is written. A streamed file's
  // pieces are written in batches of this many bytes, each in one job on the
  // blocking pool; a file of known size no larger is gathered whole by its
  // transfer and written, verified and renamed in a single job. Every
  // transfer of a run may hold this much at once, on top of what the HTTP
  // layer buffers for it: twice as much costs a run of 32 large files some
  // 6 MiB more at its peak and saves no measurable time.
  std::size_t gather_size = 256 * 1024;
  // Makes the part file an item is written into beside its target; a test
  // hands over a file of its own there, or one made slowly, as on a network
  // folder.
  PartFileMaker make_part_file = platform::create_temporary_file;
};

// Only read by the engine; the caller sets it to stop every transfer.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// Fetches every item, at most `limit` at a time, started in list order by
// that many workers, so that a run's memory follows `limit` and not the
// length of the list. The first failure stops the others (at their next
// wait; their part files go with them) and is the answer. A run whose items
// all came in still fails when a file is no longer at its path then (its
// folder moved away after the file was put there). A run ends only once
// every worker of it has: aborted, it stops them and waits for them before
// its abort goes on, so that once it has ended nothing of it starts a
// request, writes a file or adds to the progress. The client must outlive
// the call.
runtime::Task<Result<void>> download_all(std::vector<DownloadItem> items, http::Client& client,
                                         std::shared_ptr<DownloadProgress> progress, CancelFlag cancel,
                                         std::size_t limit, DownloadOptions options = {});

// One item: tries up to options.attempts times with growing pauses; the
// bytes of a failed attempt are taken back from the progress. Fails with
// "Couldn't download {name}: {last failure}", or with a cancel (cancelled())
// at once when it sees the player cancelled. It looks at the flag only
// between its steps: while it waits, the caller's own watch of the flag cuts
// it short (download_all holds one per worker).
runtime::Task<Result<void>> download_file(DownloadItem item, http::Client& client,
                                          std::shared_ptr<DownloadProgress> progress, CancelFlag cancel,
                                          std::shared_ptr<RunFolders> folders, DownloadOptions options = {});

// One try: GET into a part file of its own beside the target (PartFile), in
// its folder as the run holds it open (RunFolders, which sweeps it of what
// killed runs left there when the run first writes into it); the part file
// hashes what it writes, and is renamed over the target once whole and
// verified. Adds what it writes to `bytes` and to `attempt_count`, so that
// the caller can take a failed attempt's bytes back.
runtime::Task<Result<void>> download_attempt(http::Client& client, const DownloadItem& item,
                                             std::atomic<std::uint64_t>& bytes,
                                             const std::atomic<bool>& cancel, std::uint64_t& attempt_count,
                                             std::shared_ptr<RunFolders> folders,
                                             const DownloadOptions& options = {});

}  // namespace launcher::download

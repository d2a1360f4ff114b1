#include "minecraft/process/game_output.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/utf8.h"
#include "minecraft/process/log4j_text.h"

namespace launcher::process {

namespace asio = boost::asio;

void RecentLines::push(std::string line) {
  lines_.with([&](std::deque<std::string>& lines) {
    if (lines.size() >= kRecentLines) lines.pop_front();
    lines.push_back(std::move(line));
  });
}

std::vector<std::string> RecentLines::snapshot() const {
  return lines_.with([](const std::deque<std::string>& lines) { return std::vector<std::string>(lines.begin(), lines.end()); });
}

namespace {

struct LineSink {
  std::shared_ptr<GameLog> log;
  std::shared_ptr<RecentLines> recent;
  std::vector<std::string> secrets;
  Log4jState state;
  // A line longer than the limit goes out in pieces, but a secret in it
  // must be caught whole even when a cut falls inside it. So each piece
  // waits until the next one has been checked together with the end of
  // this one, and from the piece that holds a secret on, the line is
  // dropped: no byte of a secret ever reaches the log.
  std::string waiting;                 // the last piece of the line, not yet written
  bool has_waiting = false;
  std::string seen_end;                // the line's last bytes, as long as the longest secret less one
  bool dropping = false;               // the line held a secret
  // Kept from piece to piece: a line of hundreds of megabytes is thousands
  // of pieces, and a fresh buffer for each would have the allocator hand
  // memory back to the system and fetch it again each time.
  std::string around;
  std::string lossy;
  std::string text;
  // The queue's entry for the line: its start, and how many of its logged
  // bytes did not fit. It joins the queue once the line has ended.
  std::optional<std::string> recent_entry;
  std::uint64_t recent_left_out = 0;

  std::size_t longest_secret() const {
    std::size_t longest = 0;
    for (const auto& secret : secrets) longest = std::max(longest, secret.size());
    return longest;
  }

  bool holds_secret(std::string_view text) const {
    for (const auto& secret : secrets)
      if (!secret.empty() && text.find(secret) != std::string_view::npos) return true;
    return false;
  }

  void write(std::string_view raw) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    utf8_lossy_into(raw, lossy);
    if (!log4j_line_to_text(lossy, state, text)) return;
    // The JVM echoes the options it took from its environment, the
    // companion mod's token among them; the log is a file others may read.
    if (holds_secret(text)) return;
    log->write_line(text);
    if (!recent_entry) {
      const auto start = first_bytes(text, kRecentLineLimit);
      recent_entry.emplace(start);
      recent_left_out += text.size() - start.size();
    } else {
      recent_left_out += text.size();
    }
  }

  // After the file, then the queue: never both locks at once.
  void end_recent_entry() {
    if (!recent_entry) return;
    if (recent_left_out > 0) *recent_entry += fmt::format(" [... {} bytes left out]", recent_left_out);
    recent->push(std::move(*recent_entry));
    recent_entry.reset();
    recent_left_out = 0;
  }

  // One piece of a line, at most the limit long; ends_line when the line's
  // break (or the end of the output) follows it.
  void take(std::string_view piece, bool ends_line) {
    if (!dropping) {
      around.assign(seen_end);
      around.append(piece);
      if (holds_secret(around)) {
        dropping = true;
        has_waiting = false;
      } else {
        if (has_waiting) write(waiting);
        waiting.assign(piece);
        has_waiting = true;
        const std::size_t keep = std::min(around.size(), longest_secret() > 0 ? longest_secret() - 1 : 0);
        seen_end.assign(around, around.size() - keep);
      }
    }
    if (!ends_line) return;
    if (has_waiting) write(waiting);
    has_waiting = false;
    seen_end.clear();
    dropping = false;
    end_recent_entry();
  }

  // Takes text in pieces of at most the limit while more than the limit is
  // left, and gives back the rest. Cut only past the limit: a line of
  // exactly the limit may still get its break, and its last character may
  // still be arriving.
  std::string_view take_pieces(std::string_view text) {
    while (text.size() > kLineLimit) {
      const auto piece = first_bytes(text, kLineLimit);
      take(piece, false);
      text.remove_prefix(piece.size());
    }
    return text;
  }
};

}  // namespace

runtime::Task<void> pump_game_output(platform::UniqueFd stream, std::shared_ptr<GameLog> log,
                                     std::shared_ptr<RecentLines> recent, std::vector<std::string> secrets) {
  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor pipe(executor, stream.release());
  LineSink sink{std::move(log), std::move(recent), std::move(secrets), {}};
  std::string pending;
  char buffer[8192];
  for (;;) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    pending.append(buffer, n);
    std::string_view rest = pending;
    for (auto lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
      auto line = rest.substr(0, lf);
      if (line.ends_with('\r')) line.remove_suffix(1);
      sink.take(sink.take_pieces(line), true);
      rest.remove_prefix(lf + 1);
    }
    rest = sink.take_pieces(rest);
    pending.erase(0, pending.size() - rest.size());
    // Once per read, not per line: a reader of the file sees the lines as
    // soon as the game pauses, and a game printing fast costs one write for
    // each full buffer.
    sink.log->flush();
    // Moving the tail is file work of up to a bound's size, too long for a
    // worker: the blocking pool does it while this reader waits.
    if (sink.log->tail_overgrown()) {
      auto trim = [log = sink.log] { log->trim_tail(); };
      co_await runtime::run_blocking(std::move(trim));
    }
    if (error) break;
  }
  if (!pending.empty()) sink.take(pending, true);
  auto finish = [log = sink.log] { log->finish(); };
  co_await runtime::run_blocking(std::move(finish));
}

}  // namespace launcher::process

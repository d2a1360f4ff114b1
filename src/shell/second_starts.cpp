/*
 * Takes hand-overs in two stages on the main loop: the listener accepts waiting connections and
 * gives each a watch of its own, which reads until a line has come, the peer is gone or the wait
 * runs out. A valid line is answered first and then reported through the callback; other outcomes
 * only drop the connection.
 */
#include "shell/second_starts.h"

#include <glib-unix.h>

namespace launcher::shell {
namespace {

// One connection whose hand-over is still arriving. It owns itself: whichever
// of its two sources ends it removes the other and deletes it.
struct PeerWatch {
  platform::HandOverPeer peer;
  std::function<void()> on_second_start;
  // Source ids, both set before control returns to the main loop, so either handler can rely on
  // the other's id.
  guint readable = 0;
  guint silent = 0;
};

gboolean on_peer_readable(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<PeerWatch*>(data);
  auto progress = watch->peer.read_some();
  if (std::holds_alternative<platform::HandOverPeer::Waiting>(progress)) return G_SOURCE_CONTINUE;
  // The return value removes only this source; the timer left behind would fire on a deleted
  // watch.
  g_source_remove(watch->silent);
  // A line that is no hand-over is dropped unanswered, like a connection
  // that closed early.
  auto* line = std::get_if<platform::HandOverPeer::Line>(&progress);
  const bool handed_over = line && decode_second_start(line->text);
  if (handed_over) watch->peer.answer_taken();
  // Moved out so that the watch can be deleted before the callback runs.
  auto on_second_start = std::move(watch->on_second_start);
  delete watch;
  if (handed_over) on_second_start();
  return G_SOURCE_REMOVE;
}

gboolean on_peer_silent(gpointer data) {
  auto* watch = static_cast<PeerWatch*>(data);
  g_source_remove(watch->readable);
  delete watch;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string second_start_line() { return records::to_compact(SecondStart{}) + "\n"; }

Result<SecondStart> decode_second_start(std::string_view line) {
  auto start = records::parse<SecondStart>(line);
  if (!start) return fail("not a hand-over");
  return std::move(*start);
}

SecondStartWatch::SecondStartWatch(platform::SingleInstanceGuard& guard, std::function<void()> on_second_start)
    : guard_(guard), on_second_start_(std::move(on_second_start)) {
  // Without a listening socket source_ stays 0 and the destructor has nothing to remove.
  if (guard_.listen_fd() >= 0) source_ = g_unix_fd_add(guard_.listen_fd(), G_IO_IN, on_listener, this);
}

SecondStartWatch::~SecondStartWatch() {
  if (source_) g_source_remove(source_);
}

gboolean SecondStartWatch::on_listener(gint, GIOCondition, gpointer self) {
  auto* watch = static_cast<SecondStartWatch*>(self);
  if (watch->guard_.listen_fd() < 0) {  // released for a restart
    // Returning below removes the source, so the destructor must not remove it again.
    watch->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  // One wake-up can stand for several connections.
  while (auto peer = watch->guard_.accept_peer()) {
    auto* peer_watch = new PeerWatch{std::move(*peer), watch->on_second_start_};
    peer_watch->readable = g_unix_fd_add(peer_watch->peer.fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         on_peer_readable, peer_watch);
    peer_watch->silent = g_timeout_add(static_cast<guint>(platform::kHandOverWait.count()), on_peer_silent, peer_watch);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace launcher::shell

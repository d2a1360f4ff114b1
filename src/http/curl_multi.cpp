#include "http/curl_multi.h"

#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include "core/result.h"
#include "runtime/io_thread.h"

namespace launcher::http {

namespace asio = boost::asio;
using boost::system::error_code;

struct CurlMulti::Watch {
  Watch(const Executor& executor, curl_socket_t fd) : fd(fd), descriptor(executor) {}
  curl_socket_t fd;
  asio::posix::stream_descriptor descriptor;  // never owns fd: curl closes it
  bool want_in = false, want_out = false;
  bool reading = false, writing = false;  // a wait is outstanding
  bool removed = false;
  // Opened through open_socket, so closed through close_socket: its
  // registration can outlast curl's interest in it (see on_socket).
  bool ours = false;
};

std::shared_ptr<CurlMulti> CurlMulti::create(std::size_t io_thread) {
  auto executor = runtime::io_thread(io_thread).get_executor();
  return std::shared_ptr<CurlMulti>(new CurlMulti(executor), [](CurlMulti* multi) {
    auto executor = multi->executor_;
    if (executor.running_in_this_thread())
      delete multi;
    else
      asio::post(executor, [multi] { delete multi; });
  });
}

CurlMulti::CurlMulti(Executor executor)
    : executor_(std::move(executor)), multi_(curl_multi_init()), timer_(executor_) {
  if (!multi_) die("curl_multi_init failed");
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // curl's default keeps four idle connections per transfer in the multi at
  // the moment one is returned, so between a burst of finished transfers and
  // the next requests it closes connections it is about to open again.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
}

CurlMulti::Handle CurlMulti::take_handle() {
  auto idle = idle_handles_.with([](std::vector<Handle>& handles) -> std::optional<Handle> {
    if (handles.empty()) return std::nullopt;
    Handle handle = handles.back();
    handles.pop_back();
    return handle;
  });
  if (idle) return *idle;
  CURL* easy = curl_easy_init();
  if (!easy) die("curl_easy_init failed");
  return {easy, false};
}

void CurlMulti::give_back(CURL* easy, bool keep_options) {
  if (!keep_options) curl_easy_reset(easy);
  const bool kept = idle_handles_.with([&](std::vector<Handle>& handles) {
    if (handles.size() >= kIdleHandles) return false;
    handles.push_back({easy, keep_options});
    return true;
  });
  if (!kept) curl_easy_cleanup(easy);
}

CurlMulti::~CurlMulti() {
  for (const Handle& handle : idle_handles_.take()) curl_easy_cleanup(handle.easy);
  // Nothing is active any more (each transfer holds the multi); the cleanup
  // closes the cached connections, which reports their sockets once more.
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
  curl_multi_cleanup(multi_);
  for (auto& [fd, watch] : watches_) {
    watch->removed = true;
    watch->descriptor.release();
  }
}

CURLMcode CurlMulti::add(CURL* easy, std::shared_ptr<CurlEasy> transfer) {
  CURLMcode code = curl_multi_add_handle(multi_, easy);
  if (code == CURLM_OK) active_.emplace(easy, std::move(transfer));
  return code;
}

void CurlMulti::remove(CURL* easy) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  auto keep = std::move(it->second);  // the caller may hold the last other reference
  active_.erase(it);
  curl_multi_remove_handle(multi_, easy);
}

void CurlMulti::defer_flush(std::shared_ptr<CurlEasy> transfer) {
  deferred_.push_back(std::move(transfer));
  if (flush_posted_) return;
  // Behind the socket events already queued, so that the pieces of every
  // transfer that had data in this round of the loop travel together, and
  // readers are woken once per round rather than once per socket.
  flush_posted_ = true;
  asio::post(executor_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->flush_posted_ = false;
      self->flush_deferred();
    }
  });
}

void CurlMulti::flush_deferred() {
  // Swapped rather than moved out, so that both lists keep their room.
  while (!deferred_.empty()) {
    flushing_.swap(deferred_);
    for (auto& transfer : flushing_) transfer->flush();
    flushing_.clear();
  }
}

int CurlMulti::close_socket(void* self, curl_socket_t fd) {
  static_cast<CurlMulti*>(self)->forget(fd);
  return ::close(fd);
}

int CurlMulti::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (what == CURL_POLL_REMOVE) {
    // curl lets go of a connection between two requests on it. Unwatching
    // it would cost the epoll set a removal now and an addition for the
    // next request, so one of ours stays registered, any wait outstanding
    // on it too, until curl closes it. Anything else curl watches (its
    // resolver's wake-up, say) it may close without telling: that goes now.
    auto it = multi->watches_.find(fd);
    if (it != multi->watches_.end() && it->second->ours)
      it->second->want_in = it->second->want_out = false;
    else
      multi->forget(fd);
    return 0;
  }
  const auto& watch = multi->watch(fd);
  watch->want_in = what & CURL_POLL_IN;
  watch->want_out = what & CURL_POLL_OUT;
  multi->arm(watch);
  return 0;
}

// curl asks for a new deadline at nearly every step, and each change of the
// earliest timer costs Asio a system call. So "now" is a post, a deadline no
// earlier than the armed one keeps the armed timer, and "none" leaves it be:
// waking early is harmless, as curl acts on what is due and names the next
// deadline.
int CurlMulti::on_timer(CURLM*, long timeout_ms, void* self) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (timeout_ms < 0) return 0;
  if (timeout_ms == 0) {
    if (!multi->timeout_posted_) {
      multi->timeout_posted_ = true;
      asio::post(multi->executor_, [weak = multi->weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->timeout_posted_ = false;
        self->act(CURL_SOCKET_TIMEOUT, 0);
      });
    }
    return 0;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (multi->timer_deadline_ && *multi->timer_deadline_ <= deadline) return 0;
  multi->timer_deadline_ = deadline;
  multi->timer_.expires_at(deadline);
  multi->timer_.async_wait([weak = multi->weak_from_this()](error_code ec) {
    if (ec) return;  // re-armed for an earlier deadline, or the multi is gone
    auto self = weak.lock();
    if (!self) return;
    self->timer_deadline_.reset();
    self->act(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

const std::shared_ptr<CurlMulti::Watch>& CurlMulti::watch(curl_socket_t fd) {
  auto& watch = watches_[fd];
  if (!watch) {
    watch = std::make_shared<Watch>(executor_, fd);
    error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) die("cannot watch a curl socket: " + ec.message());
  }
  return watch;
}

void CurlMulti::opened(curl_socket_t fd) { watch(fd)->ours = true; }

void CurlMulti::forget(curl_socket_t fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  it->second->removed = true;
  it->second->descriptor.release();  // leaves the epoll set while fd is still open
  watches_.erase(it);
}

void CurlMulti::arm(const std::shared_ptr<Watch>& watch) {
  if (watch->want_in && !watch->reading) wait(watch, true);
  if (watch->want_out && !watch->writing) wait(watch, false);
}

void CurlMulti::wait(const std::shared_ptr<Watch>& watch, bool in) {
  (in ? watch->reading : watch->writing) = true;
  auto on_ready = [weak = weak_from_this(), watch, in](error_code ec) {
    (in ? watch->reading : watch->writing) = false;
    if (ec || watch->removed) return;
    if (auto self = weak.lock()) self->ready(watch, in);
  };
  // Asio's epoll is edge-triggered, but each wait re-arms the descriptor
  // (EPOLL_CTL_MOD), which reports readiness already there: what curl left
  // unconsumed (it reads a bounded amount per call) wakes this wait at once.
  watch->descriptor.async_wait(in ? asio::posix::stream_descriptor::wait_read
                                  : asio::posix::stream_descriptor::wait_write,
                               std::move(on_ready));
}

void CurlMulti::ready(const std::shared_ptr<Watch>& watch, bool in) {
  // A wait left from before curl let go of the socket or turned the other
  // way: nothing curl asked to hear of.
  if (!(in ? watch->want_in : watch->want_out)) return;
  act(watch->fd, in ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
  if (!watch->removed) arm(watch);
}

void CurlMulti::act(curl_socket_t fd, int events) {
  auto self = shared_from_this();  // a finished transfer may drop the last outside reference
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
  collect_done();
}

void CurlMulti::collect_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode result = msg->data.result;
    auto it = active_.find(easy);
    if (it == active_.end()) continue;
    auto transfer = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    transfer->on_done(result);
  }
}

}  // namespace launcher::http

#include "http/transfer.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "core/ascii_text.h"
#include "http/failure_text.h"
#include "runtime/blocking_pool.h"

namespace launcher::http {

namespace asio = boost::asio;
using boost::system::error_code;
using runtime::Clock;

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool has_header(const Headers& headers, std::string_view name) { return find_header(headers, name).has_value(); }

// curl follows every 3xx answer that names a Location (a 304 has none to follow).
bool is_followed_redirect(int status) { return status >= 300 && status < 400 && status != 304; }

}  // namespace

Transfer::Transfer(std::shared_ptr<CurlMulti> multi, const ClientOptions& options, Request request)
    : multi_(std::move(multi)),
      request_(std::move(request)),
      header_list_(request_),
      read_timeout_(options.read_timeout),
      low_speed_(request_.kind == RequestKind::file || request_.kind == RequestKind::document ? options.low_speed
                                                                                            : std::nullopt),
      progress_timer_(multi_->executor()) {
  multi_->enter();
  const auto [easy, configured] = multi_->take_handle();
  easy_ = easy;
  if (!configured) {
    set_client_options(easy_, options);
    set_callback_functions();
  }
  set_request_options(easy_, options, request_, header_list_);
  point_callbacks_here();
}

void Transfer::set_callback_functions() {
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open_socket);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::close_socket);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, multi_.get());  // the handle's own multi, for good
}

void Transfer::point_callbacks_here() {
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
}

Transfer::~Transfer() {
  // The multi holds a reference while it drives the handle, so a handle
  // still here never went into the multi: handing it back touches nothing
  // the I/O thread uses.
  release_handle();
  if (!shared_.with([](const Shared& shared) { return shared.finished; })) multi_->leave();
}

// ---- The reader's side (any thread) ----

Task<Result<void>> Transfer::start() {
  auto initiate = [self = shared_from_this()](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    StartWaiter waiter(std::move(handler));
    const bool cancelled = self->shared_.with([&](Shared& shared) {
      if (shared.cancelled) return true;
      if (slot.is_connected())
        slot.assign([weak = std::weak_ptr<Transfer>(self)](asio::cancellation_type) {
          if (auto t = weak.lock()) t->cancel();
        });
      shared.start_waiter = std::move(waiter);
      return false;
    });
    if (cancelled) {
      waiter(asio::error::operation_aborted, Result<void>{});
      return;
    }
    asio::post(self->multi_->executor(), [self] { self->begin(); });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, Result<void>)>(
      std::move(initiate), asio::use_awaitable);
}

Task<Result<void>> Transfer::fetch_whole(BodyTaker taker) {
  // Seen by the I/O thread through start's post.
  whole_body_.emplace(taker.max_bytes);
  taker_.emplace(std::move(taker));
  return start();
}

std::optional<Transfer::Answer> Transfer::take_answer(Shared& shared, bool& unpause) {
  if (shared.cancelled) return Answer{asio::error::operation_aborted, std::optional<std::string>()};
  if (!shared.pieces.empty()) {
    shared.buffered -= shared.pieces.front().size();
    Answer answer{{}, std::optional<std::string>(std::move(shared.pieces.front()))};
    shared.pieces.pop_front();
    if (shared.paused && !shared.finished && !shared.resume_requested && shared.buffered <= kBufferCap / 2) {
      shared.resume_requested = true;
      unpause = true;
    }
    return answer;
  }
  if (!shared.finished) return std::nullopt;
  if (shared.failure) return Answer{{}, Piece(fail(*shared.failure))};
  return Answer{{}, std::optional<std::string>()};
}

Task<Transfer::Piece> Transfer::next() {
  bool unpause = false;
  std::optional<Answer> answer = shared_.with([&](Shared& shared) { return take_answer(shared, unpause); });
  if (unpause) asio::post(multi_->executor(), [self = shared_from_this()] { self->resume_reading(); });
  if (answer) {
    if (answer->code) throw boost::system::system_error(answer->code);
    co_return std::move(answer->piece);
  }

  auto initiate = [self = shared_from_this()](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    NextWaiter waiter(std::move(handler));
    bool unpause = false;
    auto answer = self->shared_.with([&](Shared& shared) {
      auto taken = take_answer(shared, unpause);  // a piece may have come meanwhile
      if (!taken) {
        if (slot.is_connected())
          slot.assign([weak = std::weak_ptr<Transfer>(self)](asio::cancellation_type) {
            if (auto t = weak.lock()) t->cancel();
          });
        shared.next_waiter = std::move(waiter);
      }
      return taken;
    });
    if (!answer) return;
    if (unpause) asio::post(self->multi_->executor(), [self] { self->resume_reading(); });
    waiter(answer->code, std::move(answer->piece));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, Piece)>(
      std::move(initiate), asio::use_awaitable);
}

void Transfer::cancel() {
  StartWaiter start;
  NextWaiter next;
  const bool cancelled = shared_.with([&](Shared& shared) {
    if (shared.finished) return false;
    shared.cancelled = true;
    // The taker may be writing what the caller's cancel would then clear
    // away: the I/O thread answers once it has returned.
    if (shared.taking) return false;
    shared.finished = true;
    multi_->leave();
    start = std::move(shared.start_waiter);
    next = std::move(shared.next_waiter);
    return true;
  });
  if (!cancelled) return;
  start(asio::error::operation_aborted, Result<void>{});
  next(asio::error::operation_aborted, std::optional<std::string>());
  asio::post(multi_->executor(), [self = shared_from_this()] { self->stop_on_io(); });
}

// ---- The I/O thread's side ----

void Transfer::begin() {
  // cancel() has answered the waiter.
  if (shared_.with([](const Shared& shared) { return shared.cancelled; })) return;
  if (CURLMcode code = multi_->add(easy_, shared_from_this()); code != CURLM_OK) {
    finish(request_failure(request_.url, curl_multi_strerror(code)));
    return;
  }
  in_multi_ = true;
  restart_windows(Clock::now());
  watch_progress();
}

void Transfer::restart_windows(Clock::time_point now) {
  last_data_ = now;
  window_start_ = now;
  window_bytes_ = 0;
}

// The read time-out (the longest silence between two pieces of the answer)
// and a file's least speed (bytes per window, headers included, so that a
// trickle of header lines counts as the trickle it is). One timer per
// transfer, re-armed for whichever limit comes next, rather than reset on
// every piece.
void Transfer::watch_progress() {
  if ((!read_timeout_ && !low_speed_) || !in_multi_) return;
  auto due = Clock::time_point::max();
  if (read_timeout_) due = last_data_ + *read_timeout_;
  if (low_speed_) due = std::min(due, window_start_ + low_speed_->window);
  progress_timer_.expires_at(due);
  progress_timer_.async_wait([weak = weak_from_this()](error_code ec) {
    auto self = weak.lock();
    if (ec || !self || !self->in_multi_) return;
    auto now = Clock::now();
    const bool paused = self->shared_.with([](const Shared& shared) { return shared.paused; });
    if (paused) self->restart_windows(now);  // the wait is the reader's, not the server's
    if (const auto& slow = self->low_speed_; slow && now >= self->window_start_ + slow->window) {
      if (self->window_bytes_ < slow->bytes) {
        self->finish(self->failure_text(too_slow(slow->bytes, slow->window)));
        return;
      }
      self->window_start_ = now;
      self->window_bytes_ = 0;
    }
    if (self->read_timeout_ && now >= self->last_data_ + *self->read_timeout_) {
      self->finish(self->failure_text(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
      return;
    }
    self->watch_progress();
  });
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  t->header_line(std::string_view(data, size * count));
  return t->refusal_ ? 0 : size * count;  // a refusal ends the transfer as a write error
}

void Transfer::header_line(std::string_view line) {
  last_data_ = Clock::now();
  window_bytes_ += line.size();
  if (ready_) return;  // trailers
  line = trim(line);
  if (line.empty()) {  // the end of one answer's headers
    if (block_status_ >= 100 && block_status_ < 200) return;
    // curl follows it, and the next answer's headers come next; past the
    // redirect limit curl fails the request instead.
    if (is_followed_redirect(block_status_) && has_header(block_headers_, "Location")) return;
    become_ready();
    return;
  }
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      auto code = trim(line.substr(space + 1)).substr(0, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    block_status_ = status;
    block_headers_.clear();
    // One allocation for an answer's usual dozen lines, not one per doubling.
    if (block_headers_.capacity() == 0) block_headers_.reserve(kHeaderLines);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const auto name = trim(line.substr(0, colon));
  // A whole-body fetch shows its caller no header: it keeps only those this
  // transfer reads, and a small file costs no copy of the rest.
  if (taker_ && !ascii_iequals(name, "Content-Length") && !ascii_iequals(name, "Location")) return;
  block_headers_.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
}

void Transfer::become_ready() {
  ready_ = true;
  status_ = block_status_;
  headers_ = std::move(block_headers_);
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  // Most answers come from the address asked for, which needs no copy.
  if (effective && request_.url != effective) effective_url_ = effective;
  if (auto value = find_header(headers_, "Content-Length")) {
    std::uint64_t length = 0;
    if (std::from_chars(value->data(), value->data() + value->size(), length).ec == std::errc())
      content_length_ = length;
  }
  if (taker_)
    accept_whole();  // its waiter hears of nothing before the end
  else
    mark_dirty();  // the start waiter hears of it when this step is over
}

void Transfer::accept_whole() {
  auto accepted = check_status(status_, effective_url());
  if (accepted) accepted = whole_body_->expect(content_length_, effective_url());
  if (!accepted) refusal_ = std::move(accepted).error();
}

size_t Transfer::gather(const char* data, size_t n) {
  if (refusal_) return 0;
  if (auto added = whole_body_->add(std::string_view(data, n), effective_url()); !added) {
    refusal_ = std::move(added).error();
    return 0;
  }
  window_bytes_ += n;
  return n;
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t n = size * count;
  t->last_data_ = Clock::now();
  if (!t->ready_) {  // the body of an answer that curl follows or skips
    t->window_bytes_ += n;
    return n;
  }
  if (t->taker_) return t->gather(data, n);  // no reader to hand pieces to before the end
  enum class Taken { kept, cancelled, paused };
  const Taken taken = t->shared_.with([&](Shared& shared) {
    if (shared.cancelled) return Taken::cancelled;  // on its way out of the multi
    if (shared.buffered > 0 && shared.buffered + n > kBufferCap) {
      shared.paused = true;  // curl keeps this piece and hands it over again on resume
      return Taken::paused;
    }
    // A piece of its own rather than one growing buffer: each byte is copied
    // once, and a large body does not keep taking fresh pages.
    shared.pieces.emplace_back(data, n);
    shared.buffered += n;
    return Taken::kept;
  });
  if (taken == Taken::cancelled) return n;
  if (taken == Taken::paused) return CURL_WRITEFUNC_PAUSE;
  t->window_bytes_ += n;
  t->mark_dirty();
  return n;
}

// The socket curl would open itself, kept out of the programs the launcher
// starts. Running out of descriptors is noted: curl only says it couldn't
// connect, which reads as the server's fault.
curl_socket_t Transfer::open_socket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(self);
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) t->descriptors_out_ = errno;
    return CURL_SOCKET_BAD;
  }
  t->multi_->opened(fd);
  return fd;
}

void Transfer::on_done(CURLcode result) {
  in_multi_ = false;  // the multi has already taken it out
  if (result == CURLE_OK && !ready_) become_ready();
  if (refusal_) {  // curl's own word for it is a write error
    finish(*refusal_);
    return;
  }
  if (result != CURLE_OK) {
    finish(failure_text(descriptors_out_ != 0 ? out_of_descriptors(descriptors_out_) : curl_easy_strerror(result)));
    return;
  }
  finish(std::nullopt);
}

std::string Transfer::failure_text(std::string_view description) const {
  return ready_ ? body_failure(request_.url, description) : request_failure(request_.url, description);
}

void Transfer::mark_dirty() {
  if (dirty_) return;
  dirty_ = true;
  multi_->defer_flush(shared_from_this());
}

void Transfer::finish(std::optional<Error> failure) {
  // A cancel has answered the reader, and its stop_on_io takes the handle.
  if (shared_.with([](const Shared& shared) { return shared.finished; })) return;
  auto self = shared_from_this();  // leaving the multi may drop its reference
  progress_timer_.cancel();
  // Before the reader can see the end, so that the request it sends next
  // finds this handle idle, its options set, and its connection free.
  release_handle();
  if (taker_ && !failure) {
    const bool take = shared_.with([](Shared& shared) { return shared.taking = !shared.finished; });
    if (!take) return;  // cancelled meanwhile
    // What the taker does may wait on a disk; this thread serves every
    // client's other requests.
    runtime::blocking_pool().post(
        [self = std::move(self), body = whole_body_->take()]() mutable { self->take_whole(std::move(body)); });
    return;
  }
  StartWaiter cancelled_meanwhile;
  if (!end(std::move(failure), cancelled_meanwhile)) return;
  if (cancelled_meanwhile)
    cancelled_meanwhile(asio::error::operation_aborted, Result<void>{});
  else
    mark_dirty();
}

void Transfer::take_whole(std::string body) {
  std::optional<Error> failure;
  if (auto taken = taker_->take(body); !taken) failure = std::move(taken).error();
  body = std::string();
  StartWaiter cancelled_meanwhile;
  StartWaiter waiter;
  const bool ended = end(failure, cancelled_meanwhile);
  if (!ended) return;
  if (cancelled_meanwhile) {
    cancelled_meanwhile(asio::error::operation_aborted, Result<void>{});
    return;
  }
  // Answered from here, not through a flush on the I/O thread: one hop
  // fewer for every small file.
  shared_.with([&](Shared& shared) { waiter = std::move(shared.start_waiter); });
  waiter(error_code{}, failure ? Result<void>(fail(std::move(*failure))) : Result<void>{});
}

bool Transfer::end(std::optional<Error> failure, StartWaiter& cancelled_meanwhile) {
  return shared_.with([&](Shared& shared) {
    shared.taking = false;
    if (shared.finished) return false;  // a cancel came meanwhile
    shared.finished = true;
    multi_->leave();
    shared.failure = std::move(failure);
    if (shared.cancelled) cancelled_meanwhile = std::move(shared.start_waiter);  // left to this thread
    return true;
  });
}

void Transfer::flush() {
  dirty_ = false;
  StartWaiter start;
  Result<void> started;
  NextWaiter next;
  std::optional<Answer> answer;
  bool unpause = false;
  shared_.with([&](Shared& shared) {
    if (shared.start_waiter && (shared.finished || (ready_ && !taker_))) {
      start = std::move(shared.start_waiter);
      // A stream's reader hears of a failure past its headers from next().
      if (shared.failure && (!ready_ || taker_)) started = fail(*shared.failure);
    }
    if (shared.next_waiter) {
      answer = take_answer(shared, unpause);
      if (answer) next = std::move(shared.next_waiter);
    }
  });
  if (start) start(error_code{}, std::move(started));
  if (next) next(answer->code, std::move(answer->piece));
  if (unpause) resume_reading();
}

void Transfer::stop_on_io() {
  progress_timer_.cancel();
  release_handle();
}

void Transfer::release_handle() {
  if (!easy_) return;
  const bool midway = in_multi_;
  if (midway) {
    in_multi_ = false;
    multi_->remove(easy_);  // mid-answer, so curl closes the connection
  }
  clear_request_options(easy_);
  multi_->give_back(std::exchange(easy_, nullptr), /*keep_options=*/!midway);
}

void Transfer::resume_reading() {
  const bool resumed = shared_.with([](Shared& shared) {
    shared.resume_requested = false;
    if (!shared.paused || shared.finished) return false;
    shared.paused = false;
    return true;
  });
  if (!resumed) return;
  restart_windows(Clock::now());
  curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the held piece at once
}

}  // namespace launcher::http

#include "http/transfer.h"

#include <charconv>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/failure_text.h"

namespace launcher::http {

namespace asio = boost::asio;
using boost::system::error_code;
using runtime::Clock;

namespace {

long millis(Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::max<decltype(ms)>(ms, 1));  // 0 would mean "no limit" to curl
}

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
      easy_(curl_easy_init()),
      url_(std::move(request.url)),
      read_timeout_(options.read_timeout),
      silence_timer_(multi_->strand()) {
  if (!easy_) die("curl_easy_init failed");
  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::close_socket);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, multi_.get());
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.connect_timeout) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, millis(*options.connect_timeout));
  if (auto total = request.timeout ? request.timeout : options.total_timeout)
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, millis(*total));

  bool sends_body = request.method == "POST" || request.method == "PUT" || !request.body.empty();
  if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (sends_body) {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, request.body.data());
    }
  }

  for (auto& [name, value] : request.headers)
    header_list_ = curl_slist_append(header_list_, (name + ": " + value).c_str());
  // curl would otherwise label every body as a form and hold large ones
  // back for a "100 Continue".
  if (sends_body && !has_header(request.headers, "Content-Type"))
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
}

Transfer::~Transfer() {
  // The multi holds a reference while it drives the handle, so the handle is
  // out of the multi by now and owns no connection: cleaning it up touches
  // nothing the strand uses.
  curl_easy_cleanup(easy_);
  curl_slist_free_all(header_list_);
}

// Parks the caller's handler on the strand with `place`; aborting the caller
// cancels the whole transfer.
template <class Value, class Place>
Task<Value> Transfer::wait_on_strand(Place place) {
  auto initiate = [self = shared_from_this(), place](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected())
      slot.assign([weak = std::weak_ptr<Transfer>(self)](asio::cancellation_type) {
        if (auto t = weak.lock()) t->cancel();
      });
    asio::post(self->multi_->strand(),
               [self, place, waiter = runtime::Resume<error_code, Value>(std::move(handler))]() mutable {
                 place(*self, std::move(waiter));
               });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, Value)>(
      std::move(initiate), asio::use_awaitable);
}

Task<Result<void>> Transfer::start() {
  auto place = [](Transfer& t, StartWaiter waiter) {
    t.start_waiter_ = std::move(waiter);
    t.begin();
  };
  return wait_on_strand<Result<void>>(place);
}

Task<Result<std::optional<std::string>>> Transfer::next() {
  auto place = [](Transfer& t, NextWaiter waiter) {
    t.next_waiter_ = std::move(waiter);
    t.deliver();
  };
  return wait_on_strand<Result<std::optional<std::string>>>(place);
}

void Transfer::cancel() {
  asio::post(multi_->strand(), [self = shared_from_this()] { self->cancel_now(); });
}

void Transfer::begin() {
  if (finished_) {  // cancelled before it started
    start_waiter_(asio::error::operation_aborted, Result<void>{});
    return;
  }
  if (CURLMcode code = multi_->add(easy_, shared_from_this()); code != CURLM_OK) {
    finish(request_failure(url_, curl_multi_strerror(code)));
    return;
  }
  in_multi_ = true;
  last_data_ = Clock::now();
  watch_silence();
}

// The read time-out: the longest silence between two pieces of the answer.
// One timer per transfer, re-armed for the rest of the window when data came
// meanwhile, rather than reset on every piece.
void Transfer::watch_silence() {
  if (!read_timeout_ || finished_) return;
  silence_timer_.expires_at(last_data_ + *read_timeout_);
  silence_timer_.async_wait([weak = weak_from_this()](error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->finished_) return;
    auto now = Clock::now();
    if (self->paused_) self->last_data_ = now;  // the silence is the reader's, not the server's
    if (now < self->last_data_ + *self->read_timeout_) {
      self->watch_silence();
      return;
    }
    self->finish(self->failure_text(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
  });
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  return size * count;
}

void Transfer::header_line(std::string_view line) {
  last_data_ = Clock::now();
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
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  block_headers_.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
}

void Transfer::become_ready() {
  ready_ = true;
  status_ = block_status_;
  headers_ = std::move(block_headers_);
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  effective_url_ = effective ? effective : url_;
  if (auto value = find_header(headers_, "Content-Length")) {
    std::uint64_t length = 0;
    if (std::from_chars(value->data(), value->data() + value->size(), length).ec == std::errc())
      content_length_ = length;
  }
  start_waiter_(error_code{}, Result<void>{});
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t n = size * count;
  if (!t->ready_) return n;  // the body of an answer that curl follows or skips
  t->last_data_ = Clock::now();
  if (!t->buffer_.empty() && t->buffer_.size() + n > kBufferCap) {
    t->paused_ = true;  // curl keeps this piece and hands it over again on resume
    return CURL_WRITEFUNC_PAUSE;
  }
  t->buffer_.append(data, n);
  t->deliver();
  return n;
}

void Transfer::on_done(CURLcode result) {
  in_multi_ = false;  // the multi has already taken it out
  if (result != CURLE_OK) {
    finish(failure_text(curl_easy_strerror(result)));
    return;
  }
  if (!ready_) become_ready();
  finish(std::nullopt);
}

std::string Transfer::failure_text(std::string_view description) const {
  return ready_ ? body_failure(url_, description) : request_failure(url_, description);
}

void Transfer::finish(std::optional<std::string> failure) {
  if (finished_) return;
  auto self = shared_from_this();  // leaving the multi may drop its reference
  finished_ = true;
  failure_ = std::move(failure);
  silence_timer_.cancel();
  if (in_multi_) {
    in_multi_ = false;
    multi_->remove(easy_);
  }
  if (!ready_) start_waiter_(error_code{}, failure_ ? Result<void>(fail(*failure_)) : Result<void>{});
  deliver();
}

void Transfer::cancel_now() {
  if (finished_) return;
  auto self = shared_from_this();
  cancelled_ = true;
  finished_ = true;
  silence_timer_.cancel();
  if (in_multi_) {
    in_multi_ = false;
    multi_->remove(easy_);  // mid-answer, so curl closes the connection
  }
  start_waiter_(asio::error::operation_aborted, Result<void>{});
  deliver();
}

void Transfer::deliver() {
  if (!next_waiter_) return;
  if (cancelled_) {
    next_waiter_(asio::error::operation_aborted, std::optional<std::string>());
    return;
  }
  if (!buffer_.empty()) {
    std::string piece;
    piece.swap(buffer_);
    next_waiter_(error_code{}, std::optional<std::string>(std::move(piece)));
    if (paused_ && !finished_) {
      paused_ = false;
      last_data_ = Clock::now();
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the held piece at once
    }
    return;
  }
  if (!finished_) return;
  if (failure_)
    next_waiter_(error_code{}, Result<std::optional<std::string>>(fail(*failure_)));
  else
    next_waiter_(error_code{}, std::optional<std::string>());
}

}  // namespace launcher::http

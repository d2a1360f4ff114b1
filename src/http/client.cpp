/*
 * Turns each Request into a Transfer bound to one CurlMulti and wraps it in a coroutine that
 * callers await. open starts the transfer and hands it over as a BodyStream; send builds on open
 * and gathers the pieces through read_body; fetch_whole leaves the gathering to the transfer. The
 * multi is picked and the Transfer built in the call itself, before the task is awaited. Failures
 * travel back as Results, except that a failed curl start-up ends in die.
 */
#include "http/client.h"

#include <mutex>
#include <vector>

#include "core/ascii_text.h"
#include "http/curl_multi.h"
#include "http/failure_text.h"
#include "http/transfer.h"
#include "http/whole_body.h"
#include "runtime/io_thread.h"

namespace launcher::http {

// The view returned points into the caller's headers, so it is good only while they live
// unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (auto& [key, value] : headers)
    if (ascii_iequals(key, name)) return value;
  return std::nullopt;
}

std::optional<std::string_view> Response::header(std::string_view name) const { return find_header(headers, name); }

Result<void> Response::error_for_status() const { return check_status(status, effective_url); }

struct BodyStream::Impl {
  explicit Impl(std::shared_ptr<Transfer> t) : transfer(std::move(t)) {}
  ~Impl() { transfer->cancel(); }  // no effect once the body has ended
  std::shared_ptr<Transfer> transfer;
};

BodyStream::BodyStream(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving leaves the source with a null impl_: it no longer cancels anything, and its accessors
// must not be called.
BodyStream::BodyStream(BodyStream&&) noexcept = default;
// Assigning over a stream drops the transfer it held, which cancels that one if its body had not
// ended.
BodyStream& BodyStream::operator=(BodyStream&&) noexcept = default;
BodyStream::~BodyStream() = default;

int BodyStream::status() const { return impl_->transfer->status(); }
const Headers& BodyStream::headers() const { return impl_->transfer->headers(); }
std::optional<std::string_view> BodyStream::header(std::string_view name) const {
  return find_header(headers(), name);
}
std::optional<std::uint64_t> BodyStream::content_length() const { return impl_->transfer->content_length(); }
const std::string& BodyStream::effective_url() const { return impl_->transfer->effective_url(); }
Result<void> BodyStream::error_for_status() const { return check_status(status(), effective_url()); }

Task<Result<std::optional<std::string>>> BodyStream::next() { return impl_->transfer->next(); }

struct Client::Impl {
  ClientOptions options;
  // One multi per I/O thread. A request goes to the least busy one, the
  // first on a tie: requests one after another stay on one multi and reuse
  // its connection, and many at once are spread over the threads.
  std::vector<std::shared_ptr<CurlMulti>> multis;

  const std::shared_ptr<CurlMulti>& pick() const {
    // Needs at least one multi. With loads 2, 1, 1 the second is picked, since only a strictly
    // smaller load replaces the best so far; but a multi served by the calling thread wins
    // whatever its load.
    const auto* best = &multis.front();
    for (const auto& multi : multis) {
      if (multi->executor().running_in_this_thread()) return multi;  // a request made where it is served
      if (multi->load() < (*best)->load()) best = &multi;
    }
    return *best;
  }
};

namespace {

// The tasks of the requests: each holds what it needs (its transfer), not
// the client, which its caller may free once the request is made.
Task<Result<BodyStream>> open_stream(std::shared_ptr<Transfer> transfer) {
  auto started = co_await transfer->start();
  CO_TRY(std::move(started));
  // From here the stream's lifetime governs the transfer: dropping the BodyStream cancels it.
  co_return BodyStream(std::make_shared<BodyStream::Impl>(std::move(transfer)));
}

Task<Result<void>> fetch_whole_body(std::shared_ptr<Transfer> transfer, BodyTaker taker) {
  auto fetched = co_await transfer->fetch_whole(std::move(taker));
  co_return fetched;
}

Task<Result<Response>> send_request(Task<Result<BodyStream>> opening, std::uint64_t max_body) {
  auto opened = co_await std::move(opening);
  BodyStream stream = CO_TRY(std::move(opened));
  Response response;
  // Copied out because the stream ends with this coroutine. The status is not judged here, so a
  // 404 comes back as a Response and the caller must ask error_for_status.
  response.status = stream.status();
  response.headers = stream.headers();
  response.effective_url = stream.effective_url();
  auto body = co_await read_body(stream, max_body);
  response.body = CO_TRY(std::move(body));
  co_return response;
}

}  // namespace

// The runtime is where callers wait; curl itself runs on the I/O threads.
Client::Client(runtime::Runtime& /*runtime*/, ClientOptions options) : impl_(std::make_shared<Impl>()) {
  static std::once_flag curl_ready;
  // libcurl's global set-up must come before the first multi is created below. Clients built at
  // the same moment on other threads wait here until it is done.
  std::call_once(curl_ready, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) die("failed to build the HTTP client");
  });
  impl_->options = std::move(options);
  impl_->multis.reserve(runtime::io_thread_count());
  // The index ties multi i to I/O thread i, which is what lets pick recognise a request made on
  // its own thread.
  for (std::size_t i = 0; i < runtime::io_thread_count(); ++i) impl_->multis.push_back(CurlMulti::create(i));
}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

std::vector<boost::asio::any_io_executor> Client::home_executors() const {
  std::vector<boost::asio::any_io_executor> homes;
  homes.reserve(impl_->multis.size());
  for (const auto& multi : impl_->multis) homes.emplace_back(multi->executor());
  return homes;
}

Task<Result<BodyStream>> Client::open(Request request) {
  // pick runs on the caller's thread, not wherever the task later resumes, so its same-thread test
  // sees who made the request.
  return open_stream(std::make_shared<Transfer>(impl_->pick(), impl_->options, std::move(request)));
}

Task<Result<void>> Client::fetch_whole(Request request, BodyTaker taker) {
  return fetch_whole_body(std::make_shared<Transfer>(impl_->pick(), impl_->options, std::move(request)),
                          std::move(taker));
}

Task<Result<Response>> Client::send(Request request) {
  // Read before the move: within one argument list, open could have taken the request first.
  const std::uint64_t max_body = request.max_body;
  return send_request(open(std::move(request)), max_body);
}

Task<Result<std::string>> read_body(BodyStream& stream, std::uint64_t max_bytes) {
  WholeBody body(max_bytes);
  CO_TRY(body.expect(stream.content_length(), stream.effective_url()));
  for (;;) {
    auto next = co_await stream.next();
    std::optional<std::string> piece = CO_TRY(std::move(next));
    // Only an empty optional ends the body; a piece of zero length would just go round again.
    if (!piece) break;
    // The cap is checked piece by piece too, as a body without a Content-Length gives expect no
    // size to refuse.
    CO_TRY(body.add(*piece, stream.effective_url()));
  }
  co_return body.take();
}

}  // namespace launcher::http

// HTTP client on libcurl's multi interface, driven by I/O threads that all
// clients share and that do network I/O alone (callers wait on the runtime
// and are resumed on their own executors): no thread per request, connections reused across requests,
// HTTP/2 when the server offers it, TLS verified against the system store,
// proxies from the environment, redirects followed (but never from https to
// plain http, which would hand the answer to anyone on the path). Only http
// and https are spoken, for requests and redirects alike: an address from a
// server must not reach a local file or another protocol.
//
// Failures are sentences built from libcurl's own description, e.g.
// "error sending request for url (http://127.0.0.1:1/x): Couldn't connect to server".
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::http {

using runtime::Duration;
using runtime::Task;

// A fixed text, like the version announced to peers: it does not follow the
// package version (HEARTHLODE_VERSION).
inline constexpr std::string_view kUserAgent = "Hearthlode/0.1.0";

// What send() keeps of a body unless the request names another cap: whole
// bodies are held in memory, so a server must not choose their size.
inline constexpr std::uint64_t kDefaultMaxBody = std::uint64_t{16} << 20;

// What a request fetches decides what bounds it, besides the connect and
// silence limits every request has.
enum class RequestKind {
  reply,   // a small answer read at once (a token, a JSON reply, an image): the whole-request limit
  file,    // a body of any size: no total, but it must keep up the client's least speed
  document,  // a document read whole (metadata): a file's least speed and the document limit
  stream,  // open as long as the server keeps it so (the event stream): the silence limit alone
};

// A file's transfer ends when fewer than `bytes` came in one `window`, so a
// server that trickles a byte now and then cannot hold a download forever.
// Time the reader holds the transfer back does not count.
struct LowSpeedLimit {
  std::uint64_t bytes = 0;
  Duration window{};
};

struct ClientOptions {
  std::string user_agent{kUserAgent};
  std::optional<Duration> connect_timeout;
  std::optional<Duration> read_timeout;   // longest silence between two reads
  std::optional<Duration> total_timeout;  // a reply's whole request, replaced by Request::timeout
  std::optional<Duration> document_timeout;  // a document's whole request, replaced by Request::timeout
  std::optional<LowSpeedLimit> low_speed;  // a file's least progress
  // Tests only: authorities (PEM) trusted in place of the system store's
  // bundle, so a test can stand up its own TLS server. The application
  // leaves it empty.
  std::string test_authority_pem;
};

// Names compare case-insensitively on lookup; order is kept as received.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of the named header.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE
  std::string url;
  Headers headers;
  std::string body;
  std::optional<Duration> timeout;  // replaces the client's total time-out, whatever the kind
  std::uint64_t max_body = kDefaultMaxBody;  // send() only; open() streams any length
  RequestKind kind = RequestKind::reply;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  std::string effective_url;  // after redirects

  std::optional<std::string_view> header(std::string_view name) const;
  // Fails with the client's sentence for a status of 400 to 599.
  Result<void> error_for_status() const;
};

// A response whose body is read piece by piece, as it arrives. Destroying it
// (or aborting a read) cancels the transfer at once and closes its
// connection. A reader that falls behind pauses the transfer (256 KiB are
// held for it), so the body never piles up in memory.
class BodyStream {
 public:
  BodyStream(BodyStream&&) noexcept;
  BodyStream& operator=(BodyStream&&) noexcept;
  ~BodyStream();

  int status() const;
  const Headers& headers() const;
  std::optional<std::string_view> header(std::string_view name) const;
  std::optional<std::uint64_t> content_length() const;
  const std::string& effective_url() const;  // after redirects
  // Fails with the client's sentence for a status of 400 to 599.
  Result<void> error_for_status() const;

  // The next piece of the body; an empty optional at the end.
  Task<Result<std::optional<std::string>>> next();

  struct Impl;
  explicit BodyStream(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

// The rest of the body, whole; fails when it breaks off or passes max_bytes
// (an announced Content-Length beyond it fails before anything is read).
Task<Result<std::string>> read_body(BodyStream& stream, std::uint64_t max_bytes);

// What Client::fetch_whole does with a good answer's body. The function runs
// on the blocking pool, never on the I/O threads every client shares, so it
// may touch the disk (a small file hashed and put in place, say): a slow
// folder then holds up only the fetches whose bodies go into it. Its caller
// is resumed from there. A cancel that comes while it runs is answered once
// it has returned; still, it owns what it touches, as at shutdown the
// caller's frame may be gone by then.
struct BodyTaker {
  std::uint64_t max_bytes = 0;
  std::move_only_function<Result<void>(const std::string& body)> take;
};

// Any number of tasks on any threads may use one client at once. The runtime
// must outlive the client and every BodyStream it opened.
class Client {
 public:
  Client(runtime::Runtime& runtime, ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const;

  // Where requests are served: one executor per I/O thread. A request made
  // on one of them is served there, so a task started on one that makes
  // request after request (a download worker) hands nothing between threads
  // on the way out.
  std::vector<boost::asio::any_io_executor> home_executors() const;

  // Each request touches the client only in the call itself, never once its
  // task runs: a caller that has made sure no call is under way may free
  // the client while requests it made are still waited for.

  // The whole answer, any status. Failure when no answer came, or when the
  // body breaks off or is longer than the request's max_body.
  Task<Result<Response>> send(Request request);

  // Status and headers; the body follows through BodyStream::next.
  Task<Result<BodyStream>> open(Request request);
  // The body of a small answer, gathered whole by its transfer (no hop
  // between threads per piece) and handed to taker.take on the blocking
  // pool. Fails with the client's sentence for a status of 400 to 599
  // (before any of its body is read) or for a body past taker.max_bytes,
  // or with what take answered.
  Task<Result<void>> fetch_whole(Request request, BodyTaker taker);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The three clients of the application; the numbers live in client_options.cpp.
ClientOptions shared_client_options();        // the publisher's files, Microsoft sign-in
ClientOptions backend_client_options();       // the backend's replies
ClientOptions event_stream_client_options();  // the backend's event stream
// The least speed of a file, for a client of its own that downloads files.
LowSpeedLimit file_low_speed();

}  // namespace launcher::http

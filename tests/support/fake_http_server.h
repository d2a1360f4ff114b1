// A scripted HTTP/1.1 server on 127.0.0.1 with a port the system picks, for
// tests of anything that talks HTTP or WebSocket. It runs its own thread, so
// any client can use it.
//
//   FakeHttpServer server;
//   server.route("GET", "/x", Reply::text(200, "hi"));
//   client.send({.url = server.url("/x")});
//   EXPECT_EQ(server.hits("GET", "/x"), 1u);
//
// Given a TlsIdentity (support/test_authority.h) it speaks HTTPS instead.
//
// Requests without a route get 404. When several routes match, the one added
// last wins, so a test can change an answer midway.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_authority.h"

namespace launcher::test {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Millis = std::chrono::milliseconds;

// A piece of a streamed answer (or a WebSocket frame), sent after its pause.
struct Piece {
  Millis pause{0};
  std::string data;
};

struct Reply {
  enum class Kind {
    answer,     // status, headers, body (or pieces)
    stall,      // reads the request and never answers; holds the connection open
    cut_short,  // announces declared_length, sends body, then closes
    reset,      // drops the connection with a TCP reset instead of answering
  };
  Kind kind = Kind::answer;
  int status = 200;
  Headers headers;
  std::string body;
  Millis delay{0};                          // before anything is sent
  // A streamed body, replacing body; shared, so that answering a large one
  // copies nothing.
  std::shared_ptr<const std::vector<Piece>> pieces;
  bool chunked = true;                      // pieces: chunked, else one Content-Length
  std::uint64_t declared_length = 0;        // cut_short

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply json(int status, const nlohmann::json& body);
  static Reply redirect(int status, std::string location);
  static Reply stream(int status, std::vector<Piece> pieces);
  static Reply stall();
  static Reply cut_short(std::string body, std::uint64_t declared_length);
  static Reply reset();

  Reply& header(std::string name, std::string value);
  Reply& after(Millis pause);  // delays the whole answer
  Reply& sized();              // pieces sent with a Content-Length instead of chunked
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  Headers headers;
  std::string body;
  std::chrono::steady_clock::time_point received{};  // when its head was read

  std::string path() const;  // the target without its query
  std::optional<std::string> header(std::string_view name) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

struct WebSocketScript {
  std::vector<Piece> send;  // text frames sent after the upgrade
  bool close_after_send = false;
  // Text frames to answer each received frame with.
  std::function<std::vector<std::string>(const std::string&)> on_message;
  // After the upgrade it reads nothing as WebSocket frames: pings and close
  // frames go unanswered, as from a peer that has gone without a word. The
  // connection stays open until the client ends it.
  bool deaf = false;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  explicit FakeHttpServer(const TlsIdentity& identity);  // HTTPS
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Stops answering and waits for the server's thread; the destructor does
  // the same. An owner whose handlers read its other members calls it first
  // in its own destructor, before those members go (whatever their order).
  void stop();

  std::uint16_t port() const;
  std::string url(std::string_view target = "") const;  // "http(s)://127.0.0.1:PORT" + target

  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);  // dynamic answers
  void route_prefix(std::string method, std::string prefix, Handler handler);
  // The n-th request gets the n-th reply; the last one repeats.
  void route_sequence(std::string method, std::string path, std::vector<Reply> replies);
  void fail_first(std::string method, std::string path, int failures, Reply failure, Reply success);
  void websocket(std::string path, WebSocketScript script);

  std::vector<RecordedRequest> requests() const;
  std::size_t hits(std::string_view method, std::string_view path) const;
  std::size_t in_flight() const;       // requests read whose answer is not finished
  std::size_t peak_in_flight() const;
  std::size_t connections_opened() const;
  std::size_t connections_closed() const;  // ended by the peer, an error or the answer
  // Why each failed TLS handshake failed, as OpenSSL words it (the client's
  // alert, say "tlsv1 alert unknown ca").
  std::vector<std::string> tls_failures() const;

  std::vector<std::string> websocket_received() const;  // text frames, all connections
  std::size_t websocket_connections() const;            // open now
  void websocket_send(std::string text);                 // to every open connection

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test

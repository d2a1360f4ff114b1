/*
 * Runs the fake HTTP server against real clients: http::Client for plain requests and a blocking
 * Beast WebSocket on the loopback address. Each test scripts the server before it connects. What
 * the client saw is then checked along with what the server recorded.
 */
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "http/client.h"
#include "support/block_on.h"

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

TEST(FakeHttpServer, FailsTheFirstTriesThenAnswersAndCountsThem) {
  runtime::Runtime rt(2);
  FakeHttpServer server;
  server.fail_first("GET", "/flaky", 2, Reply::text(500, "no"), Reply::text(200, "yes"));
  http::Client client(rt, {});
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    // The query changes on each try but the route is matched without it: all four count as
    // "/flaky" hits, the first two get 500 and the rest 200, while the recorded target keeps its
    // query.
    auto r = block_on(rt, [&] { return client.send({.url = server.url("/flaky?try=" + std::to_string(i))}); });
    ASSERT_TRUE(r) << r.error();
    statuses.push_back(r->status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200, 200}));
  EXPECT_EQ(server.hits("GET", "/flaky"), 4u);
  EXPECT_EQ(server.requests()[1].target, "/flaky?try=1");
}

TEST(FakeHttpServer, WebSocketSendsScriptedFramesAnswersAndRecordsWhatItReceives) {
  FakeHttpServer server;
  server.websocket("/ws", {.send = {{0ms, "hello"}, {50ms, "again"}},
                           .on_message = [](const std::string& m) { return std::vector<std::string>{"echo " + m}; }});
  namespace beast = boost::beast;
  boost::asio::io_context io;
  beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  ws.handshake("127.0.0.1", "/ws");
  // A fresh buffer for each read keeps an earlier frame's bytes out of the next result.
  auto read = [&] {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  };
  EXPECT_EQ(read(), "hello");
  EXPECT_EQ(read(), "again");
  ws.write(boost::asio::buffer(std::string("ping")));
  EXPECT_EQ(read(), "echo ping");
  EXPECT_EQ(server.websocket_connections(), 1u);
  server.websocket_send("pushed");
  EXPECT_EQ(read(), "pushed");
  EXPECT_EQ(server.websocket_received(), std::vector<std::string>{"ping"});
  ws.close(beast::websocket::close_code::normal);
  // The server may drop its side slightly after close returns here, so the count is polled rather
  // than checked once.
  EXPECT_TRUE(eventually([&] { return server.websocket_connections() == 0; }));
}

}  // namespace
}  // namespace launcher::test

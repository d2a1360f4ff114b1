// Measures a game connection carried through the relay tunnel, in both of the
// relay's forms, against a direct loopback TCP connection to the same echo
// server, and prints the ratios:
//   bulk throughput (MiB/s) of 32 MiB sent and echoed back
//   64-byte round trips, median and 99th percentile in microseconds
// The relay is the tests' fake relay on loopback; the host's and joiner's
// tunnels are the launcher's own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/app.h"
#include "core/events.h"
#include "runtime/runtime.h"
#include "support/block_on.h"
#include "support/echo_server.h"
#include "support/fake_relay.h"
#include "support/loopback_client.h"
#include "support/recording_event_sink.h"
#include "tunnel/host_tunnel.h"
#include "tunnel/join_tunnel.h"

namespace {

using namespace std::chrono_literals;
using launcher::test::LoopbackClient;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBulkBytes = 32u << 20;
constexpr int kRoundTrips = 3000;

struct Measure {
  double mib_per_s = 0;
  double p50_us = 0;
  double p99_us = 0;
};

Measure measure(std::uint16_t port) {
  Measure out;
  {
    LoopbackClient client(port);
    std::string bulk(kBulkBytes, 'x');
    auto start = Clock::now();
    std::thread writer([&] { client.send(bulk); });
    auto back = client.read_bytes(bulk.size(), 120s);
    writer.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!back) fmt::print(stderr, "bulk echo incomplete on port {}\n", port);
    out.mib_per_s = kBulkBytes / 1048576.0 / seconds;
  }
  {
    LoopbackClient client(port);
    std::string ping(64, 'p');
    std::vector<double> us;
    for (int i = 0; i < kRoundTrips + 100; ++i) {
      auto start = Clock::now();
      client.send(ping);
      if (!client.read_bytes(ping.size(), 10s)) fmt::print(stderr, "round trip lost on port {}\n", port);
      if (i >= 100) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    out.p50_us = us[us.size() / 2];
    out.p99_us = us[us.size() * 99 / 100];
  }
  return out;
}

void report(const char* name, const Measure& m, const Measure& direct) {
  fmt::print("{:<10} bulk {:8.1f} MiB/s (x{:.2f} of direct)   round trip p50 {:7.1f} us (x{:.2f})  p99 {:7.1f} us\n",
             name, m.mib_per_s, m.mib_per_s / direct.mib_per_s, m.p50_us, m.p50_us / direct.p50_us, m.p99_us);
}

}  // namespace

int main() {
  using namespace launcher;
  runtime::Runtime rt(2);
  App app(rt, std::make_shared<RecordingEventSink>());
  test::EchoServer world;
  test::FakeRelay relay;

  auto direct = measure(world.port());
  report("direct", direct, direct);

  std::string ws_url = relay.ws_base();
  ws_url.replace(0, 4, "ws");
  const std::pair<const char*, tunnel::RelayEndpoint> forms[] = {
      {"relay tcp", {tunnel::RelayEndpoint::Tcp{"127.0.0.1", relay.tcp_port()}}},
      {"relay ws", {tunnel::RelayEndpoint::WebSocket{ws_url + "/api/relay"}}},
  };
  for (const auto& [name, endpoint] : forms) {
    // No friends side shares this world: its end tells nobody.
    auto host = test::block_on(rt, tunnel::open_host_tunnel(app, endpoint, "bench-host", world.port(), {}, [] {}));
    auto join = tunnel::open_join_listener(app, endpoint, "bench-join", {});
    if (!host || !join) {
      fmt::print(stderr, "{}: {}\n", name, host ? join.error() : host.error());
      return 1;
    }
    report(name, measure(join->port), direct);
    join->task.abort();
    host->abort();
  }
  rt.shutdown();
  return 0;
}

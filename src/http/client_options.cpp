// Every limit of the application's HTTP requests, in one place. Tests build
// their own ClientOptions with the same fields scaled down.
#include "http/client.h"

namespace launcher::http {

using namespace std::chrono_literals;

namespace {

// The shared client: Microsoft sign-in, the publisher's metadata and files.
constexpr Duration kSharedConnect = 15s;
constexpr Duration kSharedSilence = 30s;
// A sign-in or token reply is a few kilobytes: one that has not arrived by
// then is not coming, and the player should hear so rather than wait on a
// server that trickles a byte now and then.
constexpr Duration kSharedReply = 30s;
// A file may be large and the line slow, so it has no total; but about
// 1 KiB/s over half a minute is the least it must keep up (32 at once still
// ask only 32 KiB/s of the line).
constexpr LowSpeedLimit kFileLowSpeed{.bytes = 32 * 1024, .window = 30s};
// A metadata document (a version manifest, a loader's or a runtime's file
// list) runs to a few MiB at most, which even a line of some 50 KiB/s brings
// in two minutes. A server that keeps just above the least speed must not
// hold "Reading version info" for longer: past this the launch falls back
// to the cached copy or tells the player the host couldn't be reached.
constexpr Duration kSharedDocument = 2min;

// The backend's client: every request is a small reply.
constexpr Duration kBackendConnect = 3s;
constexpr Duration kBackendReply = 15s;

// The event stream is open for good; only a silence longer than the
// service's keep-alives ends it.
constexpr Duration kEventStreamConnect = 5s;
constexpr Duration kEventStreamSilence = 60s;

}  // namespace

LowSpeedLimit file_low_speed() { return kFileLowSpeed; }

ClientOptions shared_client_options() {
  return {.connect_timeout = kSharedConnect,
          .read_timeout = kSharedSilence,
          .total_timeout = kSharedReply,
          .document_timeout = kSharedDocument,
          .low_speed = kFileLowSpeed};
}

ClientOptions backend_client_options() {
  return {.connect_timeout = kBackendConnect, .read_timeout = std::nullopt, .total_timeout = kBackendReply};
}

ClientOptions event_stream_client_options() {
  return {.connect_timeout = kEventStreamConnect, .read_timeout = kEventStreamSilence, .total_timeout = std::nullopt};
}

}  // namespace launcher::http

// The event-stream parser with the body cut into pieces at places the input
// chooses: the events must not depend on where the pieces were cut.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "server/event_stream_parser.h"

namespace launcher::fuzz {
namespace {

struct Outcome {
  std::vector<std::string> events;
  bool broken = false;
};

// Pieces of the sizes in cuts (cycled), with a small cap so that the limit
// is reached as well.
Outcome feed(std::string_view body, std::string_view cuts, std::size_t cap) {
  server::EventStreamParser parser(cap);
  Outcome out;
  std::size_t at = 0, turn = 0;
  while (at < body.size() && !out.broken) {
    std::size_t size = body.size() - at;
    if (!cuts.empty()) size = std::min<std::size_t>(size, 1 + static_cast<unsigned char>(cuts[turn++ % cuts.size()]) % 64);
    if (!parser.append(body.substr(at, size))) out.broken = true;
    at += size;
    while (auto event = parser.next_event()) {
      check(event->ends_with("\n\n"), "an event ends with its blank line");
      server::event_revision(*event);
      out.events.push_back(std::move(*event));
    }
  }
  return out;
}

}  // namespace
}  // namespace launcher::fuzz

// The first byte picks the cap, the next eight the piece sizes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  if (text.size() < 9) return 0;
  std::size_t cap = 16 + static_cast<unsigned char>(text[0]) * 4;
  auto cuts = text.substr(1, 8);
  auto body = text.substr(9);
  auto whole = fuzz::feed(body, {}, cap);
  auto pieces = fuzz::feed(body, cuts, cap);
  if (!whole.broken && !pieces.broken)
    fuzz::check(whole.events == pieces.events, "events do not depend on where the body was cut");
  server::parse_revision(body);
  return 0;
}

// The Base64 reader accepts only canonical text, so whatever it accepts must
// encode back to exactly the same text; and any bytes must survive a round.
#include "fuzz/fuzz_check.h"
#include "platform/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  if (auto decoded = platform::base64_decode(text))
    fuzz::check(platform::base64_encode(*decoded) == text, "accepted Base64 is canonical");
  auto encoded = platform::base64_encode(text);
  auto back = platform::base64_decode(encoded);
  fuzz::check(back && *back == text, "encoded bytes decode to themselves");
  return 0;
}

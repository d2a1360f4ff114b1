// The lines of one companion-mod connection: the first is the
// authentication, the others are read as the connection reads them until a
// line ends it. A message that is handed on dumps to text that reads again,
// so nothing nested too deep gets through to the copies and dumps.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ipc/mod_lines.h"
#include "records/json_fields.h"
#include "records/record.h"

namespace {

// The token the seeds authenticate with.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  auto first_end = text.find('\n');
  if (!ipc::authenticates(text.substr(0, first_end), kToken) || first_end == std::string_view::npos) return 0;
  text.remove_prefix(first_end + 1);
  while (!text.empty()) {
    auto end = text.find('\n');
    auto read = ipc::read_mod_line(text.substr(0, end));
    if (read.kind == ipc::ModLine::Kind::end) break;
    if (read.kind == ipc::ModLine::Kind::message) {
      fuzz::check(records::parse_value(read.message.dump()).has_value(), "a handed-on message dumps and reads again");
      (void)records::port_of(records::value_of(read.message, "lanPort"));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}

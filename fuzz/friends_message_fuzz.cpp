// A message of the friends service as the connection reads it, and what the
// launcher reads out of it: whatever is accepted dumps to text that reads
// again (so nothing nested too deep gets through to the copies and dumps),
// and the lists it brings give the pages a snapshot that is JSON.
#include <nlohmann/json.hpp>

#include "friends/message_reading.h"
#include "fuzz/fuzz_check.h"
#include "records/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto message = records::parse_value(fuzz::as_text(data, size));
  if (!message) return 0;
  fuzz::check(records::parse_value(message->dump()).has_value(), "an accepted message dumps to text that reads again");
  (void)friends::reply_id(*message);
  friends::FriendsState state;
  friends::replace_lists(state, *message);
  // The message may list the friend its own presence is for.
  friends::set_friend_presence(state, *message);
  fuzz::check(nlohmann::json::accept(friends::friends_state_json(state)), "the pages' snapshot is JSON");
  return 0;
}

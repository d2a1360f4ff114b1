// The strict record reader over every record family the launcher keeps or
// receives. Whatever the reader accepts, the writer must give back text that
// reads again to the same record.
#include "folders/game_folder_info.h"
#include "folders/game_folder_record.h"
#include "fuzz/fuzz_check.h"
#include "main/endpoints_file.h"
#include "records/record.h"
#include "server/backend_addresses.h"
#include "server/catalog_presence.h"
#include "server/catalog_records.h"
#include "settings/settings.h"
#include "tests/support/json_events.h"

namespace launcher::fuzz {
namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = records::parse<T>(text);
  if (!first) return;
  std::string written = records::to_compact(*first);
  auto again = records::parse<T>(written);
  check(again.has_value(), "a written record reads again");
  check(records::to_compact(*again) == written, "a record reads back to the same text");
  auto pretty = records::parse<T>(records::to_pretty(*first));
  check(pretty && records::to_compact(*pretty) == written, "the pretty form reads back to the same record");
}

void catalog_round_trip(std::string_view text) {
  auto first = server::parse_catalog(text);
  if (!first) return;
  std::string written = server::catalog_json(*first);
  auto again = server::parse_catalog(written);
  check(again.has_value(), "a written catalog reads again");
  check(server::catalog_json(*again) == written, "a catalog reads back to the same text");
  auto pretty = server::parse_catalog(server::catalog_pretty_json(*first));
  check(pretty && server::catalog_json(*pretty) == written, "catalog.json reads back to the same catalog");
}

// The reader's quick scan may refuse what JSON allows, never the reverse:
// what it vouches for, nlohmann reads too, to the same events.
void scan_agrees(std::string_view text) {
  const auto scanned = test::scan_events(text);
  if (!scanned.accepted) return;
  const auto strict = test::nlohmann_events(text);
  check(strict.accepted, "nlohmann accepts what the quick scan vouches for");
  check(strict.events == scanned.events, "the quick scan hands nlohmann's events");
}

}  // namespace
}  // namespace launcher::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  fuzz::scan_agrees(text);
  fuzz::catalog_round_trip(text);
  fuzz::round_trip<settings::Settings>(text);
  fuzz::round_trip<server::Known>(text);
  fuzz::round_trip<server::Config>(text);
  fuzz::round_trip<Endpoints>(text);
  fuzz::round_trip<folders::GameFolder>(text);
  fuzz::round_trip<folders::GameFolderInfo>(text);
  (void)records::parse_value(text);
  return 0;
}

/*
 * Checks the JSON written for the kinds of UpdateStatus, both by update_status_json and through
 * nlohmann's own conversion.
 */
#include "updater/update_status.h"

#include <gtest/gtest.h>

namespace launcher::updater {
namespace {

TEST(UpdateStatus, WritesStateFirstThenTheStatesOwnFields) {
  struct Case {
    UpdateStatus status;
    const char* json;
  };
  // A total that is not known is written as null, not left out. The count in the same row is the
  // largest unsigned 64-bit value, so a way through a signed or floating type would change it.
  const Case cases[] = {
      {UpdateStatus::off(), R"({"state":"off"})"},
      {UpdateStatus::idle(), R"({"state":"idle"})"},
      {UpdateStatus::checking(), R"({"state":"checking"})"},
      {UpdateStatus::up_to_date(), R"({"state":"upToDate"})"},
      {UpdateStatus::downloading("0.2.0", "0.1.4", 37, 3700, 10000),
       R"({"state":"downloading","version":"0.2.0","from":"0.1.4","percent":37,"downloaded":3700,"total":10000})"},
      {UpdateStatus::downloading("0.2.0", "0.1.4", 0, 18446744073709551615ull, std::nullopt),
       R"({"state":"downloading","version":"0.2.0","from":"0.1.4","percent":0,"downloaded":18446744073709551615,"total":null})"},
      {UpdateStatus::installing("0.2.0"), R"({"state":"installing","version":"0.2.0"})"},
      {UpdateStatus::ready("0.2.0"), R"({"state":"ready","version":"0.2.0"})"},
      {UpdateStatus::failed("Couldn't ask the server: x"),
       R"({"state":"failed","message":"Couldn't ask the server: x"})"},
      {UpdateStatus{.state = UpdateState::needs_move}, R"({"state":"needsMove"})"},
  };
  for (const auto& c : cases) {
    // Compared as text, so the order of members counts; the line below compares parsed values,
    // where it does not.
    EXPECT_EQ(update_status_json(c.status).dump(), c.json);
    EXPECT_EQ(nlohmann::json(c.status), nlohmann::json::parse(c.json));
  }
}

}  // namespace
}  // namespace launcher::updater

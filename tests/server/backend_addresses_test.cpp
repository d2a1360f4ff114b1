/*
 * Checks how the list of backend addresses to try is built from a setting and a server.json
 * record, how that record is written, and how a base address becomes a WebSocket one. The
 * candidate tests put raw bytes or a written record into a temporary directory and compare the
 * whole resulting list, so order, duplicates and dropped entries all count. The address test needs
 * no files and runs from a plain table.
 */
#include "server/backend_addresses.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/record_file.h"
#include "support/temp_home.h"

namespace launcher::server {
namespace {

class CandidateBases : public ::testing::Test {
 protected:
  // Writes the bytes unchanged, so a row can hold broken JSON. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before the path is returned.
  std::optional<std::filesystem::path> known(std::string_view bytes) {
    std::ofstream(dir_ / "server.json", std::ios::binary) << bytes;
    return dir_ / "server.json";
  }
  test::TempDir dir_;
};

const std::string kDefault(kDefaultServerUrl);

TEST_F(CandidateBases, FollowTheSettingThenTheRecordInItsOrder) {
  struct Row {
    const char* what;
    std::string setting;
    std::optional<std::string> file;  // server.json's bytes; none: no file
    std::vector<std::string> expected;
  };
  // The trailing slashes on announced and on the second mirror are deliberate: the expected lists
  // have none, so the rows also check that they are stripped.
  const std::string full = R"({"announced":"https://a.example/","lastGood":"https://l.example","mirrors":["https://m1.example","https://m2.example/"]})";
  // An unusable address drops only itself, while a wrong type or bad syntax discards the whole
  // record: with mirrors given as a string, even the valid lastGood is lost. Duplicates are judged
  // after the slash is stripped, so the default address with a slash added still counts as the
  // default.
  std::vector<Row> rows = {
      {"no setting, no file", "", std::nullopt, {kDefault}},
      {"a valid setting alone, whatever the file says", " https://pinned.example/ ", full, {"https://pinned.example"}},
      {"an invalid setting is ignored", "ftp://pinned.example", full,
       {"https://a.example", "https://l.example", kDefault, "https://m1.example", "https://m2.example"}},
      {"announced equal to lastGood gives one entry", "",
       R"({"announced":"https://a.example","lastGood":"https://a.example/"})", {"https://a.example", kDefault}},
      {"a mirror equal to the default is dropped", "",
       R"({"mirrors":[")" + kDefault + R"(/","https://m.example","https://m.example"]})", {kDefault, "https://m.example"}},
      {"invalid entries are skipped", "", R"({"announced":"nope","lastGood":"ws://x","mirrors":["","https://m.example"]})",
       {kDefault, "https://m.example"}},
      {"upper-case twins are different candidates", "",
       R"({"announced":"https://A.example","lastGood":"https://a.example"})",
       {"https://A.example", "https://a.example", kDefault}},
      {"null addresses and missing keys take defaults", "", R"({"announced":null})", {kDefault}},
      {"an empty mirrors list adds nothing", "", R"({"lastGood":"https://l.example","mirrors":[]})",
       {"https://l.example", kDefault}},
      {"the array form", "", R"(["https://a.example",null,["https://m.example"]])",
       {"https://a.example", kDefault, "https://m.example"}},
      {"other keys are ignored", "", R"({"future":{"x":1},"lastGood":"https://l.example"})", {"https://l.example", kDefault}},
      {"a repeated key counts as no file", "", R"({"lastGood":"https://l.example","lastGood":"https://k.example"})",
       {kDefault}},
      {"text after the object counts as no file", "", R"({"lastGood":"https://l.example"} x)", {kDefault}},
      {"a wrong type counts as no file", "", R"({"lastGood":"https://l.example","mirrors":"https://m.example"})",
       {kDefault}},
      {"a broken file counts as no file", "", R"({"lastGood":)", {kDefault}},
  };
  {
    // Only the first few mirrors are tried, however many the record lists.
    nlohmann::json many = {{"mirrors", nlohmann::json::array()}};
    // The empty file text is filled in once the loop has built the JSON. The default stays ahead
    // of the mirrors, as in the other rows.
    Row row{"the mirrors beyond the bound are dropped", "", "", {kDefault}};
    for (std::size_t i = 0; i < 2000; ++i) {
      std::string mirror = "https://m" + std::to_string(i) + ".example";
      many["mirrors"].push_back(mirror);
      // The expected list stops growing at the bound while the record goes on to 2000 mirrors, so
      // it is the first ones, in order, that must survive.
      if (i < kMostMirrors) row.expected.push_back(mirror);
    }
    row.file = many.dump();
    rows.push_back(row);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears what the previous row wrote. A row without a file then passes a path to nothing,
    // which is a different case from passing no path, checked after the loop.
    std::filesystem::remove(dir_ / "server.json");
    auto path = row.file ? known(*row.file) : std::optional(dir_ / "server.json");
    EXPECT_EQ(candidate_bases(row.setting, path), row.expected);
  }
  EXPECT_EQ(candidate_bases("", std::nullopt), std::vector<std::string>{kDefault});
}

TEST_F(CandidateBases, ServerJsonIsWrittenWithAllThreeKeys) {
  auto path = dir_ / "server.json";
  // An absent address must be written as null and an empty list as [], rather than left out. The
  // byte comparison also fixes the key order, the two-space indent and the missing final newline.
  ASSERT_TRUE(write_known(path, Known{std::nullopt, "https://l.example", {}}));
  EXPECT_EQ(records::read_file_bytes(path),
            "{\n  \"announced\": null,\n  \"lastGood\": \"https://l.example\",\n  \"mirrors\": []\n}");
  // Overwrites the first record and reads the new one back through candidate_bases, so writer and
  // reader must agree on the format.
  ASSERT_TRUE(write_known(path, Known{"https://a.example", "https://l.example", {"https://m.example"}}));
  EXPECT_EQ(candidate_bases("", path),
            (std::vector<std::string>{"https://a.example", "https://l.example", kDefault, "https://m.example"}));
}

TEST(WebSocketAddress, SwapsTheSchemeAndKeepsTheRest) {
  struct Case {
    const char* base;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"https://api.example", "wss://api.example/api/ws"},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/api/ws"},
      {"https://api.example:8443/prefix", "wss://api.example:8443/prefix/api/ws"},
      {"HTTPS://api.example", "wss://api.example/api/ws"},
      {"http://http.example/http", "ws://http.example/http/api/ws"},
      {"ftp://http.example", std::nullopt},
      {"xhttp://api.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web_socket_address(c.base, "/api/ws"), c.address) << c.base;
}

}  // namespace
}  // namespace launcher::server

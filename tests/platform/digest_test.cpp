#include "platform/digest.h"

#include <barrier>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64.h"

namespace launcher::platform {
namespace {

TEST(Digests, KnownVectors) {
  struct Row {
    std::string input, sha1, md5;
  };
  const std::vector<Row> rows = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("\0\xff", 2), "", ""},
  };
  for (const auto& row : rows) {
    if (row.sha1.empty()) continue;
    EXPECT_EQ(sha1_hex(row.input), row.sha1);
    EXPECT_EQ(md5_hex(row.input), row.md5);
  }
  // Bytes, not text: a zero byte counts.
  EXPECT_NE(sha1_hex(std::string("a\0b", 3)), sha1_hex("ab"));
}

TEST(Digests, HexIsLowerCaseAndKeepsEveryByte) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
}

TEST(Digests, StreamingSha1MatchesTheWholeBuffer) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 31));
  Sha1 sha;
  for (std::size_t at = 0; at < data.size(); at += 4093) sha.update(std::string_view(data).substr(at, 4093));
  EXPECT_EQ(sha.finish_hex(), sha1_hex(data));
  // After finishing it starts afresh.
  sha.update("abc");
  EXPECT_EQ(sha.finish_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// A download's hash is fed by jobs that may run on any thread, between
// other files' hashes on the same threads, and a hash may be dropped half
// way (a transfer that failed): each digest is still that of its own bytes
// alone, whichever threads it was fed and finished on.
TEST(Digests, HashesFedFromSeveralThreadsBetweenOthersKeepToTheirOwnBytes) {
  const std::string a1(5000, 'a'), a2 = "second half", b1(70000, 'b'), b2 = "b's end";
  Sha1 spanning, staying;
  std::optional<Sha1> dropped, later;
  std::vector<std::string> seen;
  // Two threads take turns, one step each, as two pool threads might.
  std::barrier turn(2);
  const std::vector<std::function<void()>> first_thread = {
      [&] {
        spanning.update(a1);
        staying.update(b1);
        dropped.emplace();
        dropped->update("never finished");
        dropped.reset();
      },
      [] {},
      [&] {
        later.emplace();
        later->update("abc");
        seen.push_back(later->finish_hex());
        staying.update(b2);
        seen.push_back(staying.finish_hex());
        seen.push_back(sha1_hex(""));
      },
  };
  const std::vector<std::function<void()>> second_thread = {
      [] {},
      [&] {
        seen.push_back(sha1_hex("abc"));
        spanning.update(a2);
        seen.push_back(spanning.finish_hex());
      },
      [] {},
  };
  const auto take_turns = [&](const std::vector<std::function<void()>>& steps) {
    for (const auto& step : steps) {
      step();
      turn.arrive_and_wait();
    }
  };
  std::thread one(take_turns, std::cref(first_thread)), other(take_turns, std::cref(second_thread));
  one.join();
  other.join();
  EXPECT_EQ(seen, (std::vector<std::string>{sha1_hex("abc"), sha1_hex(a1 + a2), sha1_hex("abc"), sha1_hex(b1 + b2),
                                            "da39a3ee5e6b4b0d3255bfef95601890afd80709"}));
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain) << encoded;
  }
}

TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
  for (std::string_view bad : {"Zg", "Zg=", "Zm9", "Zm 9v", "Zm9v\n", "Zm-_", "Z===", "====", "Zh==", "Zm9=",
                               "Zg==Zg==", "plain token", "Zm=v"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Base64, PngDataUrl) {
  EXPECT_EQ(png_data_url("\x89PNG"), "data:image/png;base64,iVBORw==");
  EXPECT_EQ(png_data_url(""), "data:image/png;base64,");
}

}  // namespace
}  // namespace launcher::platform

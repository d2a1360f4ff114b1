#include "platform/digest.h"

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

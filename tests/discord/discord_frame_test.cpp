#include "discord/discord_frame.h"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>

#include "support/block_on.h"
#include "support/deep_json.h"

namespace launcher::discord {
namespace {

using namespace std::chrono_literals;

TEST(DiscordFrame, HeaderIsOpcodeThenLengthLittleEndian) {
  auto frame = encode_frame(kHandshake, {{"v", 1}, {"client_id", "7"}});
  const std::string body = R"({"client_id":"7","v":1})";  // compact, keys in byte order
  ASSERT_EQ(frame.size(), 8 + body.size());
  EXPECT_EQ(frame.substr(0, 8), std::string("\0\0\0\0\x17\0\0\0", 8));
  EXPECT_EQ(frame.substr(8), body);
  std::array<unsigned char, 8> header{0x04, 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
  auto decoded = decode_header(header);
  EXPECT_EQ(decoded.opcode, 4u);
  EXPECT_EQ(decoded.length, 0x04030201u);
}

// What discord_read_frame makes of bytes the other end sent before it
// closed (or, with keep_open, before it went silent).
TEST(DiscordFrame, ReadsWholeFramesAndRefusesBrokenOnes) {
  auto header = [](std::uint32_t opcode, std::uint32_t length) {
    std::string out;
    for (auto value : {opcode, length})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool keep_open;
    Result<std::pair<std::uint32_t, nlohmann::json>> read;
  };
  const Case cases[] = {
      {"a frame", encode_frame(3, {{"a", 1}}), false, std::pair{3u, nlohmann::json{{"a", 1}}}},
      {"an empty body is null", header(1, 0), false, std::pair{1u, nlohmann::json()}},
      {"a body that is not JSON is null", header(1, 3) + "{x:", false, std::pair{1u, nlohmann::json()}},
      {"a body nested deeper than the reader allows is null",
       header(1, 2 * test::kHostileDepth) + test::nested_arrays(), false, std::pair{1u, nlohmann::json()}},
      {"a body of exactly the limit is read", header(1, kLongestBody) + std::string(kLongestBody, ' '), false,
       std::pair{1u, nlohmann::json()}},
      {"a body over the limit is refused unread", header(1, kLongestBody + 1), true, fail("oversized frame")},
      {"silence", "", true, fail("Discord didn't answer")},
      {"silence inside a frame", header(1, 10) + "{", true, fail("Discord didn't answer")},
  };
  for (const auto& c : cases) {
    runtime::Runtime rt(1);
    DiscordSocket ours(rt.executor()), theirs(rt.executor());
    boost::asio::local::connect_pair(ours, theirs);
    // A body of a megabyte does not fit the socket's buffer: write it while the frame is read.
    std::thread writer([&] {
      boost::asio::write(theirs, boost::asio::buffer(c.bytes));
      if (!c.keep_open) theirs.close();
    });
    auto read = test::block_on(rt, discord_read_frame(ours, 300ms));
    writer.join();
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.name << ": " << (read ? "" : read.error());
    if (read) {
      EXPECT_EQ(read->opcode, c.read->first) << c.name;
      EXPECT_EQ(read->body, c.read->second) << c.name;
    } else {
      EXPECT_EQ(read.error(), c.read.error()) << c.name;
    }
  }
}

TEST(DiscordFrame, AnEndInsideAFrameIsAReadFailure) {
  runtime::Runtime rt(1);
  DiscordSocket ours(rt.executor()), theirs(rt.executor());
  boost::asio::local::connect_pair(ours, theirs);
  boost::asio::write(theirs, boost::asio::buffer(std::string("\1\0\0\0\x0A\0\0\0{", 9)));
  theirs.close();
  auto read = test::block_on(rt, discord_read_frame(ours, 5s));
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error(), "Discord didn't answer");
}

}  // namespace
}  // namespace launcher::discord

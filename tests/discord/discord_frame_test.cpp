/*
 * Checks the framing of Discord messages over connected local socket pairs: the 8-byte header, the
 * JSON body, the size limit and the single deadline that bounds a whole read or write. In the
 * socket tests block_on runs the launcher's side on the runtime, while the test itself or a plain
 * thread plays the peer. Error texts are compared because a timeout, an oversized frame and a
 * broken stream must stay distinguishable.
 */
#include "discord/discord_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read.hpp>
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
  // The body is 23 bytes long, hence 0x17 in the lowest length byte. The explicit 8 is needed
  // because the literal would otherwise end at its first zero.
  EXPECT_EQ(frame.substr(0, 8), std::string("\0\0\0\0\x17\0\0\0", 8));
  EXPECT_EQ(frame.substr(8), body);
  // Four different length bytes make a wrong byte order show up in the decoded value.
  std::array<unsigned char, 8> header{0x04, 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
  auto decoded = decode_header(header);
  EXPECT_EQ(decoded.opcode, 4u);
  EXPECT_EQ(decoded.length, 0x04030201u);
}

// What discord_read_frame makes of bytes the other end sent before it
// closed (or, with keep_open, before it went silent).
TEST(DiscordFrame, ReadsWholeFramesAndRefusesBrokenOnes) {
  // Builds a header whose length need not match what follows, so rows can announce bodies they
  // never send. header(1, 10) gives 01 00 00 00 0A 00 00 00.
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
  // The oversized rows send a header only and keep the socket open: a reader that waited for the
  // body would report the timeout instead of "oversized frame". The body of exactly the limit is
  // all spaces, which is not JSON, so it reads as null.
  const Case cases[] = {
      {"a frame", encode_frame(3, {{"a", 1}}), false, std::pair{3u, nlohmann::json{{"a", 1}}}},
      {"an empty body is null", header(1, 0), false, std::pair{1u, nlohmann::json()}},
      {"a body that is not JSON is null", header(1, 3) + "{x:", false, std::pair{1u, nlohmann::json()}},
      {"a body nested deeper than the reader allows is null",
       header(1, 2 * test::kHostileDepth) + test::nested_arrays(), false, std::pair{1u, nlohmann::json()}},
      {"a body of exactly the limit is read", header(1, kLongestBody) + std::string(kLongestBody, ' '), false,
       std::pair{1u, nlohmann::json()}},
      {"a body over the limit is refused unread", header(1, kLongestBody + 1), true, fail("oversized frame")},
      {"a body of 4 GiB is refused unread", header(1, 0xFFFFFFFF), true, fail("oversized frame")},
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
      // Bytes already written can still be read after the close. Without the close the reader sees
      // no end of stream, so only its deadline can end the wait.
      if (!c.keep_open) theirs.close();
    });
    auto read = test::block_on(rt, discord_read_frame(ours, runtime::Clock::now() + 300ms));
    // Joined before the assertions, since a failing ASSERT returns at once and destroying a
    // joinable thread ends the process.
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
  // The header announces 10 body bytes but only one follows, 9 bytes in all.
  boost::asio::write(theirs, boost::asio::buffer(std::string("\1\0\0\0\x0A\0\0\0{", 9)));
  theirs.close();
  auto read = test::block_on(rt, discord_read_frame(ours, runtime::Clock::now() + 5s));
  ASSERT_FALSE(read.has_value());
  // The deadline is 5 s away, so the failure has to come from the closed stream and must not read
  // like a timeout.
  EXPECT_NE(read.error(), "Discord didn't answer");
}

// The deadline bounds the whole frame, not each piece: a peer that
// trickles a byte at a time inside it gains nothing.
TEST(DiscordFrame, ATrickledFrameEndsAtTheDeadline) {
  runtime::Runtime rt(1);
  DiscordSocket ours(rt.executor()), theirs(rt.executor());
  boost::asio::local::connect_pair(ours, theirs);
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // 0x40 announces the 64 spaces. At 20 ms a byte the 72 bytes take over 1.4 s, while no single
    // gap comes near 300 ms, so a deadline restarted for each piece would let the frame through.
    const auto frame = std::string("\1\0\0\0\x40\0\0\0", 8) + std::string(64, ' ');
    for (char byte : frame) {
      if (done) break;
      boost::system::error_code ignored;
      boost::asio::write(theirs, boost::asio::buffer(&byte, 1), ignored);
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto started = runtime::Clock::now();
  auto read = test::block_on(rt, discord_read_frame(ours, started + 300ms));
  const auto took = runtime::Clock::now() - started;
  // Stops the writer early; otherwise the join would wait for the rest of the trickle.
  done = true;
  writer.join();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Discord didn't answer");
  EXPECT_LT(took, 1s);
}

// A peer that floods has a frame ready at every read, which would finish
// before a timer that is already due: past the deadline nothing is read.
TEST(DiscordFrame, PastTheDeadlineAWaitingFrameIsLeftUnread) {
  runtime::Runtime rt(1);
  DiscordSocket ours(rt.executor()), theirs(rt.executor());
  boost::asio::local::connect_pair(ours, theirs);
  boost::asio::write(theirs, boost::asio::buffer(encode_frame(kFrame, {{"evt", "ACTIVITY_JOIN"}})));
  auto late = test::block_on(rt, discord_read_frame(ours, runtime::Clock::now() - 1ms));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "Discord didn't answer");
  // The same frame now arrives whole, which shows that the late call took none of its bytes.
  auto in_time = test::block_on(rt, discord_read_frame(ours, runtime::Clock::now() + 5s));
  ASSERT_TRUE(in_time.has_value()) << in_time.error();
  EXPECT_EQ(in_time->body, nlohmann::json({{"evt", "ACTIVITY_JOIN"}}));
}

// A peer that never reads: once the socket's buffers are full the write
// waits, and only the deadline ends it.
TEST(DiscordFrame, AWriteToAPeerThatNeverReadsEndsAtTheDeadline) {
  runtime::Runtime rt(1);
  DiscordSocket ours(rt.executor()), theirs(rt.executor());
  boost::asio::local::connect_pair(ours, theirs);
  // {"p":" and "} add 8 bytes around the text, so the encoded body is exactly kLongestBody.
  const nlohmann::json body = {{"p", std::string(kLongestBody - 8, 'x')}};
  const auto started = runtime::Clock::now();
  auto written = test::block_on(rt, discord_write_frame(ours, kPong, body, started + 300ms));
  const auto took = runtime::Clock::now() - started;
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Discord stopped reading");
  // The lower bound shows that the write really waited for its deadline and did not fail at once.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);

  // A peer that reads takes the same frame whole.
  DiscordSocket reader_end(rt.executor()), writer_end(rt.executor());
  // A new pair is needed because the first one still holds the start of the abandoned frame.
  boost::asio::local::connect_pair(reader_end, writer_end);
  std::string received;
  std::thread reader([&] {
    boost::system::error_code ended;
    // Reads until the other end closes; that end of stream lands in the error code instead of
    // being thrown out of the thread.
    boost::asio::read(reader_end, boost::asio::dynamic_buffer(received), ended);
  });
  auto whole = test::block_on(rt, [&]() -> runtime::Task<Result<void>> {
    auto result = co_await discord_write_frame(writer_end, kPong, body, runtime::Clock::now() + 5s);
    // Gives the reader its end of stream. Without it the read, and so the join below, would never
    // finish.
    writer_end.close();
    co_return result;
  });
  reader.join();
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(received, encode_frame(kPong, body));
}

}  // namespace
}  // namespace launcher::discord

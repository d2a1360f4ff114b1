#include "discord/discord_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>

#include "support/block_on.h"
#include "support/fake_discord.h"

namespace launcher::discord {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A flood of frames that are not the answer ends the command as soon as it
// passes the bound, long before its time would.
TEST(DiscordConnection, TheAnswerMustComeWithinABoundedNumberOfFrames) {
  struct Case {
    const char* name;
    int others;  // frames without the nonce before the answer
    bool answered;
  };
  const Case cases[] = {
      {"the answer after other frames up to the bound", kMostFramesPerAnswer - 1, true},
      {"the answer just past the bound", kMostFramesPerAnswer, false},
      {"a flood", 100 * kMostFramesPerAnswer, false},
  };
  for (const auto& c : cases) {
    runtime::Runtime rt(1);
    DiscordSocket ours(rt.executor()), theirs(rt.executor());
    boost::asio::local::connect_pair(ours, theirs);
    std::string frames;
    for (int i = 0; i < c.others; ++i) frames += test::discord_frame(i % 2 ? kFrame : kPing, {{"evt", "ACTIVITY_JOIN"}});
    frames += test::discord_frame(kFrame, {{"nonce", "1"}, {"evt", nullptr}});
    std::thread peer([&] {
      boost::system::error_code ended;  // once the launcher has closed its end
      boost::asio::write(theirs, boost::asio::buffer(frames), ended);
    });
    DiscordConnection connection{"42", std::move(ours), 0, std::nullopt};
    const auto started = runtime::Clock::now();
    auto sent = test::block_on(rt, [&]() -> runtime::Task<Result<void>> {
      json activity = {{"details", "x"}};
      auto result = co_await discord_set_activity(connection, std::move(activity), 10s);
      connection.socket.close();
      co_return result;
    });
    const auto took = runtime::Clock::now() - started;
    peer.join();
    ASSERT_EQ(sent.has_value(), c.answered) << c.name;
    if (!sent) {
      EXPECT_EQ(sent.error(), "Discord didn't answer") << c.name;
      EXPECT_FALSE(connection.last_sent.has_value()) << c.name;
    }
    EXPECT_LT(took, 2s) << c.name;
  }
}

}  // namespace
}  // namespace launcher::discord

/*
 * Checks how pick_agent_file chooses between a server's two agent entries and which entries it
 * refuses. A version that lists the authlib library wants the authlib entry and does not fall back
 * to the legacy one; a version without it takes the legacy entry.
 */
#include "launch/auth_agent.h"

#include <gtest/gtest.h>

namespace launcher::launch {
namespace {

TEST(AuthAgent, TheVersionPicksTheKindAndOnlyAPlainJarBelowAgentsServes) {
  server::AgentFile good{"agent.jar", "/agents/agent.jar", "aa", 1};
  minecraft::meta::VersionJson with_authlib, plain;
  with_authlib.libraries.push_back({.name = "com.mojang:authlib:4.0.43"});
  plain.libraries.push_back({.name = "com.mojang:brigadier:1.0"});

  server::OnlineMode only_legacy;
  only_legacy.agents.legacy = good;
  EXPECT_FALSE(pick_agent_file(only_legacy, with_authlib)) << "the version wants the authlib kind";
  EXPECT_EQ(pick_agent_file(only_legacy, plain)->file, "agent.jar");

  // The NUL row passes its length of 10, since a string made from the bare literal would end at
  // "agent".
  struct Case {
    const char* what;
    server::AgentFile file;
  } refused[] = {
      {"a folder in the name", {"x/agent.jar", "/agents/agent.jar", "aa", 1}},
      {"a backslash in the name", {"x\\agent.jar", "/agents/agent.jar", "aa", 1}},
      {"a climb in the name", {"..agent.jar", "/agents/agent.jar", "aa", 1}},
      {"not a jar", {"agent.zip", "/agents/agent.zip", "aa", 1}},
      {"a NUL that would cut the name short", {std::string("agent\0.jar", 10), "/agents/agent.jar", "aa", 1}},
      {"an address elsewhere", {"agent.jar", "https://evil.example/agent.jar", "aa", 1}},
  };
  for (const auto& c : refused) {
    // Only the entry this version wants is filled, so a refusal comes from the file itself and not
    // from the choice of kind.
    server::OnlineMode online;
    online.agents.authlib = c.file;
    EXPECT_FALSE(pick_agent_file(online, with_authlib)) << c.what;
  }
}

}  // namespace
}  // namespace launcher::launch

#include "auth/token_protection.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "support/fake_secret_store.h"
#include "support/temp_home.h"

namespace launcher::auth {
namespace {

using launcher::test::FakeSecretStore;

TEST(TokenProtection, SealsWithTheKeyringKeyAndOpensOnlyWithIt) {
  auto keyring = std::make_shared<FakeSecretStore>();
  TokenProtection protection(keyring);
  const std::string token = "backend-session-token-\xc3\xa9";
  auto sealed = protection.protect(token);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find("backend-session"), std::string::npos);
  EXPECT_TRUE(platform::base64_decode(*sealed).has_value());
  EXPECT_NE(protection.protect(token), sealed) << "a fresh nonce per seal";
  EXPECT_EQ(protection.unprotect(*sealed), token);
  // The same keyring read anew (the next start) opens it too.
  EXPECT_EQ(TokenProtection(keyring).unprotect(*sealed), token);
  // Another user's keyring does not: the value is then taken as it is.
  auto other = std::make_shared<FakeSecretStore>();
  TokenProtection(other).protect("x");
  EXPECT_EQ(TokenProtection(other).unprotect(*sealed), *sealed);
}

TEST(TokenProtection, ValuesThatAreNotSealedDataAreTheTokenItself) {
  auto keyring = std::make_shared<FakeSecretStore>();
  TokenProtection protection(keyring);
  ASSERT_TRUE(protection.protect("make a key"));
  for (const std::string& value : std::vector<std::string>{"plain-token", "QUJD", "", platform::base64_encode(std::string(60, 'x'))})
    EXPECT_EQ(protection.unprotect(value), value) << value;
}

TEST(TokenProtection, WithoutAKeyringNothingIsSealedAndNothingIsMadeUp) {
  auto keyring = std::make_shared<FakeSecretStore>(false);
  TokenProtection protection(keyring);
  EXPECT_FALSE(protection.protect("tok").has_value());
  EXPECT_EQ(protection.unprotect("tok"), "tok");
  EXPECT_TRUE(keyring->secrets().empty());
  TokenProtection none(nullptr);
  EXPECT_FALSE(none.protect("tok").has_value());
}

// A keyring that does not answer may still hold the key: a sealed value is
// then neither taken as the token nor given up on, and no key replaces the one
// it may hold.
TEST(TokenProtection, AKeyringThatDoesNotAnswerOpensNothingAndMakesNoKey) {
  auto keyring = std::make_shared<FakeSecretStore>();
  const auto sealed = TokenProtection(keyring).protect("backend-token");
  ASSERT_TRUE(sealed);
  const auto key = keyring->secrets();

  keyring->set_lookups_failing(true);  // reads time out, writes would go through
  TokenProtection next_start(keyring);
  auto opened = next_start.unprotect(*sealed);
  ASSERT_FALSE(opened.has_value()) << *opened;
  EXPECT_EQ(next_start.unprotect("plain token"), "plain token") << "plainly not sealed";
  EXPECT_FALSE(next_start.protect("other-token").has_value());
  EXPECT_EQ(keyring->secrets(), key);

  keyring->set_lookups_failing(false);
  EXPECT_EQ(next_start.unprotect(*sealed), "backend-token");
}

// Each data profile seals with a key of its own, so one profile making its
// key never locks another out of its files.
TEST(TokenProtection, EachDataProfileHasItsOwnKey) {
  launcher::test::TempHome home;
  auto keyring = std::make_shared<FakeSecretStore>();
  ::setenv("LAUNCHER_PROFILE", "dev-1", 1);
  auto dev_sealed = TokenProtection(keyring).protect("dev-token");
  ::unsetenv("LAUNCHER_PROFILE");
  auto default_sealed = TokenProtection(keyring).protect("default-token");
  ASSERT_TRUE(dev_sealed && default_sealed);
  auto secrets = keyring->secrets();
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_NE(secrets.at("account-key"), secrets.at("account-key.dev-1"));
  EXPECT_EQ(TokenProtection(keyring).unprotect(*default_sealed), "default-token");
  EXPECT_EQ(TokenProtection(keyring).unprotect(*dev_sealed), *dev_sealed) << "not this profile's key";
  ::setenv("LAUNCHER_PROFILE", "dev-1", 1);
  EXPECT_EQ(TokenProtection(keyring).unprotect(*dev_sealed), "dev-token");
  ::unsetenv("LAUNCHER_PROFILE");
}

// A profile's token sealed when every profile shared one key still opens,
// and the profile keeps that key as its own from then on.
TEST(TokenProtection, AProfileTokenSealedWithTheOnceSharedKeyStillOpens) {
  launcher::test::TempHome home;
  auto keyring = std::make_shared<FakeSecretStore>();
  auto sealed = TokenProtection(keyring).protect("dev-token");
  ASSERT_TRUE(sealed);
  ::setenv("LAUNCHER_PROFILE", "dev-2", 1);
  EXPECT_EQ(TokenProtection(keyring).unprotect(*sealed), "dev-token");
  ::unsetenv("LAUNCHER_PROFILE");
  auto secrets = keyring->secrets();
  ASSERT_EQ(secrets.size(), 2u);
  EXPECT_EQ(secrets.at("account-key.dev-2"), secrets.at("account-key"));
}

}  // namespace
}  // namespace launcher::auth

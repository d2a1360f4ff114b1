#include "auth/token_protection.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "support/fake_secret_store.h"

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

}  // namespace
}  // namespace launcher::auth

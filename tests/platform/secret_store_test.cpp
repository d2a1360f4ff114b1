// The desktop keyring itself. The first test runs only under a private
// session bus with a keyring daemon (the ctest entry
// DesktopSecretStore.UnderAPrivateKeyring wraps it); the second only where
// no session bus exists at all.
#include "platform/secret_store.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "auth/token_protection.h"

namespace launcher::platform {
namespace {

TEST(DesktopSecretStore, KeepsSecretsInTheSessionKeyring) {
  if (!std::getenv("HEARTHLODE_KEYRING_TEST")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  auto store = desktop_secret_store();
  // The keyring answered: there is no such secret.
  auto never_stored = store->lookup("never-stored");
  ASSERT_TRUE(never_stored.has_value()) << never_stored.error();
  EXPECT_FALSE(never_stored->has_value());
  ASSERT_TRUE(store->store("entry", "first"));
  EXPECT_EQ(store->lookup("entry"), "first");
  ASSERT_TRUE(store->store("entry", "second"));
  EXPECT_EQ(desktop_secret_store()->lookup("entry"), "second");

  // A token sealed with the keyring's key opens again at the next start and
  // nowhere shows in the sealed text.
  const std::string token = "backend-session-token";
  auto sealed = auth::TokenProtection(desktop_secret_store()).protect(token);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find(token), std::string::npos);
  EXPECT_EQ(auth::TokenProtection(desktop_secret_store()).unprotect(*sealed), token);
}

TEST(DesktopSecretStore, WithoutASessionBusNothingIsKept) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
      (runtime_dir && std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus")))
    GTEST_SKIP() << "a session bus is there";
  auto store = desktop_secret_store();
  EXPECT_FALSE(store->store("entry", "value").has_value());
  // No answer, which is not the same as no secret.
  EXPECT_FALSE(store->lookup("entry").has_value());
  EXPECT_FALSE(auth::TokenProtection(store).protect("token").has_value());
}

}  // namespace
}  // namespace launcher::platform

#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace launcher::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema schema = {
      "net.hearthlode.Launcher",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

class DesktopSecretStore final : public SecretStore {
 public:
  std::optional<std::string> lookup(std::string_view name) override {
    std::string key(name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  Result<void> store(std::string_view name, std::string_view secret) override {
    std::string key(name), value(secret), label = "Hearthlode " + key;
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "name", key.c_str(), nullptr);
    if (error) {
      std::string text = error->message ? error->message : "the keyring refused the secret";
      g_error_free(error);
      return fail(std::move(text));
    }
    if (!stored) return fail("the keyring refused the secret");
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretStore> desktop_secret_store() { return std::make_shared<DesktopSecretStore>(); }

}  // namespace launcher::platform

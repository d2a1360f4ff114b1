/*
 * Keeps secrets through libsecret's blocking calls, finding each item by one shared schema and its
 * "name" attribute. A lookup that comes back empty is followed by a search that doesn't unlock, so
 * that a locked keyring is reported as a failure and not as a missing secret. Library errors
 * become failed results that carry their text.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace launcher::platform {
namespace {

const SecretSchema* schema() {
  // The entry with the null name ends the attribute list; static storage keeps the returned
  // pointer valid.
  static const SecretSchema schema = {
      "net.hearthlode.Launcher",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool holds_locked_item(const std::string& key) {
  GError* error = nullptr;
  GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "name", key.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return true;  // no answer: nothing may be taken as missing
  }
  const bool found = items != nullptr;
  // The caller owns both the list and a reference to each item in it.
  g_list_free_full(items, g_object_unref);
  return found;
}

class DesktopSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> lookup(std::string_view name) override {
    // libsecret takes C strings, and a string_view need not end in a zero byte.
    std::string key(name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error) {
      std::string text = error->message ? error->message : "the keyring didn't answer";
      g_error_free(error);
      if (secret) secret_password_free(secret);
      return fail(std::move(text));
    }
    if (!secret) {
      // A locked keyring whose unlock prompt was dismissed answers like one
      // without the secret: look for the item without unlocking before
      // saying there is none.
      if (holds_locked_item(key)) return fail("the keyring is locked");
      return std::optional<std::string>();
    }
    // Copied before the free, which releases libsecret's own buffer.
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
  }

  Result<void> store(std::string_view name, std::string_view secret) override {
    std::string key(name), value(secret), label = "Hearthlode " + key;
    GError* error = nullptr;
    // An item already stored under the same name is updated, so storing twice leaves one; the
    // label is only for display.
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

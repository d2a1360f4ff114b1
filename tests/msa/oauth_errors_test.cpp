/*
 * OAuth failures are turned into text for the player, and the client ID is looked up in its two
 * sources. A parsed error is judged by its code first and its description second, while a raw
 * reply without a usable error falls back to its HTTP status. The client ID cases change state
 * shared by the whole process, so each one sets both sources before asking and the test clears
 * them at the end.
 */
#include "msa/oauth_errors.h"

#include <gtest/gtest.h>

#include "msa/client_id.h"
#include "server/catalog_client_id.h"

namespace launcher::msa {
namespace {

TEST(OAuthErrors, MessagesForThePlayer) {
  struct Case {
    const char* name;
    OAuthError error;
    std::string message;
  };
  const std::string azure =
      "The Azure app isn't set up for this sign-in: check the client ID and enable \"Allow public client flows\".";
  // A known code wins over any description. Otherwise the description is cut at the trace id and
  // trimmed, and it is used even when nothing remains; the bare code appears only when there is no
  // description at all.
  const std::vector<Case> cases = {
      {"invalid client", {"invalid_client", "ignored"}, azure},
      {"unauthorized client", {"unauthorized_client", std::nullopt}, azure},
      {"invalid grant", {"invalid_grant", "AADSTS70000"}, "Your Microsoft sign-in expired. Sign in again."},
      {"trace id cut", {"bad_request", "The code is wrong. Trace ID: 1234 Correlation ID: 5678"}, "The code is wrong."},
      {"only a trace id", {"bad_request", " Trace ID: 1234"}, ""},
      {"trimmed", {"bad_request", "  Try later.  "}, "Try later."},
      {"unknown code, no description", {"temporarily_unavailable", std::nullopt}, "temporarily_unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth_error_message(c.error), c.message) << c.name;

  EXPECT_EQ(oauth_error_text(400, R"({"error":"invalid_grant"})"), "Your Microsoft sign-in expired. Sign in again.");
  EXPECT_EQ(oauth_error_text(400, "<html>"), "Microsoft sign-in failed (400 Bad Request)");
  // Valid JSON without an error code is treated like a body that is not JSON: the description
  // alone is not shown.
  EXPECT_EQ(oauth_error_text(400, R"({"error_description":"no code"})"), "Microsoft sign-in failed (400 Bad Request)");
  EXPECT_EQ(oauth_error_text(599, ""), "Microsoft sign-in failed (599 <unknown status code>)");
}

TEST(MicrosoftClientId, TheCatalogsStoredIdComesBeforeTheVariable) {
  const std::string not_set_up =
      "Microsoft sign-in isn't set up: add your Azure app's client ID in the admin panel (Accounts) or set "
      "LAUNCHER_MS_CLIENT_ID (see README).";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> variable;
    Result<std::string> id;
  };
  // Only an absent stored id lets the variable be read. Trimming also removes tabs and the
  // no-break space.
  const std::vector<Case> cases = {
      {"stored id", " cat-id\t", "env-id", "cat-id"},
      {"blank stored id blocks the variable", "  ", "env-id", fail(not_set_up)},
      {"nothing stored: the variable, trimmed", std::nullopt, "  env-id \u00a0", "env-id"},
      {"nothing at all", std::nullopt, std::nullopt, fail(not_set_up)},
      {"blank variable", std::nullopt, " ", fail(not_set_up)},
      {"variable that is not UTF-8", std::nullopt, "id\xff", fail(not_set_up)},
  };
  for (const auto& c : cases) {
    server::set_catalog_client_id(c.stored);
    // The unset matters as much as the set: without it the "nothing at all" case would still find
    // the env-id left by the case before it.
    if (c.variable) ::setenv("LAUNCHER_MS_CLIENT_ID", c.variable->c_str(), 1);
    else ::unsetenv("LAUNCHER_MS_CLIENT_ID");
    EXPECT_EQ(microsoft_client_id(), c.id) << c.name;
  }
  server::set_catalog_client_id(std::nullopt);
  ::unsetenv("LAUNCHER_MS_CLIENT_ID");
}

}  // namespace
}  // namespace launcher::msa

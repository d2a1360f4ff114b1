/*
 * Checks the JSON forms of the account records: what writing a Session or StoredAccount gives, and
 * which texts reading accepts or refuses. The writing test compares exact text, so field order and
 * spacing are fixed by it. The reading tests feed hand-written JSON to records::parse and check
 * the record or expect a failure.
 */
#include "auth/account_records.h"

#include <gtest/gtest.h>

namespace launcher::auth {
namespace {

TEST(SessionForms, CompactAndPrettyKeepFieldOrderAndLeaveAnAbsentSkinOut) {
  // An absent skin must leave no key at all, not a null.
  Session plain{AccountKind::password, "Alex_01", "abc", std::nullopt};
  Session skinned{AccountKind::microsoft, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", "data:image/png;base64,AA=="};
  EXPECT_EQ(records::to_compact(plain), R"({"kind":"password","username":"Alex_01","uuid":"abc"})");
  EXPECT_EQ(records::to_compact(skinned),
            R"({"kind":"microsoft","username":"Steve","uuid":"5627dd98-e6be-3c21-b8a8-e92344183641",)"
            R"("skin":"data:image/png;base64,AA=="})");
  EXPECT_EQ(records::to_pretty(plain), "{\n  \"kind\": \"password\",\n  \"username\": \"Alex_01\",\n  \"uuid\": \"abc\"\n}");
  EXPECT_EQ(records::to_pretty(StoredAccount{"t"}), "{\n  \"refreshToken\": \"t\"\n}");
}

TEST(SessionForms, ReadingAcceptsWhatTheFileMayHoldAndRefusesTheRest) {
  struct Case {
    const char* name;
    const char* text;
    // Empty when the text must be refused.
    std::optional<Session> session;
  };
  // Shared by the rows that differ only in how they are written: each must read as this same
  // session.
  const Session steve{AccountKind::offline, "Steve", "u", std::nullopt};
  // A kind may be written "offline" or {"offline":null}, while "Offline" and {"offline":1} fail.
  const std::vector<Case> cases = {
      {"keys in any order, unknown keys skipped", R"({"uuid":"u","extra":1,"username":"Steve","kind":"offline"})", steve},
      {"null skin is no skin", R"({"kind":"offline","username":"Steve","uuid":"u","skin":null})", steve},
      {"array in field order", R"(["offline","Steve","u"])", steve},
      {"kind as an object holding null", R"({"kind":{"offline":null},"username":"Steve","uuid":"u"})", steve},
      {"skin kept", R"({"kind":"microsoft","username":"S","uuid":"u","skin":"data:x"})",
       Session{AccountKind::microsoft, "S", "u", "data:x"}},
      {"kind in another case", R"({"kind":"Offline","username":"Steve","uuid":"u"})", std::nullopt},
      {"unknown kind", R"({"kind":"guest","username":"Steve","uuid":"u"})", std::nullopt},
      {"kind object with a value", R"({"kind":{"offline":1},"username":"Steve","uuid":"u"})", std::nullopt},
      {"missing uuid", R"({"kind":"offline","username":"Steve"})", std::nullopt},
      {"username twice", R"({"kind":"offline","username":"a","username":"b","uuid":"u"})", std::nullopt},
      {"not json", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = records::parse<Session>(c.text);
    if (c.session) {
      // ASSERT ends the test here, since the next line would dereference an empty result.
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
      EXPECT_EQ(*read, *c.session) << c.name;
    } else {
      EXPECT_FALSE(read.has_value()) << c.name;
    }
  }
}

TEST(SessionForms, StoredAccountNeedsItsTokenAndSkipsOtherKeys) {
  auto read = records::parse<StoredAccount>(R"({"other":true,"refreshToken":"tok"})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->refreshToken, "tok");
  // A token under another key does not count: that key is skipped as unknown, and refreshToken is
  // then missing.
  EXPECT_FALSE(records::parse<StoredAccount>(R"({"token":"tok"})").has_value());
}

}  // namespace
}  // namespace launcher::auth

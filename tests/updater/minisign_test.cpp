/*
 * Makes real minisign signatures for a small bundle and checks when verify_release takes them. The
 * key, the bundle's bytes, the version and, where the trusted comment has a file field, the
 * platform in it must all agree. One signer holds the key given to the check, a second plays a
 * stranger, and the suite shares both. Signatures are passed as Base64 text, and a refusal is told
 * apart by its error text.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "support/minisign_signer.h"

namespace launcher::updater {
namespace {

using test::MinisignSigner;
using test::version_comment;

class Minisign : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so both key pairs are made once and the tests share
  // them.
  static void SetUpTestSuite() {
    signer_ = new MinisignSigner();
    other_ = new MinisignSigner();
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }
  static MinisignSigner* signer_;
  static MinisignSigner* other_;
};
MinisignSigner* Minisign::signer_ = nullptr;
MinisignSigner* Minisign::other_ = nullptr;

// Never run: only its bytes matter, and the refused cases add one byte at its end or its start.
const std::string kBundle = "#!/bin/sh\necho new launcher\n";
// A file field has to contain this text somewhere in its name; a comment without a file field
// passes.
constexpr std::string_view kPlatform = "linux-x86_64";

TEST_F(Minisign, AcceptsBundlesSignedForTheAnnouncedVersion) {
  struct Case {
    const char* name;
    // True signs the bundle's bytes directly, false signs their hash, the two forms minisign
    // knows.
    bool legacy;
    std::string comment;
    const char* announced;
  };
  // The tab-separated fields may come in either order. A leading v is ignored on both sides, so
  // v0.2.0 in the comment matches an announced 0.2.0 and the reverse, while "nightly" matches as
  // plain text.
  const Case cases[] = {
      {"prehashed", false, version_comment("0.2.0"), "0.2.0"},
      {"legacy", true, version_comment("0.2.0"), "0.2.0"},
      {"leading v on either side", false, version_comment("v0.2.0"), "0.2.0"},
      {"version field first", false, "version:0.2.0\tfile:hearthlode-linux-x86_64", "v0.2.0"},
      {"no file field", false, "version:0.2.0", "0.2.0"},
      {"the platform within a longer file name", false, "file:hearthlode-0.2.0-linux-x86_64.bin\tversion:0.2.0", "0.2.0"},
      {"texts that are no versions compare as text", false, version_comment("nightly"), "nightly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = signer_->sign(kBundle, c.comment, c.legacy);
    auto ok = verify_release(signer_->public_key(), sig, kBundle, c.announced, kPlatform);
    // The streamed part is evaluated only when the expectation fails, so error() is never asked of
    // a success.
    EXPECT_TRUE(ok) << ok.error();
  }
}

// A minisign key file has a comment line above the key; the key has to work without it too.
TEST_F(Minisign, TheKeyLineAloneServesAsTheKey) {
  auto sig = signer_->sign(kBundle, version_comment("0.2.0"));
  EXPECT_TRUE(verify_release(signer_->key_line(), sig, kBundle, "0.2.0", kPlatform));
}

TEST_F(Minisign, RefusesBundlesThatAreNotTheSignedRelease) {
  // Signed over the unchanged bundle: the cases below alter the bundle afterwards, so the
  // signature stays genuine and only the contents differ.
  auto good = signer_->sign(kBundle, version_comment("0.2.0"));
  auto good_legacy = signer_->sign(kBundle, version_comment("0.2.0"), true);
  struct Case {
    const char* name;
    std::string signature;
    std::string bundle;
    const char* announced;
    std::string error_start;
  };
  // "oldversion:0.2.0" contains "version:0.2.0", so a plain text search would wrongly find a
  // version there: the field's name has to match from its start. "%%%" fails at decoding, while
  // the encoded hello text decodes and fails as a signature file.
  const Case cases[] = {
      {"another key", other_->sign(kBundle, version_comment("0.2.0")), kBundle, "0.2.0",
       "the update was signed with another key"},
      {"changed bundle", good, kBundle + " ", "0.2.0", "the update's signature does not match its contents"},
      {"changed bundle, legacy", good_legacy, "x" + kBundle, "0.2.0",
       "the update's signature does not match its contents"},
      {"another version", signer_->sign(kBundle, version_comment("0.3.0")), kBundle, "0.2.0",
       "The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0."},
      {"no version field", signer_->sign(kBundle, "timestamp:1\tfile:bundle"), kBundle, "0.2.0",
       "The update signature does not specify the version it was signed for"},
      {"version only as a prefix of another field", signer_->sign(kBundle, "oldversion:0.2.0"), kBundle,
       "0.2.0", "The update signature does not specify the version it was signed for"},
      {"not base64", "%%%", kBundle, "0.2.0", "the update signature is not valid Base64"},
      {"not a signature file", platform::base64_encode("hello\nworld\n"), kBundle, "0.2.0",
       "the update signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = verify_release(signer_->public_key(), c.signature, c.bundle, c.announced, kPlatform);
    // An accepted case ends the test here, since the next line needs an error to read.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
}

// A genuine signature of a newer release built for another platform, offered
// as this platform's entry, must not replace the launcher.
TEST_F(Minisign, RefusesASignatureThatNamesAnotherPlatformsFile) {
  struct Case {
    const char* name;
    const char* comment;
  };
  // Key, bundle and version are right in each case, so only the file field can cause the refusal.
  // An empty file name is refused, although a missing file field is accepted.
  const Case cases[] = {
      {"another system", "timestamp:1\tfile:hearthlode-windows-x86_64.exe\tversion:0.2.0"},
      {"another processor", "timestamp:1\tfile:hearthlode-linux-aarch64\tversion:0.2.0"},
      {"no platform at all", "timestamp:1\tfile:bundle\tversion:0.2.0"},
      {"an empty name", "file:\tversion:0.2.0"},
      {"the file field after the version", "version:0.2.0\tfile:hearthlode-macos-x86_64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = verify_release(signer_->public_key(), signer_->sign(kBundle, c.comment), kBundle, "0.2.0", kPlatform);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("the update was made for another kind of computer"))
        << result.error();
  }
}

// The version check is only worth something because the global signature
// binds the trusted comment: a rewritten comment must not pass.
TEST_F(Minisign, RefusesARewrittenTrustedComment) {
  // The text before its Base64 encoding, so that the comment can be edited in place.
  auto text = signer_->sign_file_text(kBundle, version_comment("0.2.0"));
  auto at = text.find("version:0.2.0");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "version:0.2.0". The announced version below is 0.3.0 as well, so the
  // version check would pass and only the global signature can refuse.
  text.replace(at, 13, "version:0.3.0");
  auto result = verify_release(signer_->public_key(), platform::base64_encode(text), kBundle, "0.3.0", kPlatform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the trusted comment of the update's signature was altered");
}

TEST_F(Minisign, RefusesKeysThatAreNoMinisignKeys) {
  auto sig = signer_->sign(kBundle, version_comment("0.2.0"));
  // The signature is good for this bundle and version, so each refusal comes from the key.
  for (const char* key : {"", "not base64!", "aGVsbG8=", "UldRdDF4TjFuWVdxMTNxbVIwMTE0TkdnclZPaQ=="}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(verify_release(key, sig, kBundle, "0.2.0", kPlatform));
  }
}

}  // namespace
}  // namespace launcher::updater

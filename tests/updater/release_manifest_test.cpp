/*
 * Checks how parse_release_manifest turns the update endpoint's JSON into a version, a URL and a
 * signature, or into an error text. The release may stand at the top level or in a `platforms`
 * object, where the caller's list of keys picks the entry. The bodies are literals, so each test
 * is complete in itself.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

namespace launcher::updater {
namespace {

// With a single key, the error for a missing platform names just this one.
const std::vector<std::string> kKeys{"linux-x86_64"};

TEST(ReleaseManifest, ReadsTheReleaseAtTheTopOrForThisPlatform) {
  struct Case {
    const char* name;
    const char* body;
    const char* url;
  };
  // The entries that must not be picked carry the signatures W and T, so a wrong choice shows in
  // the signature as well as the URL. Only the first body has notes and a date: the others parse
  // without them.
  const Case cases[] = {
      {"top level", R"({"version":"0.2.0","notes":"n","pub_date":"d","url":"http://h/a","signature":"S"})",
       "http://h/a"},
      {"platform entry", R"({"version":"0.2.0","platforms":{
          "windows-x86_64":{"url":"http://h/win","signature":"W"},
          "linux-x86_64":{"url":"http://h/a","signature":"S"}}})",
       "http://h/a"},
      {"platforms win over the top level", R"({"version":"0.2.0","url":"http://h/top","signature":"T",
          "platforms":{"linux-x86_64":{"url":"http://h/a","signature":"S"}}})",
       "http://h/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_release_manifest(c.body, kKeys);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "0.2.0");
    EXPECT_EQ(m->url, c.url);
    EXPECT_EQ(m->signature, "S");
  }
}

TEST(ReleaseManifest, TriesThePlatformKeysInOrder) {
  // The body lists linux-x86_64 first, so getting u1 shows that the order of this list decides,
  // not the order in the response.
  const std::vector<std::string> keys{"linux-x86_64-appimage", "linux-x86_64"};
  auto m = parse_release_manifest(R"({"version":"1.0.0","platforms":{
      "linux-x86_64":{"url":"u2","signature":"s2"},"linux-x86_64-appimage":{"url":"u1","signature":"s1"}}})",
                                  keys);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->url, "u1");
}

TEST(ReleaseManifest, NamesWhatIsMissing) {
  struct Case {
    const char* body;
    const char* error;
  };
  // "[1]" is valid JSON but no object, and gets the same error as text that doesn't parse. A url
  // missing from the platform's entry is reported like one missing at the top level.
  const Case cases[] = {
      {"not json", "the update response is not a JSON object"},
      {"[1]", "the update response is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"u"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "None of the fallback platforms `linux-x86_64` were found in the response `platforms` object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the `url` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    auto m = parse_release_manifest(c.body, kKeys);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error(), c.error);
  }
}

}  // namespace
}  // namespace launcher::updater

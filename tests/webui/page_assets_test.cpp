/*
 * Checks how a page request finds its Brotli-packed file, how that file is unpacked, which
 * addresses count as the app and how the content policy text is put together.
 */
#include "webui/page_assets.h"

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/golden.h"

namespace launcher::webui {
namespace {

std::string compress(std::string_view text) {
  // Room for the worst case; the encoder then sets size to the bytes it used, and the resize cuts
  // the rest off.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(PageAssets, RequestPathsNameTheirFile) {
  const std::string index = compress("<!doctype html>"), main = compress("export {}");
  const PageAsset files[] = {{"/index.html", index}, {"/js/main.js", main}};
  const PageAssets assets{files, {}, ""};
  struct Case {
    std::string_view request;
    const PageAsset* expected;
  };
  // Compared as pointers into files. A query or fragment is dropped before the lookup and an empty
  // path means the index, but dot segments are not resolved and case counts.
  const Case cases[] = {
      {"/", &files[0]},         {"", &files[0]},
      {"/index.html", &files[0]}, {"/js/main.js?v=2#top", &files[1]},
      {"/js/../js/main.js", nullptr}, {"/JS/main.js", nullptr},
      {"/js/", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(find_asset(assets, c.request), c.expected) << c.request;
}

TEST(PageAssets, OnlyTheAppOriginCountsAsTheApp) {
  EXPECT_TRUE(is_app_address(kStartAddress));
  EXPECT_TRUE(is_app_address("hearthlode://app/js/main.js"));
  for (auto other : {"hearthlode://app.evil.example/", "hearthlode://app@evil/", "hearthlode://apps/",
                     "https://app/index.html", "file:///home/p/x.html", "hearthlode://app", ""})
    EXPECT_FALSE(is_app_address(other)) << other;
}

TEST(PageAssets, DecompressesLargeFilesWholeAndRefusesDamagedOnes) {
  std::string big;
  for (int i = 0; i < 50000; ++i) big += fmt::format("line {} of a large script\n", i);
  const std::string packed = compress(big);
  EXPECT_EQ(decompress({"/big.js", packed}), big);

  // Half a stream can still unpack to some text, so reaching the stream's end has to be checked,
  // or a cut file would pass as a short one.
  const std::string cut = packed.substr(0, packed.size() / 2);
  auto damaged = decompress({"/big.js", cut});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "/big.js is damaged");
}

std::string policy_file() {
  // From the tests' source folder: __FILE__ may be relative to the build folder, not to where ctest runs.
  auto path = launcher::test::tests_folder() / "../src/webui/content_policy.txt";
  // A missing file gives an empty text, so the failure shows in the comparison.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PageAssets, PolicyAllowsOnlyTheAppItselfAndTheModImageHosts) {
  // The hashes go at the end of script-src, in the order given.
  const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  auto policy = content_security_policy(policy_file(), hashes);
  EXPECT_EQ(policy,
            "default-src 'self'; "
            "img-src 'self' data: blob: https://cdn.modrinth.com/ https://media.forgecdn.net/; "
            "style-src 'self' 'unsafe-inline'; "
            "connect-src 'none'; "
            "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
  // Lines are trimmed, carriage return included; blank lines and # notes are dropped.
  EXPECT_EQ(content_security_policy("  default-src 'self'  \r\n\n# note\n", {}), "default-src 'self'");
}

}  // namespace
}  // namespace launcher::webui

#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::platform {
namespace {

// An archive needs its end-of-central-directory record, from memory and from
// a file alike; libzip on its own takes an empty input for an empty archive.
TEST(ZipArchive, OpensOnlyWhatEndsWithADirectory) {
  const std::string end_record_only = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {
      {"nothing at all", "", false},
      {"text", "just some text, long enough to hold a record", false},
      {"a record cut short", end_record_only.substr(0, 21), false},
      {"an empty archive", end_record_only, true},
      {"an archive with an entry", test::build_zip({{"a.txt", "a"}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZipArchive::open(c.bytes).has_value(), c.opens);
    test::TempDir dir;
    test::write_file(dir / "x.jar", c.bytes);
    EXPECT_EQ(ZipArchive::open_file(dir / "x.jar").has_value(), c.opens);
  }
}

TEST(ZipArchive, AnArchiveOpenedFromAFileReadsItsEntries) {
  test::TempDir dir;
  test::write_file(dir / "x.jar", test::build_zip({{"a.txt", "alpha"}, {"b/c.txt", "gamma"}}));
  auto archive = ZipArchive::open_file(dir / "x.jar");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read("b/c.txt", 100), "gamma");
  EXPECT_EQ(archive->declared_size("a.txt"), 5u);
  EXPECT_FALSE(ZipArchive::open_file(dir / "missing.jar"));
}

}  // namespace
}  // namespace launcher::platform

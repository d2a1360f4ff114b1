#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/forked_jobs.h"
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

// An entry's header is only a claim: one that declares more than it holds
// costs the bytes it holds, not the size it declares, and one that holds
// other than it declares is refused whichever way it lies.
TEST(ZipArchive, MemoryFollowsTheBytesAnEntryHoldsNotItsHeader) {
  const std::string held(4096, 'x');
  struct Case {
    const char* what;
    std::optional<std::uint32_t> declared;  // none: the true size
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"the true size", std::nullopt, held},
      {"200 MiB declared", 200u << 20, std::nullopt},
      {"one byte more declared", 4097, std::nullopt},
      {"one byte fewer declared", 4095, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = test::build_zip({{"a.so", held}});
    if (c.declared) test::set_declared_size(zip, "a.so", *c.declared);
    ASSERT_LT(zip.size(), 1024u);
    auto archive = ZipArchive::open(zip);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->read("a.so", 256u << 20), c.read);
    const long growth = test::peak_memory_growth_kib([&] { (void)archive->read("a.so", 256u << 20); });
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, 16 * 1024) << "KiB";
  }
}

// Entries listed in order, with what a caller needs to decide on each
// before reading it; a read by index is the read by name.
TEST(ZipArchive, ListsItsEntriesAndReadsThemByIndex) {
  test::TempDir dir;
  test::write_file(dir / "x.jar", test::build_zip({{"a.txt", "alpha"}, {"b/c.txt", "gamma", test::ZipEntry::Method::Store}}));
  auto archive = ZipArchive::open_file(dir / "x.jar");
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 2u);
  const auto second = archive->entry(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "b/c.txt");
  EXPECT_EQ(second->declared_size, 5u);
  EXPECT_TRUE(second->regular_file);
  EXPECT_EQ(archive->read(1, 100), "gamma");
  EXPECT_EQ(archive->read(0, 4), std::nullopt) << "past the limit";
  EXPECT_FALSE(archive->entry(2));
}

}  // namespace
}  // namespace launcher::platform

#include "launch/natives.h"

#include <sys/stat.h>
#include <zip.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/forked_jobs.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string bytes;
  mode_t unix_type = S_IFREG;  // S_IFDIR for a folder entry, S_IFLNK for a link
};

// Writes a zip archive with exactly these entry names, unchecked.
void write_jar(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.unix_type == S_IFDIR) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((entry.unix_type | 0644) << 16));
  }
  ASSERT_EQ(zip_close(archive), 0);
}

struct Natives : ::testing::Test {
  test::TempDir dir;
  fs::path game = dir / "game";
  fs::path natives = natives_dir(game, "1.8.9");
};

TEST_F(Natives, UnpacksOnlySafeRegularFilesAndLeavesMatchingFilesAlone) {
  const fs::path jar = dir / "lwjgl-natives-linux.jar";
  write_jar(jar, {
                     {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                     {"liblwjgl.so", "ELF lwjgl"},
                     {"sub/", "", S_IFDIR},
                     {"sub/libopenal.so", "ELF openal"},
                     {"../evil.so", "escaped"},
                     {"/abs/evil.so", "escaped"},
                     {"a\\..\\..\\b.so", "escaped"},
                     {"sub\\..\\..\\c.so", "escaped"},
                     {"link.so", "/etc/passwd", S_IFLNK},
                     {"folder\\", "", S_IFREG},
                 });
  const std::vector<NativeJar> jars = {{jar, {"META-INF/"}}};
  ASSERT_TRUE(prepare_game_folders(game / "instances" / "p", natives).has_value());
  auto first = extract_natives(natives, jars);
  ASSERT_TRUE(first.has_value()) << first.error();

  EXPECT_EQ(test::tree_listing(natives), (std::map<std::string, std::string>{
                                             {"java", "dir"},
                                             {"jna", "dir"},
                                             {"lwjgl", "dir"},
                                             {"netty", "dir"},
                                             {"liblwjgl.so", "file:ELF lwjgl"},
                                             {"sub", "dir"},
                                             {"sub/libopenal.so", "file:ELF openal"},
                                         }));
  for (const auto& [path, what] : test::tree_listing(dir.path())) EXPECT_NE(what, "file:escaped") << path;
  EXPECT_FALSE(fs::exists("/abs/evil.so"));
  EXPECT_TRUE(fs::is_directory(game / "instances" / "p"));

  // A second launch writes nothing: the times stay as they were.
  const auto stamp = fs::last_write_time(natives / "liblwjgl.so");
  fs::last_write_time(natives / "liblwjgl.so", stamp - std::chrono::hours(1));
  const auto before = fs::last_write_time(natives / "liblwjgl.so");
  ASSERT_TRUE(extract_natives(natives, jars).has_value());
  EXPECT_EQ(fs::last_write_time(natives / "liblwjgl.so"), before);

  // A file whose bytes differ is replaced.
  test::write_file(natives / "sub/libopenal.so", "stale");
  ASSERT_TRUE(extract_natives(natives, jars).has_value());
  EXPECT_EQ(test::read_file(natives / "sub/libopenal.so"), "ELF openal");
}

// The jar names the folders below the natives folder: a link among them
// (left by anything, a player's tool or an older jar) leads nowhere.
TEST_F(Natives, ALinkedFolderBelowTheNativesFolderIsNotWrittenThrough) {
  const fs::path jar = dir / "natives.jar", outside = dir / "outside";
  write_jar(jar, {{"sub/libopenal.so", "ELF openal"}});
  test::write_file(outside / "libopenal.so", "the player's");
  fs::create_directories(natives);
  fs::create_directory_symlink(outside, natives / "sub");
  const auto before = test::tree_listing(outside);

  auto unpacked = extract_natives(natives, {{jar, {}}});
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_TRUE(unpacked.error().starts_with((natives / "sub/libopenal.so").string() + ": ")) << unpacked.error();
  EXPECT_EQ(test::tree_listing(outside), before);
}

// The version's natives folder is named by a version document: a link
// found in its place (left by anything) is neither made into nor unpacked
// through, while natives/ itself may be the player's link.
TEST_F(Natives, ALinkInPlaceOfTheVersionsFolderIsNotWrittenThrough) {
  const fs::path jar = dir / "natives.jar", outside = dir / "outside", moved = dir / "moved-natives";
  write_jar(jar, {{"liblwjgl.so", "ELF lwjgl"}});
  fs::create_directories(outside);
  fs::create_directories(moved);
  fs::create_directories(game);
  fs::create_directory_symlink(moved, game / "natives");
  fs::create_directory_symlink(outside, moved / "1.8.9");

  auto prepared = prepare_game_folders(game / "instances" / "p", natives);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().starts_with("Couldn't open the folder " + natives.string())) << prepared.error();
  EXPECT_FALSE(extract_natives(natives, {{jar, {}}}).has_value());
  EXPECT_EQ(test::tree_listing(outside), (std::map<std::string, std::string>{}));

  fs::remove(moved / "1.8.9");
  ASSERT_TRUE(prepare_game_folders(game / "instances" / "p", natives).has_value());
  ASSERT_TRUE(extract_natives(natives, {{jar, {}}}).has_value());
  EXPECT_EQ(test::read_file(moved / "1.8.9" / "liblwjgl.so"), "ELF lwjgl");
  EXPECT_TRUE(fs::is_directory(moved / "1.8.9" / "netty"));
}

// The profile's folder is named by the catalog: a link found in its place
// (left by anything) is refused before the game or a mod is put through it,
// while the folder of instance folders may be the player's link.
TEST_F(Natives, ALinkInPlaceOfTheProfilesFolderIsNotMadeInto) {
  const fs::path outside = dir / "outside", moved = dir / "moved-instances";
  fs::create_directories(outside);
  fs::create_directories(moved);
  fs::create_directories(game);
  fs::create_directory_symlink(moved, game / "instances");
  fs::create_directory_symlink(outside, moved / "p");

  auto prepared = prepare_game_folders(game / "instances" / "p", natives);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(prepared.error().starts_with("Couldn't open the folder " + (game / "instances" / "p").string()))
      << prepared.error();
  EXPECT_FALSE(fs::exists(natives)) << "nothing else made either";

  fs::remove(moved / "p");
  ASSERT_TRUE(prepare_game_folders(game / "instances" / "p", natives).has_value());
  EXPECT_TRUE(fs::is_directory(moved / "p"));
  EXPECT_FALSE(fs::is_symlink(moved / "p"));
  EXPECT_EQ(test::tree_listing(outside), (std::map<std::string, std::string>{}));
}

TEST_F(Natives, AMissingOrBrokenJarNamesTheJar) {
  const fs::path missing = dir / "missing.jar";
  auto no_jar = extract_natives(natives, {{missing, {}}});
  ASSERT_FALSE(no_jar.has_value());
  EXPECT_EQ(no_jar.error(), missing.string() + ": No such file or directory");

  const fs::path broken = dir / "broken.jar";
  test::write_file(broken, "not a zip archive at all");
  auto not_zip = extract_natives(natives, {{broken, {}}});
  ASSERT_FALSE(not_zip.has_value());
  EXPECT_TRUE(not_zip.error().starts_with(broken.string() + ": ")) << not_zip.error();
}

// An entry holding other than its header declares is a failed read: the
// system's text for one, after the jar and the entry. One that declares far more than it holds costs
// the bytes it holds, not the size it declares.
TEST_F(Natives, AnEntryWhoseSizeDoesNotMatchItsHeaderFailsWithTheSystemsText) {
  struct Case {
    const char* what;
    test::ZipEntry::Method method;
    std::uint32_t declared;
  };
  const Case cases[] = {
      {"two bytes fewer declared", test::ZipEntry::Method::Store, 8},
      {"two bytes fewer declared, deflated", test::ZipEntry::Method::Deflate, 8},
      {"200 MiB declared", test::ZipEntry::Method::Deflate, 200u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = test::build_zip({{"liblwjgl.so", "0123456789", c.method}});
    test::set_declared_size(zip, "liblwjgl.so", c.declared);
    const fs::path jar = dir / "lying.jar";
    test::write_file(jar, zip);
    auto unpacked = extract_natives(natives, {{jar, {}}});
    EXPECT_EQ(unpacked ? std::string("unpacked") : unpacked.error(),
              jar.string() + ": liblwjgl.so is damaged: Input/output error");
    EXPECT_FALSE(fs::exists(natives / "liblwjgl.so"));
    const long growth = test::peak_memory_growth_kib([&] { (void)extract_natives(natives, {{jar, {}}}); });
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, 16 * 1024) << "KiB";
  }
}

// A large entry is streamed to the disk as it inflates, and compared with
// the file already there the same way: memory follows the pieces, not the
// entry, whether the file is written or found in place.
TEST_F(Natives, ALargeEntryIsNeverHeldWholeInMemory) {
  const std::string big(48ull << 20, 'n');
  struct Case {
    const char* what;
    test::ZipEntry::Method method;
  };
  const Case cases[] = {
      {"deflated", test::ZipEntry::Method::Deflate},
      {"stored", test::ZipEntry::Method::Store},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path jar = dir / "big.jar";
    test::write_file(jar, test::build_zip({{"libbig.so", big, c.method}, {"libother.so", big, c.method}}));
    fs::remove_all(natives);
    for (const char* run : {"written", "found in place"}) {
      SCOPED_TRACE(run);
      const long growth = test::peak_memory_growth_kib([&] {
        if (!extract_natives(natives, {{jar, {}}})) std::abort();
      });
      EXPECT_GE(growth, 0) << "the unpack failed";
      EXPECT_LT(growth, 16 * 1024) << "KiB";
    }
    EXPECT_EQ(fs::file_size(natives / "libbig.so"), big.size());
    EXPECT_EQ(test::read_file(natives / "libother.so"), big);
  }
}

// A failed unpack takes back only the files it brought where nothing was:
// a file it found and replaced stays, since a game started earlier from
// the same folder may be using it.
TEST_F(Natives, AFailedUnpackKeepsTheFilesItFound) {
  const fs::path good = dir / "good.jar";
  write_jar(good, {{"libfake.so", "ELF"}});
  ASSERT_TRUE(extract_natives(natives, {{good, {}}}).has_value());

  std::string zip = test::build_zip({{"libfake.so", "ELF2-new", test::ZipEntry::Method::Store},
                                     {"libnew.so", "ELF new", test::ZipEntry::Method::Store},
                                     {"zbroken.so", "damaged", test::ZipEntry::Method::Store}});
  test::corrupt_crc(zip, "zbroken.so");
  const fs::path bad = dir / "bad.jar";
  test::write_file(bad, zip);
  auto unpacked = extract_natives(natives, {{bad, {}}});
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_EQ(test::tree_listing(natives), (std::map<std::string, std::string>{{"libfake.so", "file:ELF2-new"}}));
}

// A small jar that inflates past the total, each entry under the entry
// limit: it is refused with a sentence before anything is written.
TEST_F(Natives, AJarThatUnpacksPastTheTotalUnpacksNothing) {
  const std::string zeros(200ull << 20, '\0');
  const fs::path jar = dir / "bomb.jar";
  write_jar(jar, {{"small.so", "ELF small"}, {"a.so", zeros}, {"b.so", zeros}, {"c.so", zeros}});
  ASSERT_LT(fs::file_size(jar), 4ull << 20);
  auto unpacked = extract_natives(natives, {{jar, {}}});
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_EQ(unpacked.error(), jar.string() + " unpacks to more than 512 MiB.");
  EXPECT_EQ(test::tree_listing(natives), (std::map<std::string, std::string>{}));
}

// Small jars whose names cost far more than their bytes: folders deeper or
// names longer than a file system holds, more files than any natives jar,
// or empty files each in a chain of folders of its own. Each is refused
// with a sentence naming it before anything is written.
TEST_F(Natives, AJarWhoseNamesCostMoreThanTheirBytesUnpacksNothing) {
  struct Case {
    std::string what;
    std::vector<Entry> entries;
    std::string sentence;  // after the jar's path
  };
  std::vector<Entry> many_files, many_folders;
  for (int i = 0; i <= 10'000; ++i) many_files.push_back({fmt::format("lib{}.so", i), ""});
  // 30 folders each: 6,000 of them would make 180,000 folders.
  for (int i = 0; i < 6'000; ++i) many_folders.push_back({fmt::format("{}/{}", i, test::folders_deep(29)), ""});
  const std::string long_folder(120, 'n');
  const std::vector<Case> cases = {
      {"deeper than the bound", {{"liblwjgl.so", "ELF"}, {test::folders_deep(65), ""}},
       " holds a file more than 64 folders deep."},
      {"twelve thousand folders deep", {{test::folders_deep(12'000), ""}},
       " holds a file whose name is too long to unpack."},
      {"a name longer than a file name", {{test::folders_deep(1, "x.so", std::string(256, 'n')), ""}},
       " holds a file whose name is too long to unpack."},
      {"a name longer than a path", {{test::folders_deep(40, "x.so", long_folder), ""}},
       " holds a file whose name is too long to unpack."},
      {"more files than the bound", many_files, " holds more than 10000 files."},
      {"a block for every folder", many_folders, " unpacks to more than 512 MiB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path jar = dir / "costly.jar";
    write_jar(jar, c.entries);
    ASSERT_LT(fs::file_size(jar), 2ull << 20);
    auto unpacked = extract_natives(natives, {{jar, {}}});
    EXPECT_EQ(unpacked ? std::string("unpacked") : unpacked.error(), jar.string() + c.sentence);
    EXPECT_EQ(test::tree_listing(natives).size(), 0u);
    fs::remove_all(natives);
  }
}

// A jar just inside every bound unpacks whole: the bounds leave real jars
// (tens of files, a few folders deep) far inside them.
TEST_F(Natives, AJarAtTheBoundsUnpacks) {
  const fs::path jar = dir / "edge.jar";
  // 64 folders below the jar's own root: the version's folder above them is
  // not the jar's, and does not count.
  write_jar(jar, {{test::folders_deep(64), "deep"}, {test::folders_deep(1, "f", std::string(255, 'n')), "long"}});
  auto unpacked = extract_natives(natives, {{jar, {}}});
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  EXPECT_EQ(test::read_file(natives / test::folders_deep(64)), "deep");
  EXPECT_EQ(test::read_file(natives / std::string(255, 'n') / "f"), "long");
}

}  // namespace
}  // namespace launcher::launch

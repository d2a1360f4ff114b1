/*
 * Checks how jars picked by the player become mod entries and stored copies. read_local_mods is
 * called directly with paths and a store folder, and pack_add_files runs the same work behind a
 * faked file dialog and answers with JSON text. Each test makes its own PacksEnv and picked
 * folder, then looks at both the result and what is left on disk. Copies are named by the SHA-1 of
 * their content, and much of the file guards that naming: duplicates, links, leftovers and
 * refusals that must come before a copy.
 */
#include "packs/local_mods.h"

#include <fcntl.h>
#include <sys/file.h>

#include <chrono>

#include <gtest/gtest.h>

#include "packs/packs_env.h"
#include "platform/digest.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::packs {
namespace {

namespace fs = std::filesystem;
using launcher::test::build_zip;
using launcher::test::ZipEntry;
using test::PacksEnv;

// Holds no metadata file, so the mod's name has to come from the file name and its version stays
// empty.
const std::string kPlainJar = build_zip({{"a/B.class", "bytes", ZipEntry::Method::Deflate, false}});
const std::string kFabricJar =
    build_zip({{"fabric.mod.json", R"({"name":"Sodium","version":"0.5.8"})", ZipEntry::Method::Deflate, false}});

// The folder the player picks files from.
struct Picked {
  launcher::test::TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order, and this one reads
  // dir.
  fs::path folder = dir.path();
  // Returns the path even if the write failed; the failed EXPECT is then what marks the test.
  fs::path put(const std::string& name, const std::string& bytes) const {
    auto path = folder / name;
    EXPECT_TRUE(platform::write_file_atomic(path, bytes));
    return path;
  }
};

// One character outside the allowed set becomes one underscore, whatever its length in bytes: the
// three Cyrillic letters take six bytes and give "___", and a stray \xff gives one. Only the last
// suffix is put in lower case, so mod.Jar.JAR becomes mod.Jar.jar. A name such as notes.txt passes
// unchanged, so refusing it is left to read_local_mods.
TEST(ModFileName, Sanitises) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Mod 0.6.jar", "My_Mod_0.6.jar"},
      {"\u043c\u043e\u0434.jar", "___.jar"},
      {"a+b-c_d.jar", "a+b-c_d.jar"},
      {"[x] (y).jar", "_x___y_.jar"},
      {"bad\xff.jar", "bad_.jar"},
      {"MOD.JAR", "MOD.jar"},
      {"mod.Jar.JAR", "mod.Jar.jar"},
      {"notes.txt", "notes.txt"},
  };
  for (const auto& [picked, expected] : cases) EXPECT_EQ(mod_file_name(picked), expected) << picked;
}

// Four picks with only two distinct contents: the result keeps an entry for each pick, in the
// order picked, while the store keeps one file per content.
TEST(ReadLocalMods, EntriesAndStoredCopies) {
  PacksEnv env;
  Picked picked;
  // Asking for the folder also creates it. Tests that list the store, or put a link in it before
  // adding mods, rely on that.
  const fs::path store = *pack_files_dir();
  auto mods = read_local_mods({picked.put("My Mod 0.6.jar", kPlainJar), picked.put("MOD.JAR", kPlainJar),
                               picked.put("sodium-fabric.jar", kFabricJar), picked.put("twice.jar.jar", kPlainJar)},
                              store);
  ASSERT_TRUE(mods) << mods.error();
  ASSERT_EQ(mods->size(), 4u);
  const std::string plain_sha1 = platform::sha1_hex(kPlainJar);
  const auto& first = (*mods)[0];
  // The id is the first 12 of the 40 hex digits of the digest, so picks with equal content share
  // an id even when their names differ.
  EXPECT_EQ(first.id, plain_sha1.substr(0, 12));
  // The fallback name is the cleaned file name without its suffix, so the space is already an
  // underscore.
  EXPECT_EQ(first.name, "My_Mod_0.6");
  EXPECT_EQ(first.fileName, "My_Mod_0.6.jar");
  EXPECT_EQ(first.version, "");
  EXPECT_EQ(first.source, "local");
  EXPECT_EQ(first.projectId, std::nullopt);
  EXPECT_EQ(first.url, "");
  EXPECT_EQ(first.sha1, plain_sha1);
  EXPECT_EQ(first.size, kPlainJar.size());
  EXPECT_EQ(first.dependencyOf, std::nullopt);
  EXPECT_EQ((*mods)[1].fileName, "MOD.jar");
  EXPECT_EQ((*mods)[1].name, "MOD");
  EXPECT_EQ((*mods)[1].sha1, plain_sha1);
  // Metadata inside the jar beats the file name: sodium-fabric.jar is listed as Sodium.
  EXPECT_EQ((*mods)[2].name, "Sodium");
  EXPECT_EQ((*mods)[2].version, "0.5.8");
  // Both endings go from the fallback name, although mod_file_name alters only the last one.
  EXPECT_EQ((*mods)[3].name, "twice");

  // One stored copy per content, named by its digest.
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(store)) stored.push_back(entry.path().filename().string());
  // Directory order is unspecified and the order of the two digests isn't known here, so both
  // lists are sorted before they are compared.
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> expected = {plain_sha1 + ".jar", platform::sha1_hex(kFabricJar) + ".jar"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(platform::read_file_bytes(store / (plain_sha1 + ".jar")), kPlainJar);
}

// The planted text doesn't match the digest in its file name. That it survives shows that a
// regular file with the right name is accepted without being read and hashed again.
TEST(ReadLocalMods, AStoredCopyIsNotWrittenAgain) {
  PacksEnv env;
  Picked picked;
  const fs::path store = *pack_files_dir();
  const fs::path copy = store / (platform::sha1_hex(kPlainJar) + ".jar");
  ASSERT_TRUE(platform::write_file_atomic(copy, "already here"));
  ASSERT_TRUE(read_local_mods({picked.put("a.jar", kPlainJar)}, store));
  EXPECT_EQ(platform::read_file_bytes(copy), "already here");
}

// A link found at the name a copy is kept under is replaced by the copy, not
// taken for it: what it leads to is neither the picked jar's bytes nor the
// launcher's to write.
TEST(ReadLocalMods, ALinkAtTheCopysNameIsReplacedNotFollowed) {
  PacksEnv env;
  Picked picked;
  launcher::test::TempDir elsewhere;
  const fs::path store = *pack_files_dir();
  const fs::path copy = store / (platform::sha1_hex(kPlainJar) + ".jar");
  ASSERT_TRUE(platform::write_file_atomic(elsewhere / "other.jar", "someone else's"));
  fs::create_symlink(elsewhere / "other.jar", copy);
  auto mods = read_local_mods({picked.put("a.jar", kPlainJar)}, store);
  ASSERT_TRUE(mods) << mods.error();
  // is_symlink looks at the link itself, where reading the file would follow it and could not tell
  // a link from a real copy.
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(platform::read_file_bytes(copy), kPlainJar);
  EXPECT_EQ(platform::read_file_bytes(elsewhere / "other.jar"), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 1) << "no temporary file left";
}

// Copies a killed launcher left halfway in the pack-files folder go when
// mods are next added; one just made, one still being written and anything
// else stay.
TEST(ReadLocalMods, HalfCopiesAKilledLauncherLeftGo) {
  PacksEnv env;
  Picked picked;
  const fs::path store = *pack_files_dir();
  // Five minutes is old enough for a leftover to be cleared, while a file written during the test
  // is not.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  struct Case {
    const char* what;
    std::string name;
    // A leftover goes only if it is aged and not locked; the second and third cases each break one
    // of these conditions. The last is aged and unlocked but lacks the .adding.tmp- prefix.
    bool aged, locked, kept;
  };
  const Case cases[] = {
      {"a half copy", ".adding.tmp-0123456789ab", true, false, false},
      {"a copy just begun", ".adding.tmp-aaaaaaaaaaaa", false, false, true},
      {"a copy still being written", ".adding.tmp-bbbbbbbbbbbb", true, true, true},
      {"the player's own file", "notes.txt", true, false, true},
  };
  // Has to live until read_local_mods has returned: closing a descriptor would drop its lock, and
  // the file would then look abandoned.
  std::vector<platform::UniqueFd> writing;
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::write_file_atomic(store / c.name, "half"));
    // Set after the write, which would otherwise give the file the present time again.
    if (c.aged) fs::last_write_time(store / c.name, old);
    if (!c.locked) continue;
    writing.emplace_back(::open((store / c.name).c_str(), O_RDWR | O_CLOEXEC));
    // flock ties the lock to this open file, so a second open of the same path conflicts with it
    // even within one process. That lets the test play the other launcher by itself.
    ASSERT_EQ(::flock(writing.back().get(), LOCK_EX), 0);
  }
  ASSERT_TRUE(read_local_mods({picked.put("a.jar", kPlainJar)}, store));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(store / c.name), c.kept) << c.what;
  EXPECT_TRUE(fs::exists(store / (platform::sha1_hex(kPlainJar) + ".jar")));
}

// Mods well over the size of any record file are common enough: the jar is
// streamed, hashed and copied, never refused for its size.
TEST(ReadLocalMods, AJarLargerThan64MiBIsTaken) {
  PacksEnv env;
  Picked picked;
  const fs::path store = *pack_files_dir();
  // The blob is stored rather than deflated, so its 65 MiB and 7 bytes stay that size in the
  // archive and push it past 64 MiB.
  const std::string big = build_zip({{"fabric.mod.json", R"({"name":"Big"})", ZipEntry::Method::Deflate, false},
                                     {"assets/blob.bin", std::string((65u << 20) + 7, 'x'), ZipEntry::Method::Store,
                                      false}});
  // Guards the test itself: were the jar smaller than this, passing would prove nothing.
  ASSERT_GT(big.size(), std::size_t{64} << 20);
  auto mods = read_local_mods({picked.put("big.jar", big)}, store);
  ASSERT_TRUE(mods) << mods.error();
  ASSERT_EQ(mods->size(), 1u);
  const std::string sha1 = platform::sha1_hex(big);
  EXPECT_EQ((*mods)[0].sha1, sha1);
  EXPECT_EQ((*mods)[0].size, big.size());
  EXPECT_EQ((*mods)[0].name, "Big");
  // Hashes the copy as it lies on disk, so a truncated or altered copy fails even if the entry
  // above is right.
  EXPECT_EQ(platform::file_sha1_hex(store / (sha1 + ".jar")), sha1);
  EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 1) << "no temporary file left";
}

// One bad pick fails the whole call, and no entries are returned for the good ones.
TEST(ReadLocalMods, Failures) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content ("" name: a missing file)
    std::string error;                                       // "{dir}" stands for the picked folder
    // Picks are handled in turn, so a copy made before the failing one stays. It is named by its
    // content, and a later pick of the same jar can use it.
    std::size_t copies_left;
  };
  // The order of checks shows in the messages: the missing gone.txt is reported as unreadable and
  // not as having the wrong suffix. A name that starts with a dot is refused even when it ends in
  // .jar.
  const std::vector<Case> cases = {
      {"not a jar name", {{"notes.txt", kPlainJar}}, "notes.txt isn't a mod (.jar)", 0},
      {"a text file named jar", {{"fake.jar", "just text"}}, "fake.jar isn't a mod (.jar)", 0},
      {"an empty file named jar", {{"empty.jar", ""}}, "empty.jar isn't a mod (.jar)", 0},
      {"a missing file, whatever its name", {{"", ""}}, "Couldn't read {dir}/gone.txt: No such file or directory", 0},
      {"second file fails, first copy stays", {{"good.jar", kPlainJar}, {"bad.txt", "x"}}, "bad.txt isn't a mod (.jar)",
       1},
      {"just the suffix", {{".jar", kPlainJar}}, ".jar isn't a mod file name", 0},
      {"hidden name", {{".hidden.jar", kPlainJar}}, ".hidden.jar isn't a mod file name", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that the count of files in the store starts from zero.
    PacksEnv env;
    Picked picked;
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : c.files)
      paths.push_back(name.empty() ? picked.folder / "gone.txt" : picked.put(name, bytes));
    const fs::path store = *pack_files_dir();
    auto mods = read_local_mods(paths, store);
    std::string error = c.error;
    // The temporary folder's path is known only at run time; 5 is the length of "{dir}".
    if (auto at = error.find("{dir}"); at != std::string::npos) error.replace(at, 5, picked.folder.string());
    EXPECT_EQ(mods, fail(error));
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(store), fs::directory_iterator())),
              c.copies_left);
  }
}

// A pick that is no mod is refused from what the picked file is, before a
// byte of it is copied: a 4 GiB file costs neither the time of a copy nor its
// room in the pack-files folder.
TEST(ReadLocalMods, RefusesBeforeCopyingAnything) {
  constexpr std::uint64_t kHuge = std::uint64_t{4} << 30;
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    std::uint64_t sparse_size;  // when not 0, the file is this many zeros, not bytes
    std::string error;
  };
  // Order matters here as well: disc.iso is 4 GiB but is refused for its name, so the suffix is
  // judged before the size. The bound itself is checked from one byte above kLargestLocalMod.
  const std::vector<Case> cases = {
      {"a wrong name", "notes.txt", kPlainJar, 0, "notes.txt isn't a mod (.jar)"},
      {"not an archive", "fake.jar", "just text", 0, "fake.jar isn't a mod (.jar)"},
      {"a hidden name", ".hidden.jar", kPlainJar, 0, ".hidden.jar isn't a mod file name"},
      {"a huge file with a wrong name", "disc.iso", "", kHuge, "disc.iso isn't a mod (.jar)"},
      {"a huge file named as a jar", "disc.jar", "", kHuge, "disc.jar is too big for a mod (1 GiB at most)"},
      {"one byte past the bound", "over.jar", "", kLargestLocalMod + 1, "over.jar is too big for a mod (1 GiB at most)"},
      {"a folder named as a jar", "folder.jar", "", 0, "folder.jar isn't a mod (.jar)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacksEnv env;
    Picked picked;
    fs::path path = picked.folder / c.name;
    if (c.name == "folder.jar") fs::create_directory(path);
    else if (c.sparse_size) {
      picked.put(c.name, "");
      // Needs the empty file made just before. Growing it this way reads as zeros without 4 GiB
      // having to be written, so the test stays quick.
      fs::resize_file(path, c.sparse_size);
    } else {
      picked.put(c.name, c.bytes);
    }
    // Nothing can be written where this store is: a refusal that comes
    // after a copy began would be the copy's failure instead.
    const fs::path blocked = picked.put("blocked", "a file, not a folder");
    EXPECT_EQ(read_local_mods({path}, blocked), fail(c.error));

    const fs::path store = *pack_files_dir();
    // The steady clock can't jump when the system time is set, so the limit measures only the
    // call.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_local_mods({path}, store), fail(c.error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // This rules out temporary files too, not just finished copies.
    EXPECT_TRUE(fs::is_empty(store));
  }
}

// The same refusal, reached through the command and its dialog rather than by a direct call.
TEST(PackAddFiles, AHugePickIsRefusedAtOnce) {
  PacksEnv env;
  Picked picked;
  const fs::path big = picked.put("huge.jar", "");
  fs::resize_file(big, std::uint64_t{4} << 30);
  env.dialogs->answer_files({big});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(env.run(pack_add_files(env.app())), fail("huge.jar is too big for a mod (1 GiB at most)"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // is_empty throws for a missing folder, so this also needs the folder to have been made, unlike
  // after a cancelled dialog.
  EXPECT_TRUE(fs::is_empty(env.env.data_file("pack-files")));
}

// The copies of picked mods are kept in the data folder: a link found in
// place of their folder is refused, and nothing lands where it leads.
TEST(PackAddFiles, ALinkInPlaceOfTheCopiesFolderIsNotWrittenThrough) {
  PacksEnv env;
  Picked picked;
  launcher::test::TempDir elsewhere;
  // The link has to be there before the command runs, because the folder would otherwise be made
  // as a real one.
  fs::create_directory_symlink(elsewhere.path(), env.env.data_file("pack-files"));
  env.dialogs->answer_files({picked.put("one.jar", kFabricJar)});
  auto added = env.run(pack_add_files(env.app()));
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().starts_with("Couldn't open the folder ")) << added.error();
  // The refusal alone is not enough: the jar must not have reached the folder behind the link
  // either.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(PackAddFiles, DialogAndAnswer) {
  PacksEnv env;
  // Cancelled: an empty list and no folder made.
  auto cancelled = env.run(pack_add_files(env.app()));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->text, "[]");
  EXPECT_FALSE(fs::exists(env.env.data_file("pack-files")));
  auto dialogs = env.dialogs->files_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Add mods");
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "Mods");
  EXPECT_EQ(dialogs[0].filters[0].patterns, std::vector<std::string>{"*.jar"});
  EXPECT_TRUE(dialogs[0].multiple);
  EXPECT_EQ(dialogs[0].start, std::nullopt);

  // A dialog that ends without answering fails the command.
  env.dialogs->close_without_answer();
  auto closed = env.run(pack_add_files(env.app()));
  ASSERT_FALSE(closed);
  // Kept apart from cancelling: an unanswered dialog is an error, not an empty list.
  EXPECT_EQ(closed.error(), "channel closed");
  EXPECT_FALSE(fs::exists(env.env.data_file("pack-files")));

  Picked picked;
  // Two names with the same bytes: both are listed under their own file names but share one id.
  env.dialogs->answer_files({picked.put("one.jar", kFabricJar), picked.put("two.jar", kFabricJar)});
  auto added = env.run(pack_add_files(env.app()));
  ASSERT_TRUE(added) << added.error();
  auto mods = nlohmann::json::parse(added->text);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0]["fileName"], "one.jar");
  EXPECT_EQ(mods[1]["fileName"], "two.jar");
  EXPECT_EQ(mods[0]["id"], mods[1]["id"]);
  EXPECT_EQ(mods[0]["projectId"], nullptr);
  // Checked on the raw text, since parsing into nlohmann::json sorts the members and loses their
  // order.
  EXPECT_TRUE(added->text.starts_with(R"([{"id":")")) << "members in declaration order";

  // A refusal from read_local_mods comes out of the command with its message unchanged.
  env.dialogs->answer_files({picked.put("broken.jar", "nope")});
  EXPECT_EQ(env.run(pack_add_files(env.app())), fail("broken.jar isn't a mod (.jar)"));
}

}  // namespace
}  // namespace launcher::packs

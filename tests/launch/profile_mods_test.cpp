#include "launch/profile_mods.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <map>

#include <gtest/gtest.h>

#include "minecraft/download/missing_downloads.h"
#include "minecraft/download/part_file.h"
#include "platform/digest.h"
#include "platform/no_replace_move.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "records/record_file.h"
#include "support/forked_jobs.h"
#include "support/golden.h"
#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;

ModFile mod(std::string name, std::string url) { return ModFile{std::move(name), std::move(url), "", 1, {}}; }

TEST(ProfileMods, ModFileNames) {
  struct Case {
    const char* what;
    std::string name;
    bool ok;
  } cases[] = {
      {"one letter and the extension", "a.jar", true},
      {"only the extension", ".jar", false},
      {"upper-case extension", "mod.JAR", false},
      {"a slash", "dir/mod.jar", false},
      {"a backslash", "dir\\mod.jar", false},
      {"a colon", "c:mod.jar", false},
      {"a leading dot", ".hidden.jar", false},
      {"a NUL", std::string("a\0b.jar", 7), false},
      {"a line break: a forged log line", "a\nmods: b.jar", false},
      {"ESC: a colour escape", "\x1b[31ma.jar", false},
      {"a tab", "a\tb.jar", false},
      {"DEL", "a\x7f.jar", false},
      {"255 bytes", std::string(251, 'm') + ".jar", true},
      {"256 bytes", std::string(252, 'm') + ".jar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_mod_file_name(c.name), c.ok) << c.what;
}

TEST(ProfileMods, ServerListsResolveAgainstTheBackendAndKeepToAllowedHosts) {
  const std::string base = "http://127.0.0.1:8080/root";
  struct Case {
    const char* what;
    std::string url;
    Result<std::string> answer;
  } cases[] = {
      {"relative to the backend", "/api/files/a.jar", "http://127.0.0.1:8080/api/files/a.jar"},
      {"relative to the base folder", "files/a.jar", "http://127.0.0.1:8080/root/files/a.jar"},
      {"absolute on the backend's origin", "http://127.0.0.1:8080/x/a.jar", "http://127.0.0.1:8080/x/a.jar"},
      {"a mod host over https", "https://cdn.modrinth.com/data/a.jar", "https://cdn.modrinth.com/data/a.jar"},
      {"a mod host over http", "http://edge.forgecdn.net/a.jar", fail("Refusing to download a mod from edge.forgecdn.net")},
      {"another port", "http://127.0.0.1:8081/a.jar", fail("Refusing to download a mod from 127.0.0.1")},
      {"another host", "https://evil.example/a.jar", fail("Refusing to download a mod from evil.example")},
  };
  for (const auto& c : cases) {
    auto checked = check_server_mods({mod("a.jar", c.url)}, base);
    if (c.answer) {
      ASSERT_TRUE(checked.has_value()) << c.what << ": " << checked.error();
      EXPECT_EQ((*checked)[0].url, *c.answer) << c.what;
    } else {
      EXPECT_EQ(checked.error(), c.answer.error()) << c.what;
    }
  }
  EXPECT_EQ(check_server_mods({mod("a.JAR", "/x")}, base).error(), "The server listed a mod with a bad file name: a.JAR");
}

TEST(ProfileMods, PackListsComeFromModHostsOrTheCompanionAddress) {
  const std::optional<std::string> base = "https://backend.example";
  ModFile local = mod("mine.jar", "");
  local.local_source = "/packs/abc.jar";
  EXPECT_TRUE(check_pack_mods({local, mod("b.jar", "https://mediafilez.forgecdn.net/b.jar"),
                               mod("companion.jar", "https://backend.example/companion/c.jar")},
                              base));
  EXPECT_EQ(check_pack_mods({mod("b.jar", "https://backend.example/other/b.jar")}, base).error(),
            "b.jar doesn't come from Modrinth or CurseForge");
  EXPECT_EQ(check_pack_mods({mod("c.jar", "https://backend.example/companion/c.jar")}, std::nullopt).error(),
            "c.jar doesn't come from Modrinth or CurseForge");
  EXPECT_EQ(check_pack_mods({mod("x/b.jar", "https://cdn.modrinth.com/b.jar")}, base).error(),
            "x/b.jar isn't a mod file name");
}

// A friend's pack may name the backend only for the companion mod; every
// other file there (skins and capes anyone uploads) must not become a mod,
// however the address dresses it up.
TEST(ProfileMods, OnTheBackendAPackNamesTheCompanionFolderAlone) {
  struct Case {
    const char* what;
    std::string base;
    std::string url;
    bool allowed;
  };
  const std::string b = "https://backend.example";
  const Case cases[] = {
      {"the companion jar", b, b + "/companion/c.jar", true},
      {"deeper in the companion folder", b, b + "/companion/fabric/1.20.1/c.jar", true},
      {"the default port written out", b, "https://backend.example:443/companion/c.jar", true},
      {"a query after the jar", b, b + "/companion/c.jar?v=2", true},
      {"the folder in the query", b, b + "/textures/abc?/companion/", false},
      {"the folder in the fragment", b, b + "/textures/abc#/companion/", false},
      {"climbing out with dots", b, b + "/companion/../textures/abc", false},
      {"climbing out with encoded dots", b, b + "/companion/%2e%2e/textures/abc", false},
      {"climbing out with upper-case encoded dots", b, b + "/companion/%2E%2E/textures/abc", false},
      {"half-encoded dots", b, b + "/companion/.%2e/textures/abc", false},
      {"climbing from deeper", b, b + "/companion/a/../../textures/abc", false},
      {"a single dot", b, b + "/companion/./c.jar", false},
      {"an encoded slash", b, b + "/companion/..%2ftextures%2fabc", false},
      {"an encoded backslash", b, b + "/companion/..%5ctextures%5cabc", false},
      {"dots encoded twice", b, b + "/companion/%252e%252e/textures/abc", false},
      {"an encoded NUL", b, b + "/companion/c.jar%00.png", false},
      {"an empty segment", b, b + "/companion//c.jar", false},
      {"the folder alone", b, b + "/companion/", false},
      {"the folder without a slash", b, b + "/companion", false},
      {"companion beneath another folder", b, b + "/textures/companion/c.jar", false},
      {"companion beneath the api", b, b + "/api/companion/c.jar", false},
      {"another case", b, b + "/Companion/c.jar", false},
      {"a texture", b, b + "/textures/0123abcd", false},
      {"another port", b, "https://backend.example:8443/companion/c.jar", false},
      {"plain http", b, "http://backend.example/companion/c.jar", false},
      {"a user before the host", b, "https://x@backend.example/companion/c.jar", false},
      {"another host", b, "https://evil.example/companion/c.jar", false},
      {"beneath a base with a folder", b + "/root", b + "/root/companion/c.jar", true},
      {"beneath a base ending in a slash", b + "/root/", b + "/root/companion/c.jar", true},
      {"outside the base's folder", b + "/root", b + "/companion/c.jar", false},
      {"climbing out of the base's folder", b + "/root", b + "/root/companion/../../companion/c.jar", false},
  };
  for (const auto& c : cases) {
    auto checked = check_pack_mods({mod("c.jar", c.url)}, c.base);
    if (c.allowed) EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error();
    else EXPECT_EQ(checked, fail("c.jar doesn't come from Modrinth or CurseForge")) << c.what;
  }
}

// What a launch is told when a listed mod's name holds a file of the
// player's in a shared mods folder.
std::string kept_sentence(const std::string& name) {
  return "The shared mods folder holds another " + name +
         ", which the launcher didn't put there. Move it out of the mods folder, then play again.";
}

class ModsFolder : public testing::Test {
 protected:
  void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ModFile mod_of(const std::string& name, const std::string& bytes) {
    return ModFile{name, "https://cdn.modrinth.com/" + name, platform::sha1_hex(bytes), bytes.size(), {}};
  }
  test::TempDir dir;
  fs::path instance = dir / "instance";
};

TEST_F(ModsFolder, SyncKeepsRightFilesCopiesOwnJarsAndPlansTheRest) {
  put(instance / "mods" / "right.jar", "right");
  put(instance / "mods" / "changed.jar", "changeD");
  put(dir / "pack-files" / "own.jar", "own");
  ModFile own = mod_of("own.jar", "own");
  own.local_source = dir / "pack-files" / "own.jar";
  auto plan = sync_mods(instance, {mod_of("right.jar", "right"), mod_of("changed.jar", "changed"), own,
                                   mod_of("new.jar", "new")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->downloads.size(), 2u);
  EXPECT_EQ(plan->downloads[0].path, instance / "mods" / "changed.jar");
  EXPECT_EQ(plan->downloads[1].path, instance / "mods" / "new.jar");
  EXPECT_EQ(plan->downloads[1].sha1, platform::sha1_hex("new"));
  EXPECT_EQ(plan->listed, (std::vector<ListedMod>{{"right.jar", platform::sha1_hex("right"), false},
                                                  {"changed.jar", platform::sha1_hex("changed"), true},
                                                  {"own.jar", platform::sha1_hex("own"), true},
                                                  {"new.jar", platform::sha1_hex("new"), true}}));
  EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "own.jar"), "own");
}

// The download filter judges files by their length; a mod whose digest the
// sync found wrong must not be dropped for having the planned length.
TEST_F(ModsFolder, AModChangedAtTheSameLengthIsStillDownloaded) {
  put(instance / "mods" / "changed.jar", "changeD");
  put(instance / "mods" / "right.jar", "right");
  auto plan = sync_mods(instance, {mod_of("changed.jar", "changed"), mod_of("right.jar", "right")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  runtime::Runtime rt(2);
  auto missing = test::block_on(rt, download::missing_downloads(plan->downloads));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].path, instance / "mods" / "changed.jar");
}

TEST_F(ModsFolder, AMissingOwnJarFailsTheSync) {
  ModFile own = mod_of("own.jar", "own");
  own.local_source = dir / "pack-files" / "gone.jar";
  auto plan = sync_mods(instance, {own});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().rfind("Couldn't copy own.jar: ", 0), 0u) << plan.error();
}

TEST_F(ModsFolder, PruneRemovesOnlyDroppedPlainModFiles) {
  put(instance / "mods" / "kept.jar", "k");
  put(instance / "mods" / "dropped.jar", "d");
  put(instance / "mods" / "by-hand.jar", "h");
  put(instance / "mods" / "folder.jar" / "inside", "f");
  put(instance / "options.txt", "o");
  put(instance / ".launcher" / "mods.json",
      R"([{"fileName":"kept.jar","sha1":")" + platform::sha1_hex("k") + R"("},)"
      R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("d") + R"("},)"
      R"({"fileName":"folder.jar","sha1":"x"},{"fileName":"..\\options.txt","sha1":")" + platform::sha1_hex("o") +
      R"("},{"fileName":"../options.txt","sha1":")" + platform::sha1_hex("o") + R"("},"gone.jar"])");
  ASSERT_TRUE(prune_placed_mods(instance, {{"kept.jar", "k1", true}, {"new.jar", "n1", true}}));
  EXPECT_TRUE(fs::exists(instance / "mods" / "kept.jar"));
  EXPECT_FALSE(fs::exists(instance / "mods" / "dropped.jar"));
  EXPECT_TRUE(fs::exists(instance / "mods" / "by-hand.jar")) << "never named by a launch";
  EXPECT_TRUE(fs::exists(instance / "mods" / "folder.jar" / "inside")) << "not a regular file";
  EXPECT_TRUE(fs::exists(instance / "options.txt"));
  EXPECT_EQ(platform::read_file_bytes(instance / ".launcher" / "mods.json"),
            "[\n  {\n    \"fileName\": \"kept.jar\",\n    \"sha1\": \"k1\"\n  },\n"
            "  {\n    \"fileName\": \"new.jar\",\n    \"sha1\": \"n1\"\n  }\n]");
}

// A dropped mod goes only while its file holds the bytes a launch placed:
// a build of the player's own in its place is left, and so is the target
// of a link. In the instance's own folder a name an older launcher recorded
// without a digest goes, as it did before digests were kept.
TEST_F(ModsFolder, PruneRemovesOnlyTheBytesALaunchPlaced) {
  struct Case {
    const char* shows;
    std::string record_entry;  // the dropped mod in mods.json
    bool removed;
  } cases[] = {
      {"the bytes the launch placed", R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("placed") + R"("})",
       true},
      {"an older record, without a digest: that launcher placed it", R"("dropped.jar")", true},
      {"another digest: the player's own build", R"({"fileName":"dropped.jar","sha1":")" +
                                                      platform::sha1_hex("the player's build") + R"("})",
       false},
      {"recorded twice, the placed bytes first: a newer write that never happened",
       R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("placed") + R"("},)"
       R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("newer") + R"("})",
       true},
      {"recorded twice, the placed bytes last", R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("older") +
                                                    R"("},{"fileName":"dropped.jar","sha1":")" +
                                                    platform::sha1_hex("placed") + R"("})",
       true},
      {"recorded twice, neither the file's bytes", R"({"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("older") +
                                                       R"("},{"fileName":"dropped.jar","sha1":")" +
                                                       platform::sha1_hex("newer") + R"("})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    fs::remove_all(instance);
    put(instance / "mods" / "dropped.jar", "placed");
    put(instance / ".launcher" / "mods.json", "[" + c.record_entry + "]");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(prune_placed_mods(instance, {}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::exists(instance / "mods" / "dropped.jar"), !c.removed);
    // A file removed is never named as kept, whatever else its name was recorded with.
    EXPECT_EQ(log.empty(), c.removed) << log;
  }

  // A link at the dropped name to a file with the placed bytes: neither
  // the link's target nor anything else outside goes.
  fs::remove_all(instance);
  put(dir / "elsewhere.jar", "placed");
  fs::create_directories(instance / "mods");
  fs::create_symlink(dir / "elsewhere.jar", instance / "mods" / "dropped.jar");
  put(instance / ".launcher" / "mods.json",
      R"([{"fileName":"dropped.jar","sha1":")" + platform::sha1_hex("placed") + R"("}])");
  ASSERT_TRUE(prune_placed_mods(instance, {}));
  EXPECT_EQ(platform::read_file_bytes(dir / "elsewhere.jar"), "placed");
}

// The player made mods a link to a folder of theirs, shared with other
// games. The launcher writes its mods into it, but a file there it did not
// place is neither overwritten by a sync nor deleted by a prune.
TEST_F(ModsFolder, ASharedModsFolderKeepsThePlayersOwnFiles) {
  const auto shared = dir / "shared-mods";
  put(shared / "theirs.jar", "the player's build");
  put(shared / "placed.jar", "old placed");
  put(shared / "dropped-theirs.jar", "the player's other build");
  put(shared / "dropped-placed.jar", "dropped placed");
  fs::create_directories(instance);
  fs::create_directory_symlink(shared, instance / "mods");
  put(instance / ".launcher" / "mods.json",
      R"([{"fileName":"placed.jar","sha1":")" + platform::sha1_hex("old placed") + R"("},)"
      R"({"fileName":"theirs.jar","sha1":")" + platform::sha1_hex("old placed") + R"("},)"
      R"({"fileName":"dropped-theirs.jar","sha1":")" + platform::sha1_hex("dropped") + R"("},)"
      R"({"fileName":"dropped-placed.jar","sha1":")" + platform::sha1_hex("dropped placed") + R"("}])");
  put(dir / "pack-files" / "own.jar", "own");
  ModFile own = mod_of("theirs.jar", "own");
  own.local_source = dir / "pack-files" / "own.jar";

  // The player's own build at a listed name stays, and the game doesn't
  // start without the list's bytes.
  auto refused = sync_mods(instance, {own, mod_of("placed.jar", "new placed"), mod_of("new.jar", "new")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kept_sentence("theirs.jar"));
  EXPECT_EQ(platform::read_file_bytes(shared / "theirs.jar"), "the player's build");

  auto plan = sync_mods(instance, {mod_of("placed.jar", "new placed"), mod_of("new.jar", "new")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->downloads.size(), 2u);
  EXPECT_EQ(plan->downloads[0].path, instance / "mods" / "placed.jar") << "an earlier launch placed it";
  EXPECT_EQ(plan->downloads[1].path, instance / "mods" / "new.jar");
  EXPECT_EQ(platform::read_file_bytes(shared / "theirs.jar"), "the player's build");

  put(shared / "placed.jar", "new placed");
  put(shared / "new.jar", "new");
  ASSERT_TRUE(prune_placed_mods(instance, plan->listed));
  EXPECT_EQ(platform::read_file_bytes(shared / "dropped-theirs.jar"), "the player's other build");
  EXPECT_FALSE(fs::exists(shared / "dropped-placed.jar"));
  EXPECT_TRUE(fs::is_symlink(instance / "mods"));
}

// A link planted at a mod's name: a local jar's copy replaces the link
// itself, a download is planned (its rename replaces the link too), and the
// file the link points to is neither read as the mod nor written.
TEST_F(ModsFolder, ALinkAtAModsNameIsReplacedNotWrittenThrough) {
  put(dir / "bashrc", "the player's own");
  put(dir / "same-bytes.jar", "fetched");
  put(dir / "pack-files" / "own.jar", "own");
  fs::create_directories(instance / "mods");
  fs::create_symlink(dir / "bashrc", instance / "mods" / "own.jar");
  fs::create_symlink(dir / "same-bytes.jar", instance / "mods" / "fetched.jar");
  ModFile own = mod_of("own.jar", "own");
  own.local_source = dir / "pack-files" / "own.jar";

  auto plan = sync_mods(instance, {own, mod_of("fetched.jar", "fetched")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(platform::read_file_bytes(dir / "bashrc"), "the player's own");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(instance / "mods" / "own.jar")));
  EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "own.jar"), "own");
  ASSERT_EQ(plan->downloads.size(), 1u) << "a link's target is not the mod, whatever it holds";
  EXPECT_EQ(plan->downloads[0].path, instance / "mods" / "fetched.jar");
  for (const auto& entry : fs::directory_iterator(instance / "mods"))
    EXPECT_FALSE(platform::is_temporary_name(entry.path().filename().string())) << entry.path();
}

// mods.json as launchers write it today reads back whole, and a launch
// that keeps both mods writes it back byte for byte.
TEST_F(ModsFolder, AStoredRecordOfTodaysShapeReadsAndIsWrittenAlike) {
  const auto stored = platform::read_file_bytes(test::tests_folder() / "launch" / "fixtures" / "mods.json");
  ASSERT_TRUE(stored);
  put(instance / "mods" / "a.jar", "a");
  put(instance / "mods" / "b.jar", "b");
  put(instance / ".launcher" / "mods.json", *stored);
  EXPECT_EQ(records::read_record_file<std::vector<PlacedMod>>(instance / ".launcher" / "mods.json"),
            (std::vector<PlacedMod>{{"a.jar", platform::sha1_hex("a")}, {"b.jar", platform::sha1_hex("b")}}));
  ASSERT_TRUE(prune_placed_mods(instance, {{"a.jar", platform::sha1_hex("a"), false},
                                           {"b.jar", platform::sha1_hex("b"), false}}));
  EXPECT_EQ(platform::read_file_bytes(instance / ".launcher" / "mods.json"), stored);
}

TEST_F(ModsFolder, AnUnreadableRecordDeletesNothingAndIsReplaced) {
  put(instance / "mods" / "a.jar", "a");
  put(instance / ".launcher" / "mods.json", R"({"a.jar":1})");
  ASSERT_TRUE(prune_placed_mods(instance, {}));
  EXPECT_TRUE(fs::exists(instance / "mods" / "a.jar"));
  EXPECT_EQ(platform::read_file_bytes(instance / ".launcher" / "mods.json"), "[]");
}

// A jar of the same name in a linked folder stays unless a launch placed
// it; one kept stops the launch, named. An empty file at a name a launch
// recorded is the claim a launch killed between claiming the name and its
// rename left (a folder without rename flags or second names): the
// launcher's own, replaced.
TEST_F(ModsFolder, ALinkedFolderKeepsAJarOfTheSameNameThatNoLaunchPlaced) {
  const auto recording = [](const std::string& bytes) {
    return R"([{"fileName":"x.jar","sha1":")" + platform::sha1_hex(bytes) + R"("}])";
  };
  struct Case {
    const char* name;
    bool linked;
    std::string found;                  // at x.jar
    std::optional<std::string> record;  // .launcher/mods.json
    bool replaced;                      // else x.jar is kept and the sync fails
  };
  const Case cases[] = {
      {"linked, never placed", true, "the player's", std::nullopt, false},
      {"linked, placed by another list", true, "the player's", R"(["other.jar"])", false},
      {"linked, named by an older record without its digest", true, "the player's", R"(["x.jar"])", false},
      {"linked, these very bytes placed by an earlier launch", true, "the player's", recording("the player's"), true},
      {"linked, an empty claim at a name a launch recorded", true, "", recording("the pack's"), true},
      {"linked, an empty file at a name no launch recorded", true, "", R"(["other.jar"])", false},
      {"the instance's own folder", false, "the player's", std::nullopt, true},
  };
  const auto no_flags = platform::refuse_moves_for_tests({.rename_flag = true, .hard_link = true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(instance);
    fs::remove_all(dir / "shared");
    const fs::path mods = c.linked ? dir / "shared" : instance / "mods";
    put(mods / "x.jar", c.found);
    fs::create_directories(instance);
    if (c.linked) fs::create_directory_symlink(mods, instance / "mods");
    if (c.record) put(instance / ".launcher" / "mods.json", *c.record);

    auto plan = sync_mods(instance, {mod_of("x.jar", "the pack's"), mod_of("y.jar", "y")});
    EXPECT_EQ(platform::read_file_bytes(mods / "x.jar"), c.found);
    if (!c.replaced) {
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), kept_sentence("x.jar"));
      continue;
    }
    ASSERT_TRUE(plan.has_value()) << plan.error();
    std::vector<fs::path> planned;
    for (const auto& item : plan->downloads) {
      planned.push_back(item.path);
      // A free name in a linked folder is taken only while it stays free.
      EXPECT_EQ(item.keep_found, c.linked && item.path.filename() == "y.jar") << item.path;
    }
    EXPECT_EQ(planned, (std::vector<fs::path>{instance / "mods" / "x.jar", instance / "mods" / "y.jar"}));
    // Put in place as the engine puts them, on a folder without rename
    // flags, and then the launch goes on.
    for (const auto& item : plan->downloads) {
      download::PartFile part(item, platform::create_temporary_file, std::make_shared<download::RunFolders>());
      const std::string bytes = item.path.filename() == "x.jar" ? "the pack's" : "y";
      ASSERT_TRUE(part.finish(std::span(&bytes, 1), item.sha1));
    }
    EXPECT_EQ(platform::read_file_bytes(mods / "x.jar"), "the pack's");
    EXPECT_TRUE(prune_placed_mods(instance, plan->listed));
  }
  platform::refuse_moves_for_tests(no_flags);
}

// The sync records what it is about to write and the prune what was
// written: both fail at a link in place of .launcher, and the sync before
// it wrote any mod.
TEST_F(ModsFolder, ALinkedRecordFolderIsNeitherReadNorWrittenThrough) {
  put(dir / "pack-files" / "own.jar", "own");
  ModFile own = mod_of("own.jar", "own");
  own.local_source = dir / "pack-files" / "own.jar";
  const std::function<Result<void>()> steps[] = {
      [&] { return prune_placed_mods(instance, std::vector<ListedMod>{{"new.jar", platform::sha1_hex("new"), true}}); },
      [&]() -> Result<void> {
        auto plan = sync_mods(instance, {own, mod_of("new.jar", "new")});
        if (!plan) return fail(std::move(plan).error());
        return {};
      },
  };
  for (const auto& step : steps) {
    fs::remove_all(instance);
    fs::remove_all(dir / "elsewhere");
    put(instance / "mods" / "mine.jar", "the player's");
    put(dir / "elsewhere" / "mods.json", R"(["mine.jar"])");
    fs::create_directory_symlink(dir / "elsewhere", instance / ".launcher");

    auto done = step();
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().find(".launcher"), std::string::npos) << done.error();
    std::vector<std::string> mods;
    for (const auto& entry : fs::directory_iterator(instance / "mods")) mods.push_back(entry.path().filename());
    EXPECT_EQ(mods, std::vector<std::string>{"mine.jar"});
    EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "mine.jar"), "the player's");
    EXPECT_EQ(platform::read_file_bytes(dir / "elsewhere" / "mods.json"), R"(["mine.jar"])");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1);
  }
}

// The sync records every mod it copies or plans before it writes any, so a
// launch that ends before its prune, even killed, leaves none unknown. What
// the record held stays (another instance's entries, a name's older
// digest); a mod found in place is not recorded.
TEST_F(ModsFolder, TheSyncRecordsWhatItWillWriteBeforeWritingIt) {
  const auto digest = [](const std::string& name, const std::string& bytes) {
    return R"({"fileName":")" + name + R"(","sha1":")" + platform::sha1_hex(bytes) + R"("})";
  };
  put(instance / "mods" / "found.jar", "found");
  put(instance / "mods" / "changed.jar", "placed before");
  put(instance / ".launcher" / "mods.json",
      "[" + digest("changed.jar", "placed before") + "," + digest("another-instances.jar", "theirs") + "]");
  put(dir / "pack-files" / "own.jar", "own");
  ModFile own = mod_of("own.jar", "own");
  own.local_source = dir / "pack-files" / "gone.jar";  // the copy fails: only the record shows the plan

  auto plan = sync_mods(instance, {mod_of("found.jar", "found"), mod_of("changed.jar", "changed"),
                                   mod_of("new.jar", "new"), own});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(records::read_record_file<std::vector<PlacedMod>>(instance / ".launcher" / "mods.json"),
            (std::vector<PlacedMod>{{"changed.jar", platform::sha1_hex("placed before")},
                                    {"another-instances.jar", platform::sha1_hex("theirs")},
                                    {"changed.jar", platform::sha1_hex("changed")},
                                    {"new.jar", platform::sha1_hex("new")},
                                    {"own.jar", platform::sha1_hex("own")}}));
  EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "changed.jar"), "placed before");
  EXPECT_FALSE(fs::exists(instance / "mods" / "new.jar"));
  EXPECT_FALSE(fs::exists(instance / "mods" / "own.jar"));

  // The same list again changes nothing in the record.
  own.local_source = dir / "pack-files" / "own.jar";
  const auto before = platform::read_file_bytes(instance / ".launcher" / "mods.json");
  ASSERT_TRUE(sync_mods(instance, {mod_of("changed.jar", "changed"), mod_of("new.jar", "new"), own}));
  EXPECT_EQ(platform::read_file_bytes(instance / ".launcher" / "mods.json"), before);
}

// One launch of a list against the instance: the sync, the downloads it
// planned (written here as the engine would, from the bytes each mod has)
// and the prune.
class ModsLaunches : public ModsFolder {
 protected:
  ModFile listed(const std::string& name, const std::string& bytes) {
    bytes_[name] = bytes;
    return mod_of(name, bytes);
  }
  void launch(const std::vector<ModFile>& mods) {
    auto plan = sync_mods(instance, mods);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    for (const auto& item : plan->downloads) put(item.path, bytes_.at(item.path.filename().string()));
    auto pruned = prune_placed_mods(instance, plan->listed);
    ASSERT_TRUE(pruned.has_value()) << pruned.error();
  }
  // A launch whose sync must fail: its sentence.
  std::string refused_launch(const std::vector<ModFile>& mods) {
    auto plan = sync_mods(instance, mods);
    EXPECT_FALSE(plan.has_value());
    return plan ? std::string() : plan.error();
  }
  void link_mods_to(const fs::path& shared) {
    fs::create_directories(shared);
    fs::create_directories(instance);
    fs::create_directory_symlink(shared, instance / "mods");
  }
  std::map<std::string, std::string> bytes_;
};

// The player keeps a jar in the folder their mods link to; a pack lists the
// same name with the same digest (anyone can know a public jar's). Finding
// it in place makes it no launch's: when the pack drops or changes the mod,
// the player's jar stays as it is.
TEST_F(ModsLaunches, AJarFoundInALinkedFolderNeverBecomesTheLaunchers) {
  const std::string theirs = "the player's fabric-api";
  struct Case {
    const char* shows;
    std::vector<std::string> then_listed;  // fabric-api.jar's bytes in the second list, when listed
  } cases[] = {
      {"the pack drops it", {}},
      {"the pack changes it", {"a newer fabric-api"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    fs::remove_all(dir / "shared");
    fs::remove_all(instance);
    const auto shared = dir / "shared";
    put(shared / "fabric-api.jar", theirs);
    link_mods_to(shared);

    launch({listed("fabric-api.jar", theirs), listed("other.jar", "other")});
    std::vector<ModFile> second{listed("other.jar", "other")};
    for (const auto& bytes : c.then_listed) second.push_back(listed("fabric-api.jar", bytes));
    for (int again = 0; again < 2; ++again) {
      // A changed mod the launcher may not write stops the launch, named.
      if (c.then_listed.empty()) launch(second);
      else EXPECT_EQ(refused_launch(second), kept_sentence("fabric-api.jar"));
    }

    EXPECT_EQ(platform::read_file_bytes(shared / "fabric-api.jar"), theirs);
    EXPECT_EQ(platform::read_file_bytes(shared / "other.jar"), "other");
  }
}

// A name free at the sync but taken while its mod downloads (by the
// player's own file, another tool's download): the download leaves that
// file, and the launch stops before the game could start with it.
TEST_F(ModsLaunches, AModWhoseNameIsTakenWhileItDownloadsStopsTheLaunch) {
  const auto shared = dir / "shared";
  link_mods_to(shared);
  auto plan = sync_mods(instance, {listed("late.jar", "the pack's")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->downloads.size(), 1u);
  put(shared / "late.jar", "the player's");
  download::PartFile part(plan->downloads[0], platform::create_temporary_file, std::make_shared<download::RunFolders>());
  const std::string bytes = "the pack's";
  ASSERT_TRUE(part.finish(std::span(&bytes, 1), plan->downloads[0].sha1));
  EXPECT_EQ(platform::read_file_bytes(shared / "late.jar"), "the player's");
  auto pruned = prune_placed_mods(instance, plan->listed);
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(pruned.error(), kept_sentence("late.jar"));
}

// A link planted at the profile's folder, or at its mods folder once the
// sync has made it, leads no write of the mods elsewhere: not the local
// jar's copy, not a download put in place as the engine puts it, not the
// prune's removals, not the record.
TEST_F(ModsLaunches, ALinkPlantedAtTheProfilesFolderOrItsModsLeadsNoWriteElsewhere) {
  const auto elsewhere = dir / "elsewhere";
  struct Case {
    const char* shows;
    bool at_mods;  // else at the profile's folder, before the sync
  } cases[] = {{"a link at the profile's folder", false}, {"a link at mods after the sync", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    fs::remove_all(instance);
    fs::remove_all(elsewhere);
    put(elsewhere / "mods" / "old.jar", "old");
    put(elsewhere / ".launcher" / "mods.json",
        R"([{"fileName":"old.jar","sha1":")" + platform::sha1_hex("old") + R"("}])");
    put(dir / "pack-files" / "own.jar", "own");
    const auto untouched = test::tree_listing(elsewhere);
    const auto plant = [&](const fs::path& at, const fs::path& target) {
      fs::remove_all(at);
      fs::create_directories(at.parent_path());
      fs::create_directory_symlink(target, at);
    };
    if (!c.at_mods) plant(instance, elsewhere);
    ModFile own = listed("own.jar", "own");
    own.local_source = dir / "pack-files" / "own.jar";
    const std::vector<ModFile> mods{c.at_mods ? listed("new.jar", "new") : own, listed("new.jar", "new")};
    auto plan = sync_mods(instance, mods);
    if (c.at_mods) {
      ASSERT_TRUE(plan.has_value()) << plan.error();
      plant(instance / "mods", elsewhere / "mods");
    }
    if (plan) {
      for (const auto& item : plan->downloads) {
        download::PartFile part(item, platform::create_temporary_file, std::make_shared<download::RunFolders>());
        const std::string bytes = bytes_.at(item.path.filename().string());
        EXPECT_FALSE(part.finish(std::span(&bytes, 1), item.sha1).has_value()) << "written through the link";
      }
    }
    (void)prune_placed_mods(instance, {});
    EXPECT_EQ(test::tree_listing(elsewhere), untouched);
  }
}

// Only the files a launch wrote are recorded; one it found keeps the record
// it had, read when the record is rewritten: another instance that fetched
// the mod meanwhile recorded it, and that record stands.
TEST_F(ModsLaunches, TheRecordNamesWhatALaunchWroteAndKeepsWhatItOnlyFound) {
  put(instance / "mods" / "by-hand.jar", "the player's");
  const std::vector<ModFile> mods{listed("by-hand.jar", "the player's"), listed("a.jar", "a")};
  // One instance fetches a.jar; the other syncs after the fetch and so
  // finds it; the first records it before the second prunes.
  auto fetching = sync_mods(instance, mods);
  ASSERT_TRUE(fetching.has_value()) << fetching.error();
  put(instance / "mods" / "a.jar", "a");
  auto finding = sync_mods(instance, mods);
  ASSERT_TRUE(finding.has_value()) << finding.error();
  EXPECT_TRUE(finding->downloads.empty());
  ASSERT_TRUE(prune_placed_mods(instance, fetching->listed));
  ASSERT_TRUE(prune_placed_mods(instance, finding->listed));
  fetching->hold.reset();  // both launches end
  finding->hold.reset();

  EXPECT_EQ(records::read_record_file<std::vector<PlacedMod>>(instance / ".launcher" / "mods.json"),
            (std::vector<PlacedMod>{{"a.jar", platform::sha1_hex("a")}}));
  launch({});
  EXPECT_FALSE(fs::exists(instance / "mods" / "a.jar")) << "a launch wrote it";
  EXPECT_TRUE(fs::exists(instance / "mods" / "by-hand.jar")) << "no launch wrote it";
}

// Two launches of one profile at once, each with the list it read: the
// second's prune leaves every mod the first holds, whether it found it in
// place, fetched it, or is still fetching it; once the first has ended
// (killed here), what it placed is the launcher's like any other file, so
// the next list without it takes it away.
TEST_F(ModsLaunches, AModARunningLaunchHoldsStaysUntilThatLaunchEnds) {
  struct Case {
    const char* shows;
    bool placed_before;  // an earlier launch left b.jar, which the first finds
    bool landed;         // the first launch's download of b.jar landed before the second's prune
  } cases[] = {
      {"the first found it in place", true, true},
      {"the first fetched it", false, true},
      {"the first was still fetching it", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    fs::remove_all(dir / "marks");
    fs::remove_all(instance);
    fs::create_directories(dir / "marks");
    if (c.placed_before) launch({listed("a.jar", "a"), listed("b.jar", "b")});
    const std::vector<ModFile> first{listed("a.jar", "a"), listed("b.jar", "b")};
    // The first launch runs in a process of its own, which is killed once
    // its download of b.jar has landed, before its prune.
    auto first_launch = std::async(std::launch::async, [&] {
      return test::run_forked_at_once(1, [&](int) {
        auto plan = sync_mods(instance, first);
        if (!plan) return false;
        const auto land = [&] {
          for (const auto& item : plan->downloads) put(item.path, bytes_.at(item.path.filename().string()));
        };
        if (c.landed) land();
        put(dir / "marks" / "synced", "");
        while (!fs::exists(dir / "marks" / "pruned")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        land();
        ::raise(SIGKILL);
        return false;
      });
    });
    ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "marks" / "synced"); }));
    launch({listed("a.jar", "a")});
    if (c.landed)
      EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "b.jar"), "b") << "gone under a launch that needs it";
    put(dir / "marks" / "pruned", "");
    EXPECT_EQ(first_launch.get(), 0);
    ASSERT_EQ(platform::read_file_bytes(instance / "mods" / "b.jar"), "b");

    launch({listed("a.jar", "a")});
    EXPECT_FALSE(fs::exists(instance / "mods" / "b.jar")) << "the killed launch's mod stayed for good";
    EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "a.jar"), "a");
  }
}

// A launch that ends after fetching some of its mods (a failed download, a
// cancel, a kill), so never prunes, still owns them: the next launch finds
// them in place, and a later list without them takes them away. So with a
// local jar copied before a failed copy.
TEST_F(ModsLaunches, ModsWrittenByALaunchThatEndedEarlyAreStillTheLaunchers) {
  auto plan = sync_mods(instance, {listed("a.jar", "a"), listed("b.jar", "b")});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  put(instance / "mods" / "a.jar", "a");  // the launch ends while b.jar downloads
  plan->hold.reset();
  launch({listed("a.jar", "a"), listed("b.jar", "b")});

  put(dir / "pack-files" / "c.jar", "c");
  ModFile copied = listed("c.jar", "c");
  copied.local_source = dir / "pack-files" / "c.jar";
  ModFile gone = listed("d.jar", "d");
  gone.local_source = dir / "pack-files" / "gone.jar";
  ASSERT_FALSE(sync_mods(instance, {copied, gone}));

  launch({listed("b.jar", "b")});
  EXPECT_FALSE(fs::exists(instance / "mods" / "a.jar"));
  EXPECT_FALSE(fs::exists(instance / "mods" / "c.jar"));
  EXPECT_EQ(platform::read_file_bytes(instance / "mods" / "b.jar"), "b");
}

// A launch placed x.jar; the next list changes it, and that launch ends
// before its prune, with the new bytes written or not. Either way x.jar is
// still the launcher's: a list that drops it takes it away, and one that
// still lists it replaces the older bytes, in a linked folder too.
TEST_F(ModsLaunches, AModRecordedWithAnOlderDigestStaysTheLaunchersWhereverItsWriteStopped) {
  struct Case {
    const char* shows;
    bool linked;
    bool written;  // the new bytes were in place when the launch ended
  } cases[] = {
      {"the instance's own folder, ended before the write", false, false},
      {"the instance's own folder, ended after the write", false, true},
      {"a linked folder, ended before the write", true, false},
      {"a linked folder, ended after the write", true, true},
  };
  for (const auto& c : cases) {
    for (const bool dropped : {true, false}) {
      SCOPED_TRACE(std::string(c.shows) + (dropped ? ", then dropped" : ", then listed again"));
      fs::remove_all(dir / "shared");
      fs::remove_all(instance);
      const fs::path mods = c.linked ? dir / "shared" : instance / "mods";
      if (c.linked) link_mods_to(mods);
      launch({listed("x.jar", "v1")});
      ASSERT_EQ(platform::read_file_bytes(mods / "x.jar"), "v1");

      auto plan = sync_mods(instance, {listed("x.jar", "v2")});
      ASSERT_TRUE(plan.has_value()) << plan.error();
      ASSERT_EQ(plan->downloads.size(), 1u);
      if (c.written) put(plan->downloads[0].path, "v2");
      plan->hold.reset();  // the launch ends here

      if (dropped) {
        launch({});
        EXPECT_FALSE(fs::exists(mods / "x.jar"));
      } else {
        launch({listed("x.jar", "v2")});
        EXPECT_EQ(platform::read_file_bytes(mods / "x.jar"), "v2");
        EXPECT_EQ(records::read_record_file<std::vector<PlacedMod>>(instance / ".launcher" / "mods.json"),
                  (std::vector<PlacedMod>{{"x.jar", platform::sha1_hex("v2")}}));
      }
    }
  }
}

// A record from before digests were kept names every mod of its list, found
// or written. In the instance's own folder those launchers placed what they
// named, so a dropped one goes as it did then: the game never gets two
// versions of a mod whose file name changed. In a linked folder it may be
// the player's: it stays, and the log names it.
TEST_F(ModsLaunches, AnOlderRecordsNamesGoFromTheInstancesOwnFolderOnly) {
  struct Case {
    const char* shows;
    bool linked;
    std::vector<std::string> left;
  } cases[] = {
      {"the instance's own folder", false, {"sodium-0.6.jar"}},
      {"a linked folder", true, {"sodium-0.5.jar", "sodium-0.6.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    fs::remove_all(dir / "shared");
    fs::remove_all(instance);
    const fs::path mods = c.linked ? dir / "shared" : instance / "mods";
    if (c.linked) link_mods_to(mods);
    put(mods / "sodium-0.5.jar", "sodium 0.5");
    put(instance / ".launcher" / "mods.json", R"(["sodium-0.5.jar"])");

    ::testing::internal::CaptureStderr();
    launch({listed("sodium-0.6.jar", "sodium 0.6")});
    const std::string log = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(mods)) left.push_back(entry.path().filename());
    std::ranges::sort(left);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(log.find("kept mods/sodium-0.5.jar") != std::string::npos, c.linked) << log;
  }
}

// Two instances of one data profile launch the same pack at once and copy
// its local jar into one mods folder: each copy goes through a temporary
// file of its own, so both succeed and the jar is whole.
TEST_F(ModsFolder, LaunchesCopyingOneLocalJarAtOnceBothSucceed) {
  std::string jar(4 << 20, '\0');
  for (std::size_t i = 0; i < jar.size(); ++i) jar[i] = static_cast<char>(i * 7919 % 251);
  put(dir / "pack-files" / "own.jar", jar);
  ModFile own = mod_of("local-mod.jar", jar);
  own.local_source = dir / "pack-files" / "own.jar";
  constexpr int kLaunches = 4;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(instance);
    fs::create_directories(instance / "mods");
    const int succeeded = test::run_forked_at_once(kLaunches, [&](int) {
      auto plan = sync_mods(instance, {own});
      if (!plan) std::fprintf(stderr, "%s\n", plan.error().c_str());
      return plan.has_value();
    });
    EXPECT_EQ(succeeded, kLaunches);
    EXPECT_EQ(platform::sha1_hex(platform::read_file_bytes(instance / "mods" / "local-mod.jar").value_or("")),
              own.sha1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(instance / "mods")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"local-mod.jar"});
  }
}

// A name kept in a shared folder is named in the log escaped, as every log
// line is: a name that passed the checks may still hold a C1 control.
TEST_F(ModsLaunches, AKeptModIsNamedThroughTheLog) {
  // A terminal's CSI (U+009B) is no part of a mod's name at all.
  ASSERT_FALSE(is_mod_file_name("a\xc2\x9b" "31m.jar"));
  const std::string name = "kept-mod.jar";
  link_mods_to(dir / "shared");
  put(dir / "shared" / name, "the player's");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refused_launch({listed(name, "the pack's")}), kept_sentence(name));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "mods: kept mods/kept-mod.jar: the shared mods folder holds another file of that name, which no "
                 "launch placed\n");
}

}  // namespace
}  // namespace launcher::launch

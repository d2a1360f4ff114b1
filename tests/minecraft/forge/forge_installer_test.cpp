/*
 * Builds Forge and NeoForge installer archives in a temporary folder, reads them with
 * read_forge_installer and checks the returned plan, the files unpacked below libraries and the
 * error texts. The JSON helpers make one complete installer of the current form, and a test swaps
 * or erases a single part of it to reach one outcome. The legacy form, recognised by its
 * versionInfo, is written out where it is needed. Several tests also look at the disk after a
 * failure, because some failures take back what was unpacked and others leave it.
 */
#include "minecraft/forge/forge_installer.h"

#include <zip.h>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::minecraft::forge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ZipEntry;

// Made-up addresses that appear nowhere in the profiles, so a library url equal to one of them
// must have been set by the reader.
const LegacyLibraryHosts kHosts{.forge_maven = "https://forge.maven/", .game_libraries = "https://game.libraries/"};

// One temporary folder per test, holding the archive and the libraries it unpacks into. The dir
// member has to stay first, since the two paths are initialised from it in declaration order.
struct Installer {
  test::TempDir dir;
  fs::path jar = dir / "installer.jar";
  fs::path libraries = dir / "libraries";

  // Writing a second time replaces the archive but leaves libraries as the earlier read left it,
  // which is how a later launch is played through.
  void write(const std::vector<ZipEntry>& entries) { test::write_file(jar, test::build_zip(entries)); }
  // The game version is the same for every test, even where a legacy profile speaks of 1.7.10.
  Result<ForgeInstaller> read(bool neoforge = false) {
    return read_forge_installer(jar, libraries, "1.20.1", neoforge, kHosts);
  }
};

ZipEntry entry(std::string name, const json& value) { return {std::move(name), value.dump()}; }

// A library entry in the form with a downloads block. With the default empty url the file has to
// come out of the archive. The sha1 and size do not match the bytes the tests pack, and the files
// are still expected to be unpacked.
json carried(const std::string& name, const std::string& path, const std::string& url = "") {
  return {{"name", name}, {"downloads", {{"artifact", {{"path", path}, {"url", url}, {"sha1", "00"}, {"size", 1}}}}}};
}

// Holds one example of each choice the reader makes. The two slashes before version.json must be
// dropped to find the entry. Among the libraries, proc has no url and is unpacked, helper has one
// and is not, the entry whose name is a number is skipped, and evil has a path that climbs out of
// the libraries. Of the processors, the one for the server alone and the one with an empty sides
// list are dropped, while a missing sides list or one with client in it keeps the processor.
json modern_profile() {
  return {
      {"json", "//version.json"},
      {"libraries",
       {carried("com.example:proc:1.0", "com/example/proc/1.0/proc-1.0.jar"),
        carried("com.example:helper:1.0", "com/example/helper/1.0/helper-1.0.jar", "https://maven.example/h.jar"),
        {{"name", 5}},
        {{"name", "com.example:plain:2.0"}},
        carried("com.example:evil:1.0", "../../evil.jar")}},
      {"data",
       {{"BINPATCH", {{"client", "/data/client.lzma"}, {"server", "/data/server.lzma"}}},
        {"MAPPINGS", {{"client", "[net.example:maps:1@txt]"}}}}},
      {"processors",
       {{{"jar", "com.example:proc:1.0"}, {"sides", {"server"}}},
        {{"jar", "com.example:none:1.0"}, {"sides", json::array()}},
        {{"jar", "com.example:proc:1.0"}, {"args", {"--a"}}},
        {{"jar", "com.example:both:1.0"}, {"sides", {"client", "server"}}, {"outputs", {{"{ROOT}/x", "'ab'"}}}}}},
  };
}

// The version document lists a carried library of its own, so a test can see that its libraries
// are unpacked as well as those of the profile.
json loader_version() {
  return {{"id", "1.20.1-forge-47.2.0"},
          {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
          {"libraries", {carried("net.minecraftforge:forge:1.20.1-47.2.0:universal",
                                 "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar")}}};
}

// Carried files sit under maven/ followed by their path below libraries. The archive holds bytes
// for helper and evil too, so when they are not unpacked it is by choice and not for want of an
// entry. The defaults let a test replace just one of the two documents.
std::vector<ZipEntry> modern_entries(const json& profile = modern_profile(), const json& version = loader_version()) {
  return {entry("install_profile.json", profile),
          entry("version.json", version),
          {"maven/com/example/proc/1.0/proc-1.0.jar", "proc bytes"},
          {"maven/com/example/helper/1.0/helper-1.0.jar", "helper bytes"},
          {"maven/com/example/plain/2.0/plain-2.0.jar", "plain bytes"},
          {"maven/../../evil.jar", "evil"},
          {"maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar", "universal bytes"}};
}

TEST(ForgeInstaller, TheCurrentFormUnpacksWhatItCarriesAndPlansTheClientSide) {
  Installer installer;
  installer.write(modern_entries());
  // A library already in place is kept, whatever it holds.
  test::write_file(installer.libraries / "com/example/plain/2.0/plain-2.0.jar", "older plain");

  auto read = installer.read(true);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version.id, "1.20.1-forge-47.2.0");
  // The listing is compared whole, so a stray file or an empty folder would fail it as well. There
  // is no helper folder, because that library has a url to be fetched from.
  EXPECT_EQ(test::tree_listing(installer.libraries),
            (std::map<std::string, std::string>{
                {"com", "dir"},
                {"com/example", "dir"},
                {"com/example/plain", "dir"},
                {"com/example/plain/2.0", "dir"},
                {"com/example/plain/2.0/plain-2.0.jar", "file:older plain"},
                {"com/example/proc", "dir"},
                {"com/example/proc/1.0", "dir"},
                {"com/example/proc/1.0/proc-1.0.jar", "file:proc bytes"},
                {"net", "dir"},
                {"net/minecraftforge", "dir"},
                {"net/minecraftforge/forge", "dir"},
                {"net/minecraftforge/forge/1.20.1-47.2.0", "dir"},
                {"net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar", "file:universal bytes"},
            }));
  // From libraries, the path ../../evil.jar leads to the parent of the temporary folder. Both that
  // place and the folder one step short of it are checked.
  EXPECT_FALSE(fs::exists(installer.dir / "evil.jar"));
  EXPECT_FALSE(fs::exists(installer.dir.path().parent_path() / "evil.jar"));

  ASSERT_TRUE(read->install);
  const ForgeInstall& plan = *read->install;
  EXPECT_EQ(plan.installer, installer.jar);
  EXPECT_EQ(plan.game_version, "1.20.1");
  EXPECT_TRUE(plan.neoforge);
  std::vector<std::string> names;
  for (const auto& library : plan.libraries) names.push_back(library.name);
  // Only the entry without a text name is gone. The plan still lists helper, which was not
  // unpacked, and evil, whose path was refused.
  EXPECT_EQ(names, (std::vector<std::string>{"com.example:proc:1.0", "com.example:helper:1.0", "com.example:plain:2.0",
                                             "com.example:evil:1.0"}));
  // Two of the four processors are left, in profile order: the one without sides and the one
  // naming both sides.
  ASSERT_EQ(plan.processors.size(), 2u);
  EXPECT_EQ(plan.processors[0].args, std::vector<std::string>{"--a"});
  EXPECT_EQ(plan.processors[1].jar, "com.example:both:1.0");
  // Each data entry is reduced to its client value, so the server path of BINPATCH does not
  // appear.
  EXPECT_EQ(plan.data, (std::map<std::string, std::string>{{"BINPATCH", "/data/client.lzma"},
                                                           {"MAPPINGS", "[net.example:maps:1@txt]"}}));
  EXPECT_EQ(clone_forge_install(plan), plan);
}

// The installer names the folders below libraries: a link among them is
// not written through.
TEST(ForgeInstaller, ACarriedLibraryIsNeverWrittenThroughALinkedFolder) {
  Installer installer;
  installer.write(modern_entries());
  const fs::path outside = installer.dir / "outside";
  test::write_file(outside / "keep", "the player's");
  fs::create_directories(installer.libraries);
  // With com as a link, unpacking com/example/proc/1.0/proc-1.0.jar by plain path would create
  // folders and a file in outside.
  fs::create_directory_symlink(outside, installer.libraries / "com");

  auto read = installer.read(true);
  ASSERT_FALSE(read);
  // The error has to name the folder that could not be used, not just say that unpacking failed.
  EXPECT_NE(read.error().find("libraries/com/example/proc/1.0"), std::string::npos) << read.error();
  // Not even an empty example folder may have been made behind the link.
  EXPECT_EQ(test::tree_listing(outside), (std::map<std::string, std::string>{{"keep", "file:the player's"}}));
}

TEST(ForgeInstaller, TheLegacyFormUnpacksItsJarOnceAndPointsItsLibrariesAtTheirHosts) {
  Installer installer;
  // The three libraries cover the three ways an address is settled: one with the old Forge
  // address, one with an address of its own, and one with none.
  const json profile = {
      {"json", "version.json"},  // ignored: versionInfo decides the form
      {"install", {{"path", "net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10"}, {"filePath", "universal.jar"}}},
      {"versionInfo",
       {{"id", "1.7.10-Forge10.13.4.1614-1.7.10"},
        {"libraries",
         {{{"name", "net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10"},
           {"url", "http://files.minecraftforge.net/maven/"}},
          {{"name", "org.scala-lang:scala-library:2.11.1"}, {"url", "https://other.example/"}},
          {{"name", "com.google.guava:guava:17.0"}}}}}}};
  installer.write({entry("install_profile.json", profile), {"universal.jar", "universal"}});

  auto read = installer.read();
  ASSERT_TRUE(read) << read.error();
  // A legacy installer has nothing to run afterwards, so there is no install plan.
  EXPECT_FALSE(read->install);
  // The path comes from the coordinates and not from filePath: group net.minecraftforge becomes
  // net/minecraftforge, then follow the artifact forge, the version, and a file named
  // artifact-version.jar.
  const fs::path universal =
      installer.libraries / "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar";
  EXPECT_EQ(test::read_file(universal), "universal");
  ASSERT_EQ(read->version.libraries.size(), 3u);
  // The old Forge address is replaced by the given Forge maven, a foreign address is kept, and a
  // library without one gets the game's library host.
  EXPECT_EQ(read->version.libraries[0].url, "https://forge.maven/");
  EXPECT_EQ(read->version.libraries[1].url, "https://other.example/");
  EXPECT_EQ(read->version.libraries[2].url, "https://game.libraries/");

  // The next launch finds the jar in place and no longer needs the entry.
  installer.write({entry("install_profile.json", profile)});
  EXPECT_TRUE(installer.read());
}

// Each case breaks one thing and gives the message expected for it. The documents prepared first
// are complete ones with a single part taken away or spoiled.
TEST(ForgeInstaller, EveryWayAnInstallerCanBeBrokenHasItsMessage) {
  json no_client = modern_profile();
  // Assigning the whole object removes the client value and leaves only the server one.
  no_client["data"]["BINPATCH"] = {{"server", "/data/server.lzma"}};
  json bad_processor = modern_profile();
  // The braces make an array with the number 5 in it, so the list itself is well formed and only
  // its element is wrong.
  bad_processor["processors"] = {5};
  json no_json = modern_profile();
  no_json.erase("json");
  json bad_version = loader_version();
  bad_version.erase("id");
  const json legacy_version = {{"id", "1.7.10-Forge"}};
  // Wraps an install block into an otherwise complete legacy archive with universal.jar in it, so
  // only the block under test can cause the failure.
  const auto legacy = [&](json install) {
    return std::vector<ZipEntry>{
        entry("install_profile.json", {{"install", std::move(install)}, {"versionInfo", legacy_version}}),
        {"universal.jar", "u"}};
  };
  const json good_install = {{"path", "net.minecraftforge:forge:1"}, {"filePath", "universal.jar"}};

  struct Case {
    const char* name;
    std::optional<std::vector<ZipEntry>> entries;  // none: no file at all; raw bytes in the one entry's content
    std::string message;  // the whole message, or its start when it ends in "…"
    // Changes the loader's name in the message for an unreadable archive. The legacy version
    // message says Forge even when this is set, as the last case shows.
    bool neoforge = false;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "…"},
      {"not an archive", std::vector<ZipEntry>{{"", "plain text"}}, "Bad Forge installer: it isn't a readable ZIP archive"},
      {"not an archive, NeoForge", std::vector<ZipEntry>{{"", "plain text"}},
       "Bad NeoForge installer: it isn't a readable ZIP archive", true},
      {"no install profile", std::vector<ZipEntry>{{"version.json", "{}"}}, "The installer has no install_profile.json"},
      {"install profile not JSON", std::vector<ZipEntry>{{"install_profile.json", "{"}}, "Bad install profile: …"},
      {"no json key", modern_entries(no_json), "Bad install profile: missing field `json`…"},
      {"data value without client", modern_entries(no_client), "Bad install profile: missing field `client`…"},
      {"a processor that is no object", modern_entries(bad_processor), "Bad install profile: invalid type: integer `5`, expected struct Processor…"},
      {"no version entry", std::vector<ZipEntry>{entry("install_profile.json", modern_profile())},
       "The installer has no version.json"},
      {"version entry not JSON", std::vector<ZipEntry>{entry("install_profile.json", modern_profile()), {"version.json", "]"}},
       "Bad version profile: …"},
      {"version entry not a version document", modern_entries(modern_profile(), bad_version),
       "Bad version profile: missing field `id`…"},
      {"legacy without install", std::vector<ZipEntry>{entry("install_profile.json", {{"versionInfo", legacy_version}})},
       "The Forge installer has no jar path"},
      {"legacy without jar name", legacy({{"path", "net.minecraftforge:forge:1"}}), "The Forge installer has no jar name"},
      {"legacy jar name not text", legacy({{"path", "net.minecraftforge:forge:1"}, {"filePath", 3}}),
       "The Forge installer has no jar name"},
      {"legacy bad coordinate", legacy({{"path", "forge"}, {"filePath", "universal.jar"}}), "bad Forge jar coordinates"},
      {"legacy coordinate leaving the folder", legacy({{"path", "..:..:.."}, {"filePath", "universal.jar"}}),
       "bad Forge jar coordinates"},
      {"legacy jar missing", legacy({{"path", "net.minecraftforge:forge:1"}, {"filePath", "other.jar"}}),
       "The Forge installer is missing its jar"},
      {"legacy version not a version document",
       std::vector<ZipEntry>{entry("install_profile.json", {{"install", good_install}, {"versionInfo", {{"id", 1}}}}),
                             {"universal.jar", "u"}},
       "Bad Forge version profile: …", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installer installer;
    // A single entry with an empty name stands for a file that is no archive: its content is
    // written as the whole jar.
    if (c.entries && c.entries->size() == 1 && (*c.entries)[0].name.empty())
      test::write_file(installer.jar, (*c.entries)[0].content);
    else if (c.entries)
      installer.write(*c.entries);
    auto read = installer.read(c.neoforge);
    ASSERT_FALSE(read);
    // The ellipsis is one character but three bytes in UTF-8, hence the 3 taken off before the
    // start is compared.
    if (c.message.ends_with("…"))
      EXPECT_TRUE(read.error().starts_with(c.message.substr(0, c.message.size() - 3))) << read.error();
    else
      EXPECT_EQ(read.error(), c.message);
    // A message of just the ellipsis leaves an empty start, which every text begins with. This
    // line is what still demands some text in that case.
    EXPECT_FALSE(read.error().empty());
  }
}

// A damaged entry is a failed read: the system's text for one.
TEST(ForgeInstaller, ADamagedEntryFailsWithTheSystemsText) {
  Installer installer;
  std::string zip = test::build_zip(modern_entries());
  // Only the checksum of version.json is spoiled, so the archive opens and the install profile
  // reads as usual, and the failure comes when this entry is read.
  test::corrupt_crc(zip, "version.json");
  test::write_file(installer.jar, zip);
  auto read = installer.read();
  ASSERT_FALSE(read);
  // This is the text the Linux C library gives for EIO.
  EXPECT_EQ(read.error(), "Input/output error");
}

// Carried libraries that inflate past the installer's total, each under
// the entry limit: the read stops with a sentence and takes back what it
// had unpacked.
TEST(ForgeInstaller, AnInstallerThatUnpacksPastTheTotalLeavesNothing) {
  Installer installer;
  json profile = modern_profile();
  // Only the three large files are left to unpack from the profile, so they alone decide when the
  // total is passed.
  profile["libraries"] = json::array();
  for (const char* name : {"a", "b", "c"})
    profile["libraries"].push_back(carried(std::string("com.example:") + name + ":1.0",
                                           std::string("com/example/") + name + "/1.0/" + name + "-1.0.jar"));
  // libzip is told not to take over the buffers and reads them only in zip_close. The two texts
  // and the zeros therefore have to be named variables that outlive that call; a temporary passed
  // to add would be gone by then.
  const std::string profile_text = profile.dump(), version_text = loader_version().dump();
  // 180 MiB each: two files come to 360 MiB and fit, and the third brings the sum to 540 MiB, past
  // the limit of 512.
  const std::string zeros(180ull << 20, '\0');
  int error = 0;
  zip_t* zip = zip_open(installer.jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  auto add = [&](const std::string& name, const std::string& bytes) {
    // A failed assertion here leaves only the lambda, not the test.
    ASSERT_GE(zip_file_add(zip, name.c_str(), zip_source_buffer(zip, bytes.data(), bytes.size(), 0), 0), 0);
  };
  add("install_profile.json", profile_text);
  add("version.json", version_text);
  for (const char* name : {"a", "b", "c"})
    add(std::string("maven/com/example/") + name + "/1.0/" + name + "-1.0.jar", zeros);
  // The archive is compressed and written at this point, so the file size below can only be asked
  // afterwards.
  ASSERT_EQ(zip_close(zip), 0);
  // Zeros compress to almost nothing. The small jar shows that the limit counts unpacked bytes and
  // not the size of the archive.
  ASSERT_LT(fs::file_size(installer.jar), 4ull << 20);

  auto read = installer.read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), installer.jar.string() + " unpacks to more than 512 MiB.");
  EXPECT_FALSE(fs::exists(installer.libraries / "com")) << "nothing of the partial unpack stays";
}

// A carried library named deeper than any real maven path is refused like
// a natives jar's entry, before anything of it is written.
TEST(ForgeInstaller, ACarriedLibraryNamedTooDeepIsRefused) {
  Installer installer;
  std::string deep;
  // Makes 70 nested folders, six more than the 64 allowed.
  for (int i = 0; i < 70; ++i) deep += "d/";
  deep += "deep-1.0.jar";
  json profile = modern_profile();
  profile["libraries"] = json::array({carried("com.example:deep:1.0", deep)});
  installer.write({entry("install_profile.json", profile), entry("version.json", loader_version()),
                   {"maven/" + deep, "deep bytes"}});

  auto read = installer.read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), installer.jar.string() + " holds a file more than 64 folders deep.");
  // Not even the outermost folder was made, so the depth is checked before any folder is created.
  EXPECT_FALSE(fs::exists(installer.libraries / "d"));
}

TEST(ForgeInstaller, ABadVersionDocumentFailsAfterTheLibrariesWereUnpacked) {
  Installer installer;
  json bad_version = loader_version();
  // The version document stays valid JSON but lacks a required field, so it fails when it is read
  // as a version and not when it is parsed.
  bad_version.erase("id");
  installer.write(modern_entries(modern_profile(), bad_version));
  ASSERT_FALSE(installer.read());
  // Unlike the failure for passing the total, this one does not take the unpacked files back. They
  // are complete, and a later read can find them in place.
  EXPECT_TRUE(fs::exists(installer.libraries / "com/example/proc/1.0/proc-1.0.jar"));
}

}  // namespace
}  // namespace launcher::minecraft::forge

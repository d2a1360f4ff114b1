/*
 * Pins down how a library's coordinate becomes a path, a key and a download, how a child version
 * profile is laid over its parent, and which relative paths may be joined to a base folder. The
 * merge tests build libraries by hand from names alone, while the download tests read theirs from
 * JSON, so the record parser takes part in them. The path rules meet in the download tests: a
 * coordinate can have a path and still get no download because that path is refused.
 */
#include "minecraft/meta/library.h"

#include <gtest/gtest.h>

#include "core/safe_path.h"
#include "minecraft/meta/version_json.h"

namespace launcher::minecraft::meta {
namespace {

namespace fs = std::filesystem;

// The first "@" ends the coordinate and the rest is the extension, so "g:a:1@x@y" ends in ".x@y".
// Dots become folders in the group only, parts after the fourth are dropped, and an extension does
// not stand in for a missing version. An empty version still gives a path, "g/a//a-.jar", which
// library_download refuses later.
TEST(MavenPath, TurnsCoordinatesIntoPaths) {
  struct Case {
    const char* coordinate;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"g.h:a:1.0", "g/h/a/1.0/a-1.0.jar"},
      {"g.h:a:1.0:c", "g/h/a/1.0/a-1.0-c.jar"},
      {"g.h:a:1.0@zip", "g/h/a/1.0/a-1.0.zip"},
      {"g.h:a:1.0:c:d", "g/h/a/1.0/a-1.0-c.jar"},
      {"g:a:", "g/a//a-.jar"},
      {"g:a:1@x@y", "g/a/1/a-1.x@y"},
      {"g:a", std::nullopt},
      {"g", std::nullopt},
      {"g:a@zip", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(maven_path(c.coordinate), c.path) << c.coordinate;
}

// Only the third part is dropped, together with an extension attached to it: "g:a:1.0@zip" gives
// "g:a", but in "g:a:1.0:c@zip" the extension belongs to the fourth part and stays. A name of
// fewer than three parts is its own key.
TEST(LibraryKey, LeavesTheVersionOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"g:a:1.0", "g:a"},       {"g:a:1.0:natives-linux", "g:a:natives-linux"},
      {"g:a:1.0@zip", "g:a"},   {"g:a:1.0:c@zip", "g:a:c@zip"},
      {"g:a", "g:a"},           {"single", "single"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(library_key(name), key) << name;
}

Library lib(std::string name) { return Library{.name = std::move(name)}; }

// Keeps the order of the libraries, so a merge that holds the right ones in another order fails
// too.
std::vector<std::string> names(const VersionJson& version) {
  std::vector<std::string> out;
  for (const auto& library : version.libraries) out.push_back(library.name);
  return out;
}

// The child's libraries come first, then those of the parent whose key the child lacks. With child
// g:a:2 and parent g:a:1, g:b:1, the key g:a drops g:a:1 and leaves g:a:2, g:b:1. Keys are
// compared between the two lists only, never within one, so duplicates inside either list survive.
TEST(MergeLoaderProfile, ChildLibrariesReplaceTheParentsByKey) {
  struct Case {
    const char* name;
    std::vector<std::string> child, parent, merged;
  };
  const Case cases[] = {
      {"a newer child copy replaces the parent's", {"g:a:2"}, {"g:a:1", "g:b:1"}, {"g:a:2", "g:b:1"}},
      {"a classifier makes another key", {"g:a:2:natives-linux"}, {"g:a:1"}, {"g:a:2:natives-linux", "g:a:1"}},
      {"parent duplicates stay when the child has neither", {"x:y:1"}, {"g:a:1", "g:a:2"}, {"x:y:1", "g:a:1", "g:a:2"}},
      {"child duplicates stay", {"g:a:1", "g:a:2"}, {"g:a:0"}, {"g:a:1", "g:a:2"}},
  };
  for (const auto& c : cases) {
    VersionJson child{.id = "child"}, parent{.id = "parent"};
    for (const auto& n : c.child) child.libraries.push_back(lib(n));
    for (const auto& n : c.parent) parent.libraries.push_back(lib(n));
    EXPECT_EQ(names(merge_loader_profile(child, parent)), c.merged) << c.name;
  }
}

TEST(MergeLoaderProfile, TakesTheChildsFieldsAndTheParentsWhereTheChildHasNone) {
  VersionJson parent{.id = "1.20", .mainClass = "net.minecraft.client.main.Main",
                     .arguments = Arguments{{Arg{"--p"}}, {Arg{"-Dp"}}}, .minecraftArguments = "--old",
                     .assetIndex = AssetIndexRef{"5", "s", "u"}, .downloads = VersionDownloads{Artifact{.url = "c"}},
                     .javaVersion = JavaVersion{"java-runtime-gamma"}, .type = "release"};
  VersionJson child{.id = "fabric-loader-0.15-1.20", .mainClass = "net.fabricmc.loader.Knot",
                    .arguments = Arguments{{Arg{"--c"}}, {}}};
  auto merged = merge_loader_profile(child, parent);
  EXPECT_EQ(merged.id, "fabric-loader-0.15-1.20");
  EXPECT_EQ(merged.mainClass, "net.fabricmc.loader.Knot");
  // Argument lists are joined instead of replaced, the parent's first, so --p stands before --c.
  // The child's empty jvm list adds nothing and does not blank the parent's.
  EXPECT_EQ(merged.arguments->game, (std::vector<Arg>{Arg{"--p"}, Arg{"--c"}}));
  EXPECT_EQ(merged.arguments->jvm, (std::vector<Arg>{Arg{"-Dp"}}));
  EXPECT_EQ(merged.assetIndex, parent.assetIndex);
  EXPECT_EQ(merged.downloads, parent.downloads);
  EXPECT_EQ(merged.javaVersion, parent.javaVersion);
  EXPECT_EQ(merged.minecraftArguments, "--old");
  EXPECT_EQ(merged.type, "release");

  // With arguments on neither side the merged profile still holds an Arguments value with two
  // empty lists. The ASSERT has to come before the lines that dereference it.
  auto bare = merge_loader_profile(VersionJson{.id = "a"}, VersionJson{.id = "b"});
  ASSERT_TRUE(bare.arguments.has_value());
  EXPECT_TRUE(bare.arguments->game.empty() && bare.arguments->jvm.empty());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the caller goes on with an empty Library.
Library library_of(std::string_view json) {
  auto read = records::parse<Library>(json);
  EXPECT_TRUE(read.has_value()) << json << ": " << (read ? "" : read.error());
  return read.value_or(Library{});
}

// An artifact decides the url, even an empty one, and its own path goes before the maven path.
// Without an artifact the maven path is put under the library's url, or under the default
// repository if it has none. A library with natives and no artifact plans nothing here.
TEST(LibraryDownload, PlansTheMainFile) {
  const fs::path libs = "/games/libraries";
  const std::string repo = "https://libs.example";
  struct Case {
    const char* name;
    const char* library;
    std::optional<std::string> url;  // none: no item
    std::string path;
    std::optional<std::string> sha1 = std::nullopt;
    std::optional<std::uint64_t> size = std::nullopt;
  };
  const Case cases[] = {
      {"maven case from the default repository", R"({"name":"g.h:a:1"})", repo + "/g/h/a/1/a-1.jar",
       "g/h/a/1/a-1.jar"},
      {"maven case under the library's url, trailing slashes cut",
       R"({"name":"g:a:1","url":"https://m.example//","sha1":"ab","size":9})", "https://m.example/g/a/1/a-1.jar",
       "g/a/1/a-1.jar", "ab", 9},
      {"an artifact with its own path", R"({"name":"g:a:1","downloads":{"artifact":{"path":"x/y.jar","url":"https://a/y.jar","sha1":"cd","size":3}}})",
       "https://a/y.jar", "x/y.jar", "cd", 3},
      {"an artifact without path uses the maven path", R"({"name":"g:a:1","downloads":{"artifact":{"url":"https://a/z"}}})",
       "https://a/z", "g/a/1/a-1.jar"},
      {"an empty artifact url still plans an item", R"({"name":"g:a:1","downloads":{"artifact":{"url":""}}})", "",
       "g/a/1/a-1.jar"},
      {"natives without an artifact plan nothing here", R"({"name":"g:a:1","natives":{"linux":"natives-linux"}})",
       std::nullopt, ""},
      {"natives with an artifact plan it", R"({"name":"g:a:1","natives":{"linux":"n"},"downloads":{"artifact":{"url":"https://a/n"}}})",
       "https://a/n", "g/a/1/a-1.jar"},
      {"a two-part coordinate has no path", R"({"name":"g:a"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = library_download(library_of(c.library), libs, repo);
    // Both must be present or both absent. When both are absent the case ends at the next line, so
    // the url and the item are dereferenced only where they exist.
    ASSERT_EQ(item.has_value(), c.url.has_value());
    if (!item) continue;
    EXPECT_EQ(item->url, *c.url);
    EXPECT_EQ(item->path, libs / c.path);
    EXPECT_EQ(item->sha1, c.sha1);
    EXPECT_EQ(item->size, c.size);
    EXPECT_FALSE(item->executable);
  }
}

// Names from a downloaded document must not place a file outside the folder
// they are meant for, whatever they hold.
TEST(LibraryDownload, NothingEscapesTheLibrariesFolder) {
  // The first four cases attack through the artifact's path, the others through parts of the
  // coordinate. "g:..:.." would become "g/../../..-...jar", one folder above the libraries. The
  // last case leaves nothing, but its empty version makes an empty path part, which is refused as
  // well.
  const fs::path libs = "/games/libraries";
  const char* cases[] = {
      R"({"name":"g:a:1","downloads":{"artifact":{"path":"../x.jar","url":"u"}}})",
      R"({"name":"g:a:1","downloads":{"artifact":{"path":"/abs/x.jar","url":"u"}}})",
      R"({"name":"g:a:1","downloads":{"artifact":{"path":"a\\..\\..\\x.jar","url":"u"}}})",
      R"({"name":"g:a:1","downloads":{"artifact":{"path":"C:/x.jar","url":"u"}}})",
      R"({"name":"g:..:..","url":"https://m"})",
      R"({"name":"..:a:1"})",
      R"({"name":"g:a:1:../../../x"})",
      R"({"name":"g:a:1@/../../x"})",
      R"({"name":"g:a:"})",
  };
  for (const char* c : cases) EXPECT_FALSE(library_download(library_of(c), libs, "https://r").has_value()) << c;
}

// Both kinds of slash separate parts, on every platform. Empty and dot parts are refused and not
// tidied away, so even "a/./b", which would stay inside the base, gives nothing.
TEST(SafeJoin, RefusesWhatWouldLeaveTheBase) {
  const fs::path base = "/base";
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"a/b.txt", base / "a" / "b.txt"},
      {"a\\b.txt", base / "a" / "b.txt"},
      {"name", base / "name"},
      {"../x", std::nullopt},
      {"/abs", std::nullopt},
      {"\\rooted", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"C:\\x", std::nullopt},
      {"a//b", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [relative, expected] : cases) EXPECT_EQ(safe_join(base, relative), expected) << relative;
  // The length is passed by hand because a plain C string would end at the zero byte and be tested
  // as "a", a valid name.
  EXPECT_FALSE(safe_join(base, std::string_view("a\0b", 3)).has_value());
  EXPECT_TRUE(is_plain_name("1.20.4"));
  EXPECT_FALSE(is_plain_name(".."));
  EXPECT_FALSE(is_plain_name("a/b"));
}

}  // namespace
}  // namespace launcher::minecraft::meta

/*
 * Checks the list of JVM arguments that extra_jvm_args puts together for a launch. The catalog
 * address comes first if there is one, then the agent's arguments, then those that depend on
 * loader and game version. Forge before 1.13 gets two fml switches and before 1.6 a library mirror
 * too, while the applet folder goes to any loader before 1.6.
 */
#include "launch/extra_jvm_args.h"

#include <gtest/gtest.h>

namespace launcher::launch {
namespace {

using minecraft::meta::LoaderKind;

TEST(ExtraJvmArgs, AddsTheRowsThatApplyInTheirOrder) {
  struct Case {
    const char* name;
    LoaderKind loader;
    const char* version;
    bool base;
    std::vector<std::string> expected_tail;  // after base and agent
  };
  const Case cases[] = {
      {"vanilla, current", LoaderKind::vanilla, "1.20.4", true, {}},
      {"forge before 1.13", LoaderKind::forge, "1.12.2", true,
       {"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfml.ignorePatchDiscrepancies=true"}},
      {"neoforge is not forge", LoaderKind::neoforge, "1.12.2", true, {}},
      {"forge before 1.6", LoaderKind::forge, "1.5.2", false,
       {"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfml.ignorePatchDiscrepancies=true",
        "-Dfml.core.libraries.mirror=https://mirror.example/fmllibs/%s",
        "-Dminecraft.applet.TargetDirectory=/games/instances/old one"}},
      {"any loader before 1.6", LoaderKind::vanilla, "1.4.7", true,
       {"-Dminecraft.applet.TargetDirectory=/games/instances/old one"}},
  };
  for (const auto& c : cases) {
    // The instance folder has a space in its name and must still come out as one argument, without
    // quotes.
    ExtraJvmInput in{.catalog_base = c.base ? std::optional<std::string>("https://api.example") : std::nullopt,
                     .agent = {"-javaagent:/a.jar=https://api.example"},
                     .loader = c.loader,
                     .game_version = c.version,
                     .instance_folder = "/games/instances/old one",
                     .forge_libraries_mirror = "https://mirror.example"};
    // Without a catalog address the whole argument is left out, not passed with an empty value.
    std::vector<std::string> expected;
    if (c.base) expected.push_back("-Dhearthlode.api=https://api.example");
    expected.push_back("-javaagent:/a.jar=https://api.example");
    expected.insert(expected.end(), c.expected_tail.begin(), c.expected_tail.end());
    EXPECT_EQ(extra_jvm_args(in), expected) << c.name;
  }
}

}  // namespace
}  // namespace launcher::launch

#include "minecraft/java/java_release.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "support/temp_home.h"

namespace launcher::minecraft::java {
namespace {

namespace fs = std::filesystem;

TEST(FeatureVersionFromRelease, ReadsTheJavaVersionLineOfEitherNumbering) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"JAVA_VERSION=\"1.8.0_412\"\n", 8},
      {"IMPLEMENTOR=\"Debian\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6\"\nJAVA_VERSION=\"17.0.15\"\n", 17},
      {"JAVA_VERSION=\"21\"\r\n", 21},
      {"JAVA_VERSION=\"9\"", 9},
      {"JAVA_VERSION=11.0.2\n", 11},
      {"JAVA_RUNTIME_VERSION=\"17.0.15+6\"\n", std::nullopt},
      {"JAVA_VERSION=\"\"\n", std::nullopt},
      {"JAVA_VERSION=\"1.\"\n", std::nullopt},
      {"JAVA_VERSION=\"-17\"\n", std::nullopt},
      {"JAVA_VERSION=\"99999999999999\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(feature_version_from_release(text), version) << text;
}

// What a JVM lists with -XshowSettings:properties, as Java 8 and 17 print it,
// behind a line of the player's own JAVA_TOOL_OPTIONS.
TEST(FeatureVersionFromSettings, ReadsTheJavaVersionLine) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"Property settings:\n    java.class.path = \n    java.version = 1.8.0_412\n", 8},
      {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nProperty settings:\n    java.runtime.version = 17.0.15+6\r\n"
       "    java.version = 17.0.15\r\n    java.version.date = 2025-04-15\n",
       17},
      {"    java.vendor = Oracle Corporation\n    java.version = 21-ea\n", 21},
      {"    java.vm.version = 17.0.15+6\n    java.version.date = 2025-04-15\n", std::nullopt},
      {"openjdk version \"17.0.15\" 2025-04-15\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(feature_version_from_settings(text), version) << text;
}

// The release file sits at the top of the runtime the program belongs to,
// which a link to the program (/usr/bin/java) does not show by itself.
TEST(JavaReadsArgumentFiles, FromTheReleaseFileOfTheRuntimeTheProgramIsIn) {
  test::TempDir dir;
  const auto make_runtime = [&](const std::string& name, const char* release) {
    fs::create_directories(dir / name / "bin");
    std::ofstream(dir / name / "bin" / "java") << "#!/bin/sh\n";
    if (release) std::ofstream(dir / name / "release") << "JAVA_VERSION=\"" << release << "\"\n";
    return dir / name / "bin" / "java";
  };
  const auto java17 = make_runtime("jdk-17", "17.0.15");
  const auto java8 = make_runtime("jre-8", "1.8.0_412");
  const auto bare = make_runtime("bare", nullptr);
  // A wrapper the player names in the settings: no runtime around it, so it
  // is asked, and what it runs answers.
  fs::create_directories(dir / "wrapper");
  std::ofstream(dir / "wrapper" / "java") << "#!/bin/sh\nexec /usr/bin/java \"$@\"\n";
  fs::permissions(dir / "wrapper" / "java", fs::perms::owner_all);
  fs::create_directories(dir / "usr" / "bin");
  fs::create_symlink(java17, dir / "usr" / "bin" / "java");
  struct Case {
    const char* name;
    fs::path java;
    bool reads;
  };
  const Case cases[] = {
      {"a Java 17", java17, true},
      {"a Java 8", java8, false},
      {"a link to a Java 17 from a folder with no release file", dir / "usr" / "bin" / "java", true},
      {"a runtime without a release file that says nothing when asked", bare, false},
      {"a wrapper of the machine's Java 17, asked", dir / "wrapper" / "java", true},
      {"a program that is not there", dir / "missing" / "bin" / "java", false},
  };
  for (const auto& c : cases) EXPECT_EQ(java_reads_argument_files(c.java), c.reads) << c.name;
}

// A program without a release file is run once for its version, not at
// every launch, and one that hangs costs the limit and no more.
TEST(JavaFeatureVersion, AProgramIsAskedOnceAndWaitedForNoLongerThanTheLimit) {
  test::TempDir dir;
  const auto script = [&](const std::string& name, const std::string& body) {
    fs::create_directories(dir / name);
    std::ofstream(dir / name / "java") << "#!/bin/sh\n" << body;
    fs::permissions(dir / name / "java", fs::perms::owner_all);
    return dir / name / "java";
  };
  const auto counted = script("counted", "echo run >> '" + (dir / "runs").string() + "'\nexec /usr/bin/java \"$@\"\n");
  EXPECT_EQ(java_feature_version(counted), 17);
  EXPECT_EQ(java_feature_version(counted), 17);
  EXPECT_EQ(platform::read_file_bytes(dir / "runs"), "run\n") << "asked once";

  const auto hanging = script("hanging", "exec sleep 30\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(java_feature_version(hanging, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace launcher::minecraft::java

#include "minecraft/java/java_release.h"

#include <fstream>

#include <gtest/gtest.h>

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
      {"a runtime without a release file", bare, false},
      {"a program that is not there", dir / "missing" / "bin" / "java", false},
  };
  for (const auto& c : cases) EXPECT_EQ(java_reads_argument_files(c.java), c.reads) << c.name;
}

}  // namespace
}  // namespace launcher::minecraft::java

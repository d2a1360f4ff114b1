// Semantic versions (major.minor.patch, optional pre-release and build
// metadata): releases are compared in precedence order to decide whether the
// backend offers something newer than the running program.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace launcher::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // ignored by precedence

  // Precedence order; build metadata does not count.
  std::strong_ordering operator<=>(const SemVer& other) const;
  // Same precedence and the same build metadata.
  bool operator==(const SemVer& other) const;
};

// Strict reading of one version text; a leading "v" is not accepted here.
Result<SemVer> parse_semver(std::string_view text);

// Reads a release's version as announced, ignoring one leading "v".
Result<SemVer> parse_release_version(std::string_view text);

}  // namespace launcher::updater

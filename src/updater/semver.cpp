/*
 * Parses version texts strictly and orders them by precedence. Parsing cuts the text from the
 * right, first build metadata, then pre-release, then the three numbers, and the comparison relies
 * on the forms that parsing lets through.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/quoted_text.h"

namespace launcher::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, fitting 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports a value beyond 64 bits through ec, so it is refused and not wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger one, so "9" ranks below "10";
    // parse_semver refuses such zeros. Equal lengths compare digit by digit.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  // A pre-release ranks below the release it precedes.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  // The first differing identifier decides; if all shared ones are equal, the shorter list ranks
  // lower, so 1.0.0-rc comes before 1.0.0-rc.1.
  for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i)
    if (auto c = compare_identifier(pre[i], other.pre[i]); c != 0) return c;
  return pre.size() <=> other.pre.size();
}

bool SemVer::operator==(const SemVer& other) const {
  // Stricter than the ordering: 1.0.0+a and 1.0.0+b are unequal, yet neither is less, and <= holds
  // both ways.
  return (*this <=> other) == 0 && build == other.build;
}

Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid version {}", quoted_text(text))); };
  SemVer v;
  std::string_view rest = text;
  // Build metadata goes first because it may itself hold a dash: in "1.0.0+a-b" the dash starts no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!is_identifier(id)) return invalid();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      std::uint64_t ignored;
      // read_number is called only for its checks: "rc.01" is refused, while "rc.0a" passes as
      // alphanumeric.
      if (!is_identifier(id) || (is_digits(id) && !read_number(id, ignored))) return invalid();
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
      !read_number(core[2], v.patch))
    return invalid();
  return v;
}

Result<SemVer> parse_release_version(std::string_view text) {
  // Only one "v" is dropped, so "vv1.0.0" still fails in parse_semver.
  if (text.starts_with('v')) text.remove_prefix(1);
  return parse_semver(text);
}

}  // namespace launcher::updater

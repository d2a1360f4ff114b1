// Message digests as lower-case hexadecimal text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context, by the name its own headers declare it under.
struct evp_md_ctx_st;

namespace launcher::platform {

std::string sha1_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);

// The SHA-1 of a whole file, read piece by piece so that a large file costs
// no memory; none when it cannot be opened or read.
std::optional<std::string> file_sha1_hex(const std::filesystem::path& path);
// The same for an open file, read from where it stands to its end.
std::optional<std::string> fd_sha1_hex(int fd);

// Lower-case hexadecimal digits of the bytes, two per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// SHA-1 over bytes that arrive piece by piece (a download as it streams),
// given from whichever thread at each step. Its context is taken up from
// the thread's idle ones at the first update and put down again, on
// whichever thread finishes, at the end: making one costs as much as
// hashing a small file, resetting one next to nothing.
class Sha1 {
 public:
  Sha1() = default;
  ~Sha1();
  Sha1(Sha1&& other) noexcept;
  Sha1& operator=(Sha1&& other) noexcept;

  void update(std::string_view bytes);
  // The digest of everything given so far; the object starts afresh after.
  std::string finish_hex();

 private:
  ::evp_md_ctx_st* context_ = nullptr;  // between the first update and the end
};

}  // namespace launcher::platform

// A ZIP archive read from bytes in memory. Only entries stored plainly or
// with deflate, and not encrypted, can be read; every read checks the
// entry's CRC-32 and stops at a size limit, so a small crafted archive
// cannot make the program inflate gigabytes. Failures carry no text: the
// callers turn them into their own messages or fall back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

class ZipArchive {
 public:
  // The bytes must outlive the archive. None when the end-of-central-directory
  // record or the central directory cannot be read.
  static std::optional<ZipArchive> open(std::string_view bytes);
  // The same for a file, of which only the directory and the entries read
  // are ever loaded; the file stays open while the archive lives.
  static std::optional<ZipArchive> open_file(const std::filesystem::path& path);
  // The same for a file already open for reading: the archive takes the
  // descriptor, and closes it at once when it holds no archive.
  static std::optional<ZipArchive> open_descriptor(int fd);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // The uncompressed size the archive declares for the entry of exactly this
  // name (bytes compared as stored, case-sensitive); none when there is none.
  std::optional<std::uint64_t> declared_size(std::string_view name) const;

  // The entries in the archive's order, index 0 to entry_count() - 1.
  struct Entry {
    std::string name;  // in UTF-8, as libzip reads the name's encoding
    std::uint64_t declared_size = 0;
    // False for an entry a Unix system stored as a link, folder or device;
    // true for a regular file and for an entry that names no file type.
    bool regular_file = true;
  };
  std::uint64_t entry_count() const;
  // None when the directory holds no name or size for the entry.
  std::optional<Entry> entry(std::uint64_t index) const;

  // The entry's content; none when it is missing, declares or holds more
  // than max_bytes, holds other than it declares, uses another compression
  // method or encryption, cannot be decompressed or fails its CRC-32. Memory
  // follows the bytes that arrive, never the size an entry declares, so a
  // header that lies costs nothing.
  std::optional<std::string> read(std::string_view name, std::uint64_t max_bytes) const;
  std::optional<std::string> read(std::uint64_t index, std::uint64_t max_bytes) const;
  // The same content handed to take piece by piece as it is inflated, so an
  // entry never has to fit in memory. take never sees more than the entry
  // declares in all: a piece that would pass it ends the read before take
  // sees it. False when read() would answer none (the pieces taken so far
  // were then no whole entry), or when take answered false.
  bool read_in_pieces(std::uint64_t index, std::uint64_t max_bytes,
                      const std::function<bool(std::string_view piece)>& take) const;

 private:
  std::uint64_t declared_size_at(std::uint64_t index) const;  // 0 when unknown

  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::platform

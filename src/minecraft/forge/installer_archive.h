// An installer jar opened as an archive, and the files unpacked from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/unpacked_files.h"
#include "platform/zip_archive.h"

namespace launcher::minecraft::forge {

// Installers are a few MiB; the limits only keep a crafted file from
// filling memory.
inline constexpr std::uint64_t kInstallerLimit = 512ull << 20;
inline constexpr std::uint64_t kInstallerEntryLimit = 256ull << 20;
// What one installer may unpack in all (its carried libraries, the files
// its processors read): a few entries at the entry limit must not add up
// to gigabytes.
inline constexpr std::uint64_t kInstallerUnpackLimit = 512ull << 20;

// The archive reads from the bytes, which therefore live beside it.
struct InstallerArchive {
  std::unique_ptr<const std::string> bytes;
  platform::ZipArchive archive;
};

// What the archive reader says of a file it cannot read.
inline constexpr std::string_view kNotAnArchive = "it isn't a readable ZIP archive";

struct OpenFailure {
  bool unreadable_file = false;  // else: not an archive
  std::string message;           // the system's text, or kNotAnArchive
};

std::expected<InstallerArchive, OpenFailure> open_installer_archive(const std::filesystem::path& path);

// One entry, whole: "The installer has no {name}" when it is absent.
Result<std::string> read_installer_entry(const platform::ZipArchive& archive, std::string_view name);

// One entry, whole, written as the file target beneath root: counted against
// the total of unpacked, which also removes it again should the unpack fail.
Result<void> unpack_installer_entry(const platform::ZipArchive& archive, std::string_view name,
                                    const std::filesystem::path& root, const std::filesystem::path& target,
                                    platform::UnpackedFiles& unpacked);

}  // namespace launcher::minecraft::forge

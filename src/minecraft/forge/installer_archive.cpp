#include "minecraft/forge/installer_archive.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_beneath.h"
#include "platform/whole_file.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;

std::expected<InstallerArchive, OpenFailure> open_installer_archive(const fs::path& path) {
  auto bytes = platform::read_whole_file(path, kInstallerLimit);
  if (!bytes) return std::unexpected(OpenFailure{true, std::move(bytes).error()});
  auto kept = std::make_unique<const std::string>(std::move(*bytes));
  auto archive = platform::ZipArchive::open(*kept);
  if (!archive) return std::unexpected(OpenFailure{false, std::string(kNotAnArchive)});
  return InstallerArchive{std::move(kept), std::move(*archive)};
}

Result<std::string> read_installer_entry(const platform::ZipArchive& archive, std::string_view name) {
  const auto declared = archive.declared_size(name);
  if (!declared) return fail(fmt::format("The installer has no {}", name));
  auto bytes = archive.read(name, kInstallerEntryLimit);
  // The archive reader gives no reason of its own: an entry past the limit
  // is a file too large, anything else a failed read of damaged data.
  if (!bytes) return fail(std::generic_category().message(*declared > kInstallerEntryLimit ? EFBIG : EIO));
  return std::move(*bytes);
}

Result<void> unpack_installer_entry(const platform::ZipArchive& archive, std::string_view name,
                                    const fs::path& root, const fs::path& target, platform::UnpackedFiles& unpacked) {
  const auto declared = archive.declared_size(name);
  if (!declared) return fail(fmt::format("The installer has no {}", name));
  // Counted before the read: the reader refuses an entry that holds more
  // than it declares, so the declared sizes bound what is written.
  TRY(unpacked.count(root, target, *declared));
  auto bytes = TRY(read_installer_entry(archive, name));
  return unpacked.write(root, target, bytes);
}

}  // namespace launcher::minecraft::forge

#include "launch/natives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/safe_path.h"
#include "platform/open_folder.h"
#include "platform/unpacked_files.h"
#include "platform/whole_file.h"

namespace launcher::launch {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An entry made on a Unix system carries its file type; only regular files
// (or entries that name no type) are unpacked, never links or devices.
bool is_regular_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
  if (system != ZIP_OPSYS_UNIX) return true;
  const mode_t type = (attributes >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG;
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return fail(zip_strerror(archive));
  std::string bytes(size, '\0');
  zip_uint64_t done = 0;
  while (done < size) {
    zip_int64_t n = zip_fread(file.get(), bytes.data() + done, size - done);
    if (n < 0) return fail(zip_file_strerror(file.get()));
    if (n == 0) break;
    done += static_cast<zip_uint64_t>(n);
  }
  // Reading past the declared size also runs the CRC check at the end.
  char extra;
  // Data that ends early or runs on is a failed read: the system's text for one.
  if (done != size || zip_fread(file.get(), &extra, 1) != 0) return fail(std::generic_category().message(EIO));
  return bytes;
}

Result<void> extract_jar(const fs::path& folder, const NativeJar& jar) {
  const int fd = ::open(jar.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", jar.path.string(), std::strerror(errno)));
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(fd, 0, &code));
  if (!archive) {
    ::close(fd);
    return fail(fmt::format("{}: {}", jar.path.string(), zip_error_text(code)));
  }
  // The whole archive is measured before anything is written: a jar whose
  // entries add up past the limit unpacks nothing at all.
  struct Planned {
    zip_uint64_t index;
    fs::path target;
    zip_uint64_t size;
  };
  std::vector<Planned> planned;
  platform::UnpackedFiles unpacked(jar.path.string(), kNativesTotalLimit);
  // Unpacked beneath natives/ so that the version's own folder, too, is
  // reached without following a link whenever a file is written.
  const fs::path root = folder.parent_path();
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_GUESS, &st) != 0) return fail(zip_strerror(archive.get()));
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) continue;
    const std::string_view name = st.name;
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    bool excluded = false;
    for (const auto& prefix : jar.exclude) excluded |= name.starts_with(prefix);
    if (excluded) continue;
    auto target = safe_join(folder, name);
    if (!target || !is_regular_entry(archive.get(), index)) continue;
    if (st.size > kNativeEntryLimit)
      return fail(fmt::format("{}: {} is larger than {} MiB", jar.path.string(), name, kNativeEntryLimit >> 20));
    TRY(unpacked.count(root, *target, st.size));
    planned.push_back({index, std::move(*target), st.size});
  }
  for (const auto& entry : planned) {
    auto bytes = TRY(read_entry(archive.get(), entry.index, entry.size));
    if (auto existing = platform::read_file_bytes(entry.target); existing && *existing == bytes) continue;
    if (auto written = unpacked.write(root, entry.target, bytes); !written)
      return fail(fmt::format("{}: {}", entry.target.string(), written.error()));
  }
  unpacked.keep();
  return {};
}

// natives/ is followed like any folder of the game folder (the player may
// have moved it behind a link); the version's folder below it, named by a
// version document, is made and reached without following one.
Result<platform::OpenFolder> open_natives_folder(const fs::path& natives_folder) {
  return platform::OpenFolder::open_beneath(natives_folder.parent_path(), natives_folder, true);
}

}  // namespace

fs::path natives_dir(const fs::path& game_folder, const std::string& version_id) {
  return game_folder / "natives" / version_id;
}

Result<void> prepare_game_folders(const fs::path& instance_folder, const fs::path& natives_folder) {
  std::error_code ec;
  fs::create_directories(instance_folder, ec);
  if (ec) return fail(ec.message());
  auto natives = TRY(open_natives_folder(natives_folder));
  for (const char* name : {"java", "jna", "lwjgl", "netty"}) TRY(natives.child_folder(name, true));
  return {};
}

Result<void> extract_natives(const fs::path& natives_folder, const std::vector<NativeJar>& jars) {
  TRY(open_natives_folder(natives_folder));
  for (const auto& jar : jars) TRY(extract_jar(natives_folder, jar));
  return {};
}

}  // namespace launcher::launch

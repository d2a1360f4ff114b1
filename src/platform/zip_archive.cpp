#include "platform/zip_archive.h"

#include <zip.h>

namespace launcher::platform {

struct ZipArchive::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    if (archive) zip_discard(archive);
  }

  std::optional<zip_uint64_t> index_of(std::string_view name) const {
    const std::string key(name);
    if (key.size() != name.size()) return std::nullopt;  // a NUL inside cannot name an entry
    zip_int64_t index = zip_name_locate(archive, key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

namespace {

// Every archive ends with its end-of-central-directory record, 22 bytes at
// least. libzip takes less, even nothing at all, for an empty archive.
constexpr std::uint64_t kEndRecordSize = 22;

}  // namespace

std::optional<ZipArchive> ZipArchive::open(std::string_view bytes) {
  if (bytes.size() < kEndRecordSize) return std::nullopt;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return ZipArchive(std::move(impl));
}

std::optional<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < kEndRecordSize) return std::nullopt;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return ZipArchive(std::move(impl));
}

std::optional<std::uint64_t> ZipArchive::declared_size(std::string_view name) const {
  auto index = impl_->index_of(name);
  if (!index) return std::nullopt;
  zip_stat_t stat;
  if (zip_stat_index(impl_->archive, *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return stat.size;
}

std::optional<std::string> ZipArchive::read(std::string_view name, std::uint64_t max_bytes) const {
  auto index = impl_->index_of(name);
  if (!index) return std::nullopt;
  zip_stat_t stat;
  if (zip_stat_index(impl_->archive, *index, 0, &stat) != 0) return std::nullopt;
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((stat.valid & needed) != needed) return std::nullopt;
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
  if (stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
  if (stat.size > max_bytes) return std::nullopt;

  zip_file_t* file = zip_fopen_index(impl_->archive, *index, 0);
  if (!file) return std::nullopt;
  std::string content(static_cast<std::size_t>(stat.size), '\0');
  std::size_t got = 0;
  bool ok = true;
  // Reads one byte past the declared size: an entry holding more than it
  // declares is refused rather than trusted.
  char probe = 0;
  for (;;) {
    char* into = got < content.size() ? content.data() + got : &probe;
    zip_uint64_t room = got < content.size() ? content.size() - got : 1;
    zip_int64_t n = zip_fread(file, into, room);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (got >= content.size()) {
      ok = false;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Closing reports a CRC mismatch that the last read did not.
  if (zip_fclose(file) != 0) ok = false;
  if (!ok || got != content.size()) return std::nullopt;
  return content;
}

}  // namespace launcher::platform

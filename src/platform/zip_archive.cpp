/*
 * Opens ZIP data through libzip, from bytes in memory or from a descriptor, and reads entries by
 * index or by name. Both ways of opening end in an Impl that owns the libzip handle until the
 * archive is destroyed. Lookups by name first turn the name into an index, and both read()
 * overloads end in read_in_pieces(), which checks the entry's metadata, its length and its CRC.
 */
#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

namespace launcher::platform {

struct ZipArchive::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    // Discarding closes the handle without writing anything back to the source.
    if (archive) zip_discard(archive);
  }

  std::optional<zip_uint64_t> index_of(std::string_view name) const {
    const std::string key(name);
    if (key.size() != name.size()) return std::nullopt;  // a NUL inside cannot name an entry
    // A raw lookup compares the name with the stored bytes, without converting encodings. entry()
    // gives names converted to UTF-8, so a name from there may not be found here; its index still
    // works.
    zip_int64_t index = zip_name_locate(archive, key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs it to be for deletion. A moved-from
// archive has a null impl_, which the other methods dereference, so it may only be assigned to or
// destroyed.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

namespace {

// Every archive ends with its end-of-central-directory record, 22 bytes at
// least. libzip takes less, even nothing at all, for an empty archive.
constexpr std::uint64_t kEndRecordSize = 22;
// What one read asks of an entry: the most held beyond its bytes so far.
constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace

std::optional<ZipArchive> ZipArchive::open(std::string_view bytes) {
  if (bytes.size() < kEndRecordSize) return std::nullopt;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip neither copies nor frees it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // A successful open takes over the source; after a failed one it still belongs to this
    // function.
    zip_source_free(source);
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return ZipArchive(std::move(impl));
}

std::optional<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return open_descriptor(fd);
}

std::optional<ZipArchive> ZipArchive::open_descriptor(int fd) {
  struct stat info {};
  zip_t* archive = nullptr;
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= kEndRecordSize) {
    int error = 0;
    // On success libzip owns the descriptor; on failure it leaves it open, hence the close below.
    archive = zip_fdopen(fd, 0, &error);
  }
  if (!archive) {
    ::close(fd);
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return ZipArchive(std::move(impl));
}

std::uint64_t ZipArchive::declared_size_at(std::uint64_t index) const {
  zip_stat_t stat;
  if (zip_stat_index(impl_->archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
  return stat.size;
}

std::optional<std::uint64_t> ZipArchive::declared_size(std::string_view name) const {
  auto index = impl_->index_of(name);
  if (!index) return std::nullopt;
  zip_stat_t stat;
  // An entry without a recorded size answers none, so a result of 0 is a declared size, unlike in
  // declared_size_at().
  if (zip_stat_index(impl_->archive, *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return stat.size;
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<ZipArchive::Entry> ZipArchive::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, index, ZIP_FL_ENC_GUESS, &stat) != 0) return std::nullopt;
  if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
  Entry entry{stat.name, stat.size};
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(impl_->archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // Unix archivers keep the file mode in the upper 16 bits. Attributes 0xA1FF0000 give mode
    // 0120777, whose type is S_IFLNK, so regular_file becomes false.
    const mode_t type = (attributes >> 16) & S_IFMT;
    entry.regular_file = type == 0 || type == S_IFREG;
  }
  return entry;
}

std::optional<std::string> ZipArchive::read(std::string_view name, std::uint64_t max_bytes) const {
  auto index = impl_->index_of(name);
  if (!index) return std::nullopt;
  return read(*index, max_bytes);
}

bool ZipArchive::read_in_pieces(std::uint64_t index, std::uint64_t max_bytes,
                                const std::function<bool(std::string_view piece)>& take) const {
  zip_stat_t stat;
  if (zip_stat_index(impl_->archive, index, 0, &stat) != 0) return false;
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((stat.valid & needed) != needed) return false;
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return false;
  if (stat.encryption_method != ZIP_EM_NONE) return false;
  // Refused on the claim alone, before anything is inflated.
  if (stat.size > max_bytes) return false;

  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (!file) return false;
  // The declared size is only a claim: each read asks for at most one byte
  // past it, so an entry holding more than it declares is refused before
  // take sees a byte beyond the claim.
  std::string piece(kReadPiece, '\0');
  zip_uint64_t taken = 0;
  bool ok = true;
  for (;;) {
    // For a declared size of 70000 the reads ask for 65536, then 4465 (one more than the 4464
    // left), then 1, which must return 0 to end the loop.
    const zip_uint64_t room = std::min<zip_uint64_t>(piece.size(), stat.size - taken + 1);
    const zip_int64_t n = zip_fread(file, piece.data(), room);
    if (n < 0 || static_cast<zip_uint64_t>(n) > stat.size - taken) {
      ok = false;
      break;
    }
    if (n == 0) break;
    taken += static_cast<zip_uint64_t>(n);
    // The view points into a buffer the next read overwrites, so take must copy what it keeps.
    if (!take(std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // Closing reports a CRC mismatch that the last read did not.
  if (zip_fclose(file) != 0) ok = false;
  // An entry that ends before its declared size is refused too.
  return ok && taken == stat.size;
}

std::optional<std::string> ZipArchive::read(std::uint64_t index, std::uint64_t max_bytes) const {
  std::string content;
  const auto declared = declared_size_at(index);
  const bool read = read_in_pieces(index, max_bytes, [&](std::string_view piece) {
    // Doubling, but never past the declared size, so an honest entry ends
    // in one buffer of its own size.
    const std::uint64_t wanted = content.size() + piece.size();
    // With 200000 declared and full pieces, the capacity grows to 65536, 131072 and then 200000
    // instead of 262144. read_in_pieces() never hands over more than the declared size, so the cap
    // cannot fall below wanted.
    if (wanted > content.capacity())
      content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, std::max(wanted, 2 * content.capacity()))));
    content.append(piece);
    return true;
  });
  if (!read) return std::nullopt;
  return content;
}

}  // namespace launcher::platform

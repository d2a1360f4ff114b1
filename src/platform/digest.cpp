#include "platform/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

#include "core/result.h"

namespace launcher::platform {
namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context new_context(const EVP_MD* md) {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) die("OpenSSL could not start a digest");
  return context;
}

void update(EVP_MD_CTX* context, std::string_view bytes) {
  if (EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1) die("OpenSSL could not update a digest");
}

std::string finish(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, digest, &size) != 1) die("OpenSSL could not finish a digest");
  return hex_lower({digest, size});
}

std::string digest_hex(const EVP_MD* md, std::string_view bytes) {
  Context context = new_context(md);
  update(context.get(), bytes);
  return finish(context.get());
}

}  // namespace

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

std::string sha1_hex(std::string_view bytes) { return digest_hex(EVP_sha1(), bytes); }

std::optional<std::string> file_sha1_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return fd_sha1_hex(fd.get());
}

std::optional<std::string> fd_sha1_hex(int fd) {
  Context context = new_context(EVP_sha1());
  static constexpr std::size_t kPiece = 1 << 16;
  auto buffer = std::make_unique<char[]>(kPiece);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // also a folder, which opens but cannot be read
    if (n == 0) break;
    update(context.get(), {buffer.get(), static_cast<std::size_t>(n)});
  }
  return finish(context.get());
}
std::string md5_hex(std::string_view bytes) { return digest_hex(EVP_md5(), bytes); }

struct Sha1::Impl {
  Context context = new_context(EVP_sha1());
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {}
Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::update(std::string_view bytes) { platform::update(impl_->context.get(), bytes); }

std::string Sha1::finish_hex() {
  std::string hex = finish(impl_->context.get());
  if (EVP_DigestInit_ex(impl_->context.get(), EVP_sha1(), nullptr) != 1) die("OpenSSL could not start a digest");
  return hex;
}

}  // namespace launcher::platform

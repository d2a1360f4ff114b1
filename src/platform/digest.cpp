#include "platform/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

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

// Fetched once: a context started with EVP_sha1() looks the algorithm up
// again at every start, and a context started with the one fetched here
// and started again with it only resets its state.
const EVP_MD* sha1_algorithm() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (!fetched) die("OpenSSL has no SHA-1");
    return fetched;
  }();
  return md;
}

// The SHA-1 contexts the hashes ended on this thread put down, for the next
// to take up. Plain values, so that a hash ended while the thread itself
// ends (after IdleSweeper has gone) still finds them, closed.
constexpr std::size_t kIdleContexts = 4;
struct IdleContexts {
  std::array<EVP_MD_CTX*, kIdleContexts> contexts;
  std::size_t count;
  bool closed;
};
thread_local IdleContexts idle{};

// Frees the thread's idle contexts when it ends.
struct IdleSweeper {
  ~IdleSweeper() {
    while (idle.count > 0) EVP_MD_CTX_free(idle.contexts[--idle.count]);
    idle.closed = true;
  }
};
thread_local IdleSweeper idle_sweeper;

// A context started afresh on SHA-1: an idle one of this thread's, or a
// new one.
EVP_MD_CTX* take_sha1_context() {
  EVP_MD_CTX* context = idle.count > 0 ? idle.contexts[--idle.count] : EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex2(context, sha1_algorithm(), nullptr) != 1) die("OpenSSL could not start a digest");
  return context;
}

void put_down(EVP_MD_CTX* context) {
  if (!context) return;
  if (idle.closed || idle.count == kIdleContexts) {
    EVP_MD_CTX_free(context);
    return;
  }
  (void)&idle_sweeper;  // made on the thread's first put down, to free them at its end
  idle.contexts[idle.count++] = context;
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

std::string sha1_hex(std::string_view bytes) {
  Sha1 sha;
  sha.update(bytes);
  return sha.finish_hex();
}

std::optional<std::string> file_sha1_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return fd_sha1_hex(fd.get());
}

std::optional<std::string> fd_sha1_hex(int fd) {
  Sha1 sha;
  static constexpr std::size_t kPiece = 1 << 16;
  auto buffer = std::make_unique<char[]>(kPiece);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // also a folder, which opens but cannot be read
    if (n == 0) break;
    sha.update({buffer.get(), static_cast<std::size_t>(n)});
  }
  return sha.finish_hex();
}
std::string md5_hex(std::string_view bytes) { return digest_hex(EVP_md5(), bytes); }

Sha1::~Sha1() { put_down(context_); }

Sha1::Sha1(Sha1&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha1& Sha1::operator=(Sha1&& other) noexcept {
  if (this != &other) {
    put_down(context_);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

void Sha1::update(std::string_view bytes) {
  if (!context_) context_ = take_sha1_context();
  platform::update(context_, bytes);
}

std::string Sha1::finish_hex() {
  if (!context_) context_ = take_sha1_context();
  std::string hex = finish(context_);
  put_down(std::exchange(context_, nullptr));
  return hex;
}

}  // namespace launcher::platform

/*
 * Makes keys and X.509 certificates with OpenSSL and hands them out as PEM text. The authority
 * signs itself once in its constructor; issue and self_signed then share server_identity, which
 * differs only in whose name and key it signs with. Each certificate goes through the same order:
 * new_certificate fills in the basics, the extensions follow, and the signature comes last because
 * it covers everything before it. A failing OpenSSL call ends the process through broken.
 */
#include "support/test_authority.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace launcher::test {

namespace {

constexpr long kDay = 24 * 60 * 60;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "test authority: %s failed\n", what);
  std::abort();
}

// Sole owner of an OpenSSL object: frees it once with the function given as template argument, and
// aborts on null, so get always returns a real object. Copying is barred because two owners would
// free it twice.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  explicit Owned(T* raw) : p(raw) {
    if (!p) broken("allocation");
  }
  ~Owned() { Free(p); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return p; }
};
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Cert = Owned<X509, X509_free>;

// For OpenSSL calls that report success as exactly 1.
void check(int ok, const char* what) {
  if (ok != 1) broken(what);
}

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

// The value uses the syntax of OpenSSL's configuration files. The context supplies the two
// certificates that values such as "hash" and "keyid:always" are worked out from, so the subject's
// public key must already be set.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) broken("certificate extension");
  check(X509_add_ext(cert, ext, -1), "adding an extension");
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

std::string alt_names(const std::vector<std::string>& names) {
  std::string out;
  for (auto& name : names) {
    unsigned char ip[16];
    bool is_ip = inet_pton(AF_INET, name.c_str(), ip) == 1 || inet_pton(AF_INET6, name.c_str(), ip) == 1;
    if (!out.empty()) out += ",";
    out += (is_ip ? "IP:" : "DNS:") + name;
  }
  return out;
}

// Unsigned: the caller adds its extensions, then signs.
X509* new_certificate(EVP_PKEY* key, const std::string& common_name, bool expired) {
  // Shared by all authorities in the process and atomic, so certificates made on several threads
  // still get different serials.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  if (!cert) broken("X509_new");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  check(X509_set_version(cert, 2), "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++), "serial");
  // Starting a day back keeps a fresh certificate valid at once. An expired one runs from ten days
  // ago to one day ago, so its dates are still in proper order.
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -10 * kDay : -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -kDay : 30 * kDay);
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0),
        "subject");
  check(X509_set_pubkey(cert, key), "public key");
  return cert;
}

std::string pem_of(X509* cert) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert), "writing a certificate");
  char* data = nullptr;
  // The bytes belong to the BIO, so they are copied into the string before it is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and needs no passphrase to load.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "writing a key");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A server certificate for the order, signed by issuer_key (its own key when
// issuer is null).
TlsIdentity server_identity(const CertificateOrder& order, X509* issuer, EVP_PKEY* issuer_key) {
  Key key(new_key());
  Cert cert(new_certificate(key.get(), order.names.empty() ? "server" : order.names.front(), order.expired));
  X509* signer = issuer ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
  add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, which the authority was given in its constructor;
  // "always" makes a missing one an error.
  if (issuer) add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!order.names.empty()) add_extension(cert.get(), signer, NID_subject_alt_name, alt_names(order.names));
  // X509_sign returns the signature's size, not 1, so check would not fit here.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key.get(), EVP_sha256()) <= 0) broken("signing");
  return {pem_of(cert.get()), pem_of(key.get())};
}

}  // namespace

struct TestAuthority::Impl {
  // The key must stay declared before the certificate, whose initializer uses it.
  Key key{new_key()};
  Cert cert{new_certificate(key.get(), "Hearthlode Test Authority", false)};
  std::string pem;
};

TestAuthority::TestAuthority() : impl_(std::make_unique<Impl>()) {
  X509* cert = impl_->cert.get();
  // Subject and issuer are the same name, which makes this a root certificate.
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "issuer");
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  if (X509_sign(cert, impl_->key.get(), EVP_sha256()) <= 0) broken("signing the authority");
  impl_->pem = pem_of(cert);
}

TestAuthority::~TestAuthority() = default;

const std::string& TestAuthority::certificate_pem() const { return impl_->pem; }

TlsIdentity TestAuthority::issue(const CertificateOrder& order) const {
  return server_identity(order, impl_->cert.get(), impl_->key.get());
}

TlsIdentity TestAuthority::self_signed(const CertificateOrder& order) {
  return server_identity(order, nullptr, nullptr);
}

}  // namespace launcher::test

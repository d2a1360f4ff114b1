// A certificate authority made afresh for each test run, and server
// certificates it (or nobody) signs, so that TLS is tried for real without a
// key ever being committed. Keys are P-256, quick to make.
//
//   TestAuthority authority;
//   FakeHttpServer server(authority.issue());            // https://127.0.0.1:PORT
//   ClientOptions options{.extra_authority_pem = authority.certificate_pem()};
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace launcher::test {

// A server's certificate and its private key, both PEM.
struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

struct CertificateOrder {
  // IP addresses become IP names, anything else a DNS name.
  std::vector<std::string> names{"127.0.0.1", "localhost"};
  bool expired = false;  // valid until yesterday
};

class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certificate_pem() const;
  TlsIdentity issue(const CertificateOrder& order = {}) const;

  // Signed by its own key: no authority vouches for it.
  static TlsIdentity self_signed(const CertificateOrder& order = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test

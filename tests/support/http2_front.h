// nginx in front of a FakeHttpServer: it speaks HTTP/2 (offered through
// ALPN) and HTTP/1.1 over TLS to clients and plain HTTP/1.1 to the fake, and
// tells the fake how each request reached it, in two request headers:
//   "X-Front-Protocol"   "HTTP/2.0" or "HTTP/1.1", as the client spoke
//   "X-Front-Connection" the client's port, which names its connection
// Needs the nginx that scripts/setup installs; fails the test without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "support/test_authority.h"

namespace launcher::test {

class Http2Front {
 public:
  Http2Front(const FakeHttpServer& backend, const TlsIdentity& identity);
  ~Http2Front();  // stops nginx
  Http2Front(const Http2Front&) = delete;
  Http2Front& operator=(const Http2Front&) = delete;

  bool running() const { return ready_; }
  std::string url(std::string_view target = "") const;  // "https://127.0.0.1:PORT" + target

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::optional<platform::ChildProcess> nginx_;
  bool ready_ = false;
};

}  // namespace launcher::test

// The HTTP client over real TLS: certificates from an authority made for the
// test run, servers on 127.0.0.1, and HTTP/2 through nginx.
#include <gtest/gtest.h>

#include <set>

#include "http/client.h"
#include "http/failure_text.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/http2_front.h"
#include "support/test_authority.h"

namespace launcher::http {
namespace {

using namespace std::chrono_literals;
using test::block_on;
using test::CertificateOrder;
using test::FakeHttpServer;
using test::Reply;
using test::TestAuthority;
using test::TlsIdentity;

// curl words every refused certificate alike; the fake's side tells why.
constexpr std::string_view kRefused = "SSL peer certificate or SSH remote key was not OK";

// Each test gets its own fixture object, so the runtime and the authority are new every time and
// no trust carries over between tests.
class HttpsClient : public ::testing::Test {
 protected:
  // With authority false, the options carry no certificate of the test authority, so nothing that
  // authority issued can be verified.
  ClientOptions trusting(bool authority = true) const {
    return {.connect_timeout = 5s, .test_authority_pem = authority ? authority_.certificate_pem() : ""};
  }
  // A new Client is built for each call, so no open connection or per-request setting survives
  // from an earlier one. The lambda moves url out, so it can run only once.
  Result<Response> get(const ClientOptions& options, std::string url) {
    Client client(rt_, options);
    return block_on(rt_, [&]() { return client.send({.url = std::move(url)}); });
  }

  runtime::Runtime rt_{2};
  TestAuthority authority_;
};

TEST_F(HttpsClient, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
  struct Case {
    std::string name;
    TlsIdentity identity;
    bool trust_authority;
    bool accepted;
    std::string server_hears;  // in the handshake failure the client caused
  };
  std::vector<Case> cases = {
      {"issued by the trusted authority", authority_.issue(), true, true, ""},
      {"authority not trusted (the system store)", authority_.issue(), false, false, "unknown ca"},
      {"self-signed", TestAuthority::self_signed(), true, false, "unknown ca"},
      {"expired", authority_.issue({.expired = true}), true, false, "certificate expired"},
      // The handshake itself succeeds; curl checks the name after it and
      // hangs up before sending the request.
      {"issued for another host", authority_.issue({.names = {"elsewhere.invalid"}}), true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The identity is fixed when the server is built, hence one server per case; its hit count and
    // failure list therefore belong to that case alone.
    FakeHttpServer server(c.identity);
    server.route("GET", "/x", Reply::text(200, "secret"));
    auto r = get(trusting(c.trust_authority), server.url("/x"));
    if (c.accepted) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, "secret");
      EXPECT_TRUE(server.tls_failures().empty());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), request_failure(server.url("/x"), kRefused));
    // For the wrong host name the handshake completes, so this count is what shows that the
    // request was never sent.
    EXPECT_EQ(server.hits("GET", "/x"), 0u);
    if (c.server_hears.empty()) {
      EXPECT_TRUE(server.tls_failures().empty());
    } else {
      // The server records the failure on its own side, possibly after the client has already
      // returned, so the test polls for it. The assertion also keeps front() below from running on
      // an empty list.
      ASSERT_TRUE(test::eventually([&] { return !server.tls_failures().empty(); }));
      EXPECT_NE(server.tls_failures().front().find(c.server_hears), std::string::npos)
          << server.tls_failures().front();
    }
  }
}

// Each case also runs on one client after the others, in an order where the
// request before each allowed the opposite.
TEST_F(HttpsClient, ARedirectNeverLeavesHttpsForPlainHttp) {
  FakeHttpServer secure(authority_.issue());
  FakeHttpServer plain;
  secure.route("GET", "/final", Reply::text(200, "secure"));
  plain.route("GET", "/final", Reply::text(200, "plain"));
  plain.route("GET", "/plain-final", Reply::text(200, "plain"));
  // The server is where a redirect starts and the path names the scheme it leads to: secure with
  // /to-plain is the https to http step.
  secure.route("GET", "/to-plain", Reply::redirect(302, plain.url("/final")));
  secure.route("GET", "/to-secure", Reply::redirect(301, secure.url("/final")));
  plain.route("GET", "/to-secure", Reply::redirect(302, secure.url("/final")));
  // The allowed http to http redirect ends at /plain-final, so that only a wrongly followed
  // downgrade could ever hit /final on the plain server.
  plain.route("GET", "/to-plain", Reply::redirect(302, plain.url("/plain-final")));

  struct Case {
    std::string name, url;
    std::optional<std::string> body;  // none: refused
  };
  const Case cases[] = {
      {"https to http", secure.url("/to-plain"), std::nullopt},
      {"http to http", plain.url("/to-plain"), "plain"},
      {"https to http after http", secure.url("/to-plain"), std::nullopt},
      {"https to https", secure.url("/to-secure"), "secure"},
      {"http to https", plain.url("/to-secure"), "secure"},
  };
  Client one_client(rt_, trusting());
  // The first pass uses a new client per request, the second one client for all five. A client
  // that kept the permission from "http to http" would then follow the refused redirect right
  // after it.
  for (const bool shared : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (shared ? ", on one client" : ""));
      auto r = shared ? block_on(rt_, [&]() { return one_client.send({.url = c.url}); }) : get(trusting(), c.url);
      if (c.body) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->body, *c.body);
      } else {
        ASSERT_FALSE(r);
        // The error names the URL first asked for, not the redirect's target.
        EXPECT_EQ(r.error(), request_failure(c.url, "Unsupported protocol"));
      }
    }
  }
  // Covers both passes, so four refused downgrades in total.
  EXPECT_EQ(plain.hits("GET", "/final"), 0u);
}

TEST_F(HttpsClient, SpeaksHttp2WhenOfferedAndRequestsShareOneConnection) {
  FakeHttpServer backend;
  backend.route_prefix("GET", "/item/", [](const test::RecordedRequest& request) {
    // Drops the six characters of "/item/", so "/item/7" is answered with "7" and each reply can
    // be matched to its request.
    return Reply::text(200, request.path().substr(6));
  });
  test::Http2Front front(backend, authority_.issue());
  ASSERT_TRUE(front.running());

  Client client(rt_, trusting());
  constexpr int kRequests = 10;
  for (int i = 0; i < kRequests; ++i) {
    // Each request finishes before the next starts, so this shows a connection being reused, not
    // requests running in parallel.
    auto r = block_on(rt_, [&]() { return client.send({.url = front.url("/item/" + std::to_string(i))}); });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, std::to_string(i));
  }
  auto seen = backend.requests();
  ASSERT_EQ(seen.size(), std::size_t{kRequests});
  std::set<std::string> connections;
  for (auto& request : seen) {
    EXPECT_EQ(request.header("X-Front-Protocol"), "HTTP/2.0");
    connections.insert(request.header("X-Front-Connection").value_or(""));
  }
  // Equal identifiers collapse in the set, so ten requests over one connection leave one entry,
  // while a reconnect with a new identifier would add a second.
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
}  // namespace launcher::http

// What a transfer asks of curl's easy handle, split by how long it holds.
// A handle is kept between the transfers of one client (CurlMulti keeps it
// idle), so what every request of the client asks alike is set once, when
// the handle is first used, and what one request asks is set for each
// request. Every option of the second kind is set every time, back to its
// default where this request leaves it out, so that nothing of the request
// before (its method, body, header lines, time limit) reaches the next.
#pragma once

#include <string>
#include <vector>

#include <curl/curl.h>

#include "http/client.h"

namespace launcher::http {

// Addresses come from servers and players; curl would otherwise also read
// file:// (a local file), ftp:// and the rest of what it was built with.
inline constexpr const char* kProtocols = "http,https";
inline constexpr long kMaxRedirects = 10;
// curl's receive buffer: larger than its 16 KiB default, so that a large
// body arrives in fewer, larger pieces.
inline constexpr long kReceiveBuffer = 64 * 1024;

// Whether the request carries a body (an empty one counts for POST and PUT).
bool sends_body(const Request& request);

// The header lines curl sends for one request. curl only reads the list, so
// its nodes and text live here, in two allocations at most, and a request
// without headers of its own (every file) makes none.
class HeaderList {
 public:
  explicit HeaderList(const Request& request);
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  curl_slist* first() { return first_; }

 private:
  std::string text_;                // the caller's lines, "Name: value", each ended by a NUL
  std::vector<curl_slist> lines_;  // one node per caller's line
  curl_slist content_type_{};
  curl_slist expect_{};
  curl_slist* first_ = nullptr;
};

// Once per handle: what every request of the client asks alike.
void set_client_options(CURL* easy, const ClientOptions& options);

// For every request on the handle: its address, method, body, header lines,
// time limit and redirect protocols. The body and the header list must stay
// alive until the handle is given back; curl does not copy them.
void set_request_options(CURL* easy, const ClientOptions& options, const Request& request, HeaderList& headers);

// When the handle goes idle: drops its pointers to what the transfer owned
// (the callbacks' object, the body, the header list), so that nothing of the
// transfer stays reachable from it.
void clear_request_options(CURL* easy);

}  // namespace launcher::http

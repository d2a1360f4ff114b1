#include "http/easy_options.h"

#include <algorithm>
#include <chrono>

#include "core/ascii_text.h"

namespace launcher::http {

namespace {

long curl_millis(Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::max<decltype(ms)>(ms, 1));  // 0 would mean "no limit" to curl
}

bool is_https_address(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return ascii_iequals(url.substr(0, scheme.size()), scheme);
}

struct LongOption {
  CURLoption option;
  long value;
};

// What every request asks of curl the same way.
constexpr LongOption kFixedOptions[] = {
    {CURLOPT_NOSIGNAL, 1L},
    {CURLOPT_BUFFERSIZE, kReceiveBuffer},
    {CURLOPT_FOLLOWLOCATION, 1L},
    {CURLOPT_MAXREDIRS, kMaxRedirects},
    {CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)},
    {CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L},
    {CURLOPT_SSL_VERIFYPEER, 1L},
    {CURLOPT_SSL_VERIFYHOST, 2L},
};

// A file is bounded by its least speed instead, and a stream by silence.
std::optional<Duration> whole_request_limit(const ClientOptions& options, const Request& request) {
  if (request.timeout) return request.timeout;
  if (request.kind == RequestKind::reply) return options.total_timeout;
  if (request.kind == RequestKind::document) return options.document_timeout;
  return std::nullopt;
}

// The order matters to curl: setting the body, even to none, makes the
// request a POST, so a GET is asked for after the body is cleared. A method
// is left to curl only where curl's own choice is that method (a POST with a
// body, a GET without): a GET that carries a body is named, or it would go
// out as a POST.
void set_method_and_body(CURL* easy, const Request& request) {
  const bool curls_own = request.method == (sends_body(request) ? "POST" : "GET");
  const char* custom = curls_own ? nullptr : request.method.c_str();
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom);
  if (sends_body(request)) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    return;
  }
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
}

}  // namespace

bool sends_body(const Request& request) {
  return request.method == "POST" || request.method == "PUT" || !request.body.empty();
}

HeaderList::HeaderList(const Request& request) {
  // curl would otherwise label every body as a form and hold large ones
  // back for a "100 Continue".
  expect_.data = const_cast<char*>("Expect:");
  content_type_.data = const_cast<char*>("Content-Type:");
  content_type_.next = &expect_;
  curl_slist* tail =
      sends_body(request) && !find_header(request.headers, "Content-Type") ? &content_type_ : &expect_;
  first_ = tail;
  if (request.headers.empty()) return;

  std::size_t length = 0;
  for (const auto& [name, value] : request.headers) length += name.size() + 2 + value.size() + 1;
  text_.reserve(length);  // exactly: the nodes point into it
  lines_.resize(request.headers.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto& [name, value] = request.headers[i];
    lines_[i].data = text_.data() + text_.size();
    lines_[i].next = i + 1 < lines_.size() ? &lines_[i + 1] : tail;
    text_.append(name).append(": ").append(value);
    text_.push_back('\0');
  }
  first_ = &lines_.front();
}

void set_client_options(CURL* easy, const ClientOptions& options) {
  for (const auto& [option, value] : kFixedOptions) curl_easy_setopt(easy, option, value);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  if (options.connect_timeout)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, curl_millis(*options.connect_timeout));
  if (!options.test_authority_pem.empty()) {
    curl_blob authority{const_cast<char*>(options.test_authority_pem.data()), options.test_authority_pem.size(),
                        CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authority);
  }
}

void set_request_options(CURL* easy, const ClientOptions& options, const Request& request, HeaderList& headers) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Never from https to plain http, which would hand the answer to anyone on
  // the path.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, is_https_address(request.url) ? "https" : kProtocols);
  const auto total = whole_request_limit(options, request);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total ? curl_millis(*total) : 0L);
  set_method_and_body(easy, request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.first());
}

void clear_request_options(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
}

}  // namespace launcher::http

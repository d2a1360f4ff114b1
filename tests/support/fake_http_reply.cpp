// The reply builders and request helpers of the fake HTTP server.
#include "support/fake_http_server.h"

#include "http/client.h"

namespace launcher::test {

// No length is set here; the server works out Content-Length from the body when it sends.
Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Reply Reply::json(int status, const nlohmann::json& body) {
  return text(status, body.dump(), "application/json");
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// The pieces are shared and constant, so copying a reply for each request does not copy them. Once
// they are set, the server ignores body.
Reply Reply::stream(int status, std::vector<Piece> pieces) {
  Reply r;
  r.status = status;
  r.pieces = std::make_shared<const std::vector<Piece>>(std::move(pieces));
  return r;
}

Reply Reply::stall() {
  Reply r;
  r.kind = Kind::stall;
  return r;
}

// The declared length should exceed the body: "abc" declared as 10 leaves the client 7 bytes short
// when the connection closes.
Reply Reply::cut_short(std::string body, std::uint64_t declared_length) {
  Reply r;
  r.kind = Kind::cut_short;
  r.body = std::move(body);
  r.declared_length = declared_length;
  return r;
}

Reply Reply::reset() {
  Reply r;
  r.kind = Kind::reset;
  return r;
}

// Adds without replacing, so a name given twice is sent twice.
Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(Millis pause) {
  delay = pause;
  return *this;
}

// Matters only for streamed replies, which then carry their total as Content-Length.
Reply& Reply::sized() {
  chunked = false;
  return *this;
}

// Without a query find gives npos, and substr takes the whole target.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto value = http::find_header(headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace launcher::test

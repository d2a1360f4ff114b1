#include "http/whole_body.h"

#include "http/failure_text.h"

namespace launcher::http {

Result<void> WholeBody::expect(std::optional<std::uint64_t> announced, std::string_view url) {
  if (!announced) return {};
  if (*announced > max_bytes_) return fail(body_too_large(url, max_bytes_));
  text_.reserve(*announced);
  return {};
}

Result<void> WholeBody::add(std::string_view piece, std::string_view url) {
  if (piece.size() > max_bytes_ - text_.size()) return fail(body_too_large(url, max_bytes_));
  text_.append(piece);
  return {};
}

}  // namespace launcher::http

// A body kept whole in memory and never past its cap: what read_body and a
// whole-body transfer both gather into, so that both refuse a body alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::http {

class WholeBody {
 public:
  explicit WholeBody(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

  // An announced length past the cap fails before any of the body is read;
  // one within it is made room for at once.
  Result<void> expect(std::optional<std::uint64_t> announced, std::string_view url);
  // Fails, keeping nothing of it, when the piece would take the body past
  // the cap.
  Result<void> add(std::string_view piece, std::string_view url);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::uint64_t max_bytes_;
  std::string text_;
};

}  // namespace launcher::http

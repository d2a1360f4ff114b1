// A text made of one piece said over and over: the long names, words and
// articles the bounding tests feed in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::test {

inline std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace launcher::test

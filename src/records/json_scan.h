// The strict reader's quick pass over JSON text. Nearly every document it
// reads is well formed, and nlohmann's lexer reads those a byte at a time,
// copying each into a buffer: for an asset index that is most of a launch's
// planning. This scan takes whole runs of plain text at once and hands the
// same events nlohmann's SAX parser would hand for the same text.
//
// It vouches only for text it reads to the end without a doubt: anything
// amiss (a syntax fault, a number only strtod's fallbacks would read, a
// handler's own error) ends it with false, and the caller reads the text
// again with nlohmann's parser, whose verdict and wording stand. So it may
// refuse more than JSON does, never accept more, and never read a value
// otherwise than nlohmann does.
//
// Only the record engine (record_read.cpp) reads with it, and its tests;
// kQuickScan there turns it off.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace launcher::records::detail {

class JsonScan {
 public:
  explicit JsonScan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // The Handler takes value(Token&), key(std::string&) and end() and
  // returns false to stop. True when the text was one value and nothing
  // but white space after it, every event handed over and taken.
  template <class Handler>
  bool run(Handler& handler) {
    skip_space();
    if (!value(handler)) return false;
    while (!open_.empty()) {
      skip_space();
      if (at_ == end_) return false;
      const bool object = open_.back();
      if (*at_ == (object ? '}' : ']')) {
        ++at_;
        open_.pop_back();
        just_opened_ = false;
        if (!handler.end()) return false;
        continue;
      }
      if (!just_opened_) {
        if (*at_ != ',') return false;
        ++at_;
        skip_space();
      }
      just_opened_ = false;
      if (object) {
        if (at_ == end_ || *at_ != '"' || !string()) return false;
        if (!handler.key(text_)) return false;
        skip_space();
        if (at_ == end_ || *at_ != ':') return false;
        ++at_;
        skip_space();
      }
      if (!value(handler)) return false;
    }
    skip_space();
    return at_ == end_;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }

  template <class Handler>
  bool value(Handler& handler) {
    if (at_ == end_) return false;
    Token token;
    switch (*at_) {
      case '{':
      case '[':
        token.kind = *at_ == '{' ? Token::Kind::Object : Token::Kind::Array;
        open_.push_back(*at_ == '{');
        just_opened_ = true;
        ++at_;
        break;
      case '"':
        if (!string()) return false;
        token.kind = Token::Kind::String;
        token.string = &text_;
        break;
      case 't':
        if (!literal("true")) return false;
        token.kind = Token::Kind::Bool;
        token.boolean = true;
        break;
      case 'f':
        if (!literal("false")) return false;
        token.kind = Token::Kind::Bool;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (!number(token)) return false;
    }
    return handler.value(token);
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    const char* from = at_;
    while (at_ != end_ && digit(*at_)) ++at_;
    return at_ != from;
  }

  // As nlohmann reads numbers: an integer is unsigned unless it has a minus
  // sign; one past 64 bits, or with a fraction or an exponent, is a double.
  // The first kind of overflow, and any double from_chars can't give
  // exactly (out of range, say), is left to nlohmann.
  bool number(Token& token) {
    const char* from = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (!integral) {
      double value = 0;
      const auto [stop, error] = std::from_chars(from, at_, value, std::chars_format::general);
      if (error != std::errc() || stop != at_) return false;
      token.kind = Token::Kind::Float;
      token.floating = value;
      return true;
    }
    std::uint64_t magnitude = 0;
    for (const char* c = negative ? from + 1 : from; c != at_; ++c) {
      const auto d = static_cast<std::uint64_t>(*c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
      magnitude = magnitude * 10 + d;
    }
    if (!negative) {
      token.kind = Token::Kind::Uint;
      token.unsigned_integer = magnitude;
      return true;
    }
    constexpr auto kLowest = std::uint64_t{1} << 63;  // the magnitude of INT64_MIN
    if (magnitude > kLowest) return false;
    token.kind = Token::Kind::Int;
    token.integer = magnitude == kLowest ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
  }

  // The length of the well-formed UTF-8 sequence at at_ (the table of the
  // Unicode standard, as nlohmann checks it), or 0.
  std::size_t utf8_length() const {
    const auto left = static_cast<std::size_t>(end_ - at_);
    const auto* b = reinterpret_cast<const unsigned char*>(at_);
    if (b[0] >= 0xC2 && b[0] <= 0xDF) return left >= 2 && continuation(b[1]) ? 2 : 0;
    if (b[0] >= 0xE0 && b[0] <= 0xEF) {
      if (left < 3) return 0;
      const unsigned char low = b[0] == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = b[0] == 0xED ? 0x9F : 0xBF;
      return continuation(b[1], low, high) && continuation(b[2]) ? 3 : 0;
    }
    if (b[0] >= 0xF0 && b[0] <= 0xF4) {
      if (left < 4) return 0;
      const unsigned char low = b[0] == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = b[0] == 0xF4 ? 0x8F : 0xBF;
      return continuation(b[1], low, high) && continuation(b[2]) && continuation(b[3]) ? 4 : 0;
    }
    return 0;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      const char c = *at_;
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
      out = out * 16 + d;
    }
    return true;
  }

  // A \u escape, a surrogate pair taken whole; a lone surrogate is left to
  // nlohmann, which refuses it.
  bool unicode_escape() {
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
      text_ += static_cast<char>(code);
    } else if (code < 0x800) {
      text_ += static_cast<char>(0xC0 | (code >> 6));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text_ += static_cast<char>(0xE0 | (code >> 12));
      text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | (code >> 18));
      text_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  bool escape() {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"': text_ += '"'; return true;
      case '\\': text_ += '\\'; return true;
      case '/': text_ += '/'; return true;
      case 'b': text_ += '\b'; return true;
      case 'f': text_ += '\f'; return true;
      case 'n': text_ += '\n'; return true;
      case 'r': text_ += '\r'; return true;
      case 't': text_ += '\t'; return true;
      case 'u': return unicode_escape();
      default: return false;
    }
  }

  // The string at at_ (its opening quote) into text_, whole runs of plain
  // characters at a time.
  bool string() {
    ++at_;
    text_.clear();
    const char* run = at_;
    for (;;) {
      while (at_ != end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++at_;
      }
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        text_.append(run, at_);
        ++at_;
        return true;
      }
      if (c >= 0x80) {
        const std::size_t length = utf8_length();
        if (length == 0) return false;
        at_ += length;
        continue;
      }
      if (c != '\\') return false;  // a control character
      text_.append(run, at_);
      ++at_;
      if (!escape()) return false;
      run = at_;
    }
  }

  const char* at_;
  const char* end_;
  std::string text_;         // the last string read; the handler may move from it
  std::vector<bool> open_;   // the containers open, innermost last: true for an object
  bool just_opened_ = false; // the innermost container has no member yet
};

}  // namespace launcher::records::detail

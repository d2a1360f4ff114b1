// Outside text (a server's version string, a document's id, a profile's game
// version) set inside one of the launcher's own sentences: a status the pages
// show, an error the player reads, a line on standard error. Whatever a
// server sent, what comes out is one line of bounded length that can neither
// forge a line of its own, drive the terminal, nor carry a server's megabytes
// into a status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

// A version string or a name is short; what runs past this is cut.
inline constexpr std::size_t kQuotedChars = 64;
// An address runs longer (a CDN's signed one to some hundreds of characters).
inline constexpr std::size_t kAddressChars = 512;

// The text cut after max_chars characters (marked "..."), with bytes that
// are not UTF-8 replaced and every control character escaped as log_safe
// does. For a sentence whose wording has the text bare ("Minecraft {}
// doesn't exist"): a well-formed value reads as it was sent.
std::string bounded_text(std::string_view outside, std::size_t max_chars = kQuotedChars);

// The same in double quotes, a quote or backslash of the text escaped, so
// that where the text ends is never in doubt.
std::string quoted_text(std::string_view outside, std::size_t max_chars = kQuotedChars);

}  // namespace launcher

// A name from outside (a friend's, a pack's) set among the launcher's own
// words in a sentence the pages show as it is. Held in a first-strong
// isolate, a name written right to left, or one holding U+202E, turns only
// itself around, never the words beside it.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// name between U+2068 and U+2069, without the isolate marks it held itself:
// a stray closing mark would end the isolate early, a stray opening one
// would take the closing mark for its own.
std::string bidi_isolate(std::string_view name);

}  // namespace launcher

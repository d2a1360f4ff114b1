// What a program started by this process inherits of its open descriptors.
#pragma once

namespace launcher::platform {

// Marks every descriptor from `first` on (above the standard three unless a
// caller hands one more over) close-on-exec, so that the next program this
// process becomes holds none of its sockets and files:
// Asio, libcurl and the toolkit open theirs without the mark, and a game
// holding the companion listener or the friends connection would keep them
// alive after the launcher ended. Marked rather than closed, so that a
// descriptor still needed until the exec (a status pipe) keeps working, and
// a failed exec leaves the process as it was. Safe between fork and exec:
// no allocation, no lock.
void close_descriptors_on_exec(unsigned first = 3);

// Opens /dev/null on each of the standard three that is closed, first thing
// at start: a socket or file opened later would otherwise take its number,
// and log lines would go into it, and a program started with the launcher's
// own standard error would be handed it.
void keep_standard_descriptors_open();

}  // namespace launcher::platform

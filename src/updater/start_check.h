// The start check: before a new program replaces the running one it is
// started once from its temporary name and must answer at once, which shows
// that the kernel maps it, its loader and libraries are here and its
// start-up code runs. Both sides live here, the asking updater's and the
// answering program's, so that they cannot drift apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace launcher::updater {

// The argument that asks a program for its start check's answer.
inline constexpr std::string_view kStartCheckArgument = "--start-check";

// How long a start check may take: loading a program's libraries from a cold,
// slow disk takes seconds, never this long.
inline constexpr std::chrono::seconds kStartCheckLimit{30};

// Called first in main. When the program was started for the start check,
// writes version and a newline to standard output and ends the process with
// code 0, before anything of the launcher starts: no window, no
// single-instance guard, no file.
void answer_start_check(int argc, char** argv, std::string_view version);

// Starts program with kStartCheckArgument from an empty environment, with
// nothing to read, and waits at most limit for it: it passes when it exits
// with code 0 having written version (as a release announces it, a leading
// "v" dropped) as its first line. Otherwise fails with a sentence saying
// what it did instead; the program is killed when it outlives limit.
Result<void> check_program_starts(const std::filesystem::path& program, std::string_view version,
                                  std::chrono::milliseconds limit);

}  // namespace launcher::updater

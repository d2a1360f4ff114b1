// Processes whose working folder lies in a given folder. A test that starts
// a game through the harness starts it in a session of its own, as the
// launcher does, so it outlives the harness: the test's fixture finds it by
// the folder it works in and ends it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace launcher::test {

// Live processes (zombies left out) working in folder or below it.
std::vector<pid_t> processes_working_in(const std::filesystem::path& folder);

// Kills every process working in folder or below it and waits, a few seconds
// at most, until they are gone.
void kill_processes_working_in(const std::filesystem::path& folder);

}  // namespace launcher::test

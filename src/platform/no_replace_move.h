// A rename that never replaces what is at its new name, on every file
// system: where the system refuses RENAME_NOREPLACE (network file systems,
// many FUSE folders), the name is claimed first by a call that fails when
// it is taken, and only then is the entry moved onto it.
#pragma once

namespace launcher::platform {

// Moves the entry from (in the folder open as from_folder) to the name to
// (in the folder open as to_folder). 0 once moved, EEXIST with nothing
// moved when anything is at to, else the errno of the call that failed.
int move_no_replace(int from_folder, const char* from, int to_folder, const char* to);

// What a file system refuses, made so on any file system by a test: the
// ways around a refused rename flag otherwise run only on the network or
// FUSE folder that needs them. Nothing but tests sets it.
struct RefusedMoves {
  bool rename_flag = false;  // RENAME_NOREPLACE fails with EINVAL
  bool hard_link = false;    // linkat fails with EPERM
};
// Tests only: in force until the returned value is handed back.
RefusedMoves refuse_moves_for_tests(RefusedMoves refused);

}  // namespace launcher::platform

#!/usr/bin/env python3
"""Keeps a second way of doing a job from coming back into the launcher.

Each job below has one way, in one place (its room): writing and removing
files, temporary files, locks, starting tasks, deadlines. A use of the raw
mechanism anywhere else is reported with the reason for the rule, so the
writer moves it to the one way, or, if it truly belongs, widens the room
here and says why.

Only src/ is read: the launcher itself. Tests, benchmarks, fuzzers and tools
build fixtures and scaffolding (a tree to copy, a file to read, a folder to
throw away) where the launcher's guarantees are not the point, so they may
use std::filesystem and the like freely.

Usage: one_way.py SRC_FOLDER       prints FILE:LINE: rule: reason, exits 1 if any
       one_way.py --self-check FILE
           FILE holds sections headed `// as: PATH` (the path, relative to
           the tree, each section is read as); every line marked
           `// bad RULE` must be reported for that rule and no other line
           may be, and every rule must be reported somewhere.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from try_shapes import blank_out, matching_close, read, source_files  # noqa: E402

FS_WRITES = (
    "remove|remove_all|rename|create_directory|create_directories|create_symlink|create_directory_symlink"
    "|create_hard_link|copy|copy_file|copy_symlink|permissions|resize_file"
)


class Rule:
    def __init__(self, name, reason, rooms, find, within=("",)):
        self.name = name
        self.reason = reason
        self.rooms = rooms    # path prefixes, relative to the tree, where the raw way is the one way
        self.find = find      # (blanked code) -> offsets of each use
        self.within = within  # path prefixes the rule holds in

    def allowed(self, path):
        return not any(path.startswith(part) for part in self.within) or any(
            path.startswith(room) for room in self.rooms)


def regex(pattern):
    compiled = re.compile(pattern)
    return lambda code: [m.start() for m in compiled.finditer(code)]


def filesystem_writes(code):
    # `namespace fs = std::filesystem;` and the like: every alias counts, and
    # fs always does (headers declare it for the files that include them).
    names = {"std::filesystem", "filesystem", "fs"}
    names.update(m.group(1) for m in re.finditer(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?std::filesystem\s*;", code))
    alias = "|".join(sorted(re.escape(n) for n in names))
    pattern = re.compile(r"(?<![\w:])(?:" + alias + r")::(?:" + FS_WRITES + r")\s*\(")
    return [m.start() for m in pattern.finditer(code)]


def call_arguments(code, paren):
    """The text between the parenthesis at paren and its match."""
    close = matching_close(code, paren)
    return code[paren + 1:close if close != -1 else len(code)]


def top_level_commas(arguments):
    depth, commas = 0, 0
    for c in arguments:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            commas += 1
    return commas


# Called bare, through the global namespace or through std: a qualified name
# (OpenFolder::unlink) or a member (folder.rename) is some class's own.
RAW_PATH_CALLS = re.compile(
    r"(?<![\w.>:])(?:(?:std)?::)?"
    r"(?:rename|renameat2?|unlink|unlinkat|mkdir|mkdirat|rmdir|symlink|symlinkat|link|linkat)\s*\(")
RAW_REMOVE = re.compile(r"(?<![\w.>:])(?:std)?::remove\s*\(")
RAW_OPEN = re.compile(r"(?<![\w.>:])(?:(?:std)?::)?open(?:at)?\s*\(")


def raw_path_calls(code):
    found = [m.start() for m in RAW_PATH_CALLS.finditer(code)]
    # std::remove(first, last, value) is the algorithm; the file's takes one path.
    found += [m.start() for m in RAW_REMOVE.finditer(code)
              if top_level_commas(call_arguments(code, m.end() - 1)) == 0]
    # Opening reaches a path too; only an open that may create a file makes one.
    found += [m.start() for m in RAW_OPEN.finditer(code)
              if re.search(r"\bO_CREAT\b", call_arguments(code, m.end() - 1))]
    return sorted(found)


def includes_of(*rooms):
    # Read in the text itself: the code the other rules read has its
    # preprocessor lines blanked out.
    pattern = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"(?:' + "|".join(map(re.escape, rooms)) + r')/', re.MULTILINE)
    find = lambda text: [m.start() for m in pattern.finditer(text)]  # noqa: E731
    find.on_text = True
    return find


def hand_raced_deadlines(code):
    # An awaited `||` race (awaitable_operators) with a timer or a sleep on
    # one side: what follows co_await up to the end of its statement.
    found = []
    for m in re.finditer(r"\bco_await\b[^;{}]*", code):
        awaited = m.group(0)
        if "||" in awaited and re.search(r"\b(?:sleep_for|sleep_until|async_wait|\w*timer\w*)\b", awaited):
            found.append(m.start())
    return found


def errno_after_result(code):
    # `auto made = call(...); if (!made) ... errno ...`: what a call answers
    # and its caller tests with `!` is a Result (or an optional, which keeps
    # no cause at all), so errno there is read after the call returned.
    found = []
    for m in re.finditer(r"\bauto\s*&{0,2}\s*(\w+)\s*=[^;{}]*;\s*if\s*\(\s*!\s*\1\s*\)([^;]*)", code):
        errno = re.search(r"\berrno\b", m.group(2))
        if errno:
            found.append(m.start(2) + errno.start())
    return found


def dropped_spawns(code):
    # A spawn that starts a statement (after `;`, a brace, a condition's `)`,
    # `else` or a label), or is cast to void: its handle goes nowhere.
    pattern = re.compile(r"(?:^|(?<=[;{}):])|(?<=\belse))\s*((?:\(void\)\s*)?(?<![\w:])(?:\w+::)*spawn\s*\()")
    return [m.start(1) for m in pattern.finditer(code)]


# Functions that answer a Result (or a task or awaitable of one), by name:
# learnt from every file read, since a call is read far from the declaration.
# A name that also has a declaration of another type is known only in a
# `(void)` cast, where the reader has said the value goes unused.
RESULT_TYPE = r"(?:[\w:]*::)?Result<[^;{}()]*?>"
RESULT_FUNCTION = re.compile(
    r"(?:\b" + RESULT_TYPE + r"|\b(?:[\w:]*::)?(?:Task|awaitable)<\s*" + RESULT_TYPE + r"\s*>)\s+(?:[\w:]+::)?(\w+)\s*\(")
RESULT_MEMBER = re.compile(r"\bstd::function<\s*" + RESULT_TYPE + r"\s*\([^;{}]*?\)\s*>\s+(\w+)\b")
OTHER_FUNCTION = re.compile(
    r"^[ \t]*(?:(?:static|inline|constexpr|virtual|explicit|friend|\[\[\w+\]\])\s+)*"
    r"([\w:]+(?:<[^;{}()]*>)?[\s*&]+)(?:[\w:]+::)?(\w+)\s*\(", re.MULTILINE)
NOT_A_TYPE = {"return", "co_return", "co_await", "co_yield", "else", "new", "delete", "case", "throw", "goto"}
# Members of the standard library's types that share a name with one of the
# launcher's Result functions (an atomic's store, a secret store's).
STANDARD_MEMBERS = {"store", "load", "exchange"}
RESULT_NAMES = {"sure": set(), "any": set()}


def learn_result_functions(codes):
    answering, other = set(), set()
    for code in codes:
        answering.update(RESULT_FUNCTION.findall(code))
        answering.update(RESULT_MEMBER.findall(code))
        for m in OTHER_FUNCTION.finditer(code):
            kind = m.group(1).strip()
            if kind.split()[0] not in NOT_A_TYPE and "Result<" not in kind:
                other.add(m.group(2))
    RESULT_NAMES["any"] = answering
    RESULT_NAMES["sure"] = answering - other - STANDARD_MEMBERS


# The names of the launcher's record files, learnt from where they are named
# once (src/folders/data_files.h).
DATA_FILES_HEADER = "src/folders/data_files.h"
DATA_FILE_NAMES = set()


def learn_data_file_names(text):
    DATA_FILE_NAMES.update(re.findall(r"\bk\w+File\s*=\s*\"([^\"]+)\"", text))


def spelled_data_files(text):
    if not DATA_FILE_NAMES:
        return []
    pattern = re.compile(r'"(?:' + "|".join(map(re.escape, sorted(DATA_FILE_NAMES))) + r')"')
    return [m.start() for m in pattern.finditer(text)]


spelled_data_files.on_text = True


def peer_message_by_hand(text):
    # On the text: the key a lookup names is a string, which the blanked code
    # has lost. Comments are blanked first, so a mention in one is no use.
    code = blank_out(text)
    found = [m.start() for m in re.finditer(r"(?<![\w.>])(?:records::)?(?:value_of|text_of|optional_text_of|array_of)\s*\(", code)]
    for m in re.finditer(r"(?:\.|->)\s*(?:value|contains)\s*\(\s*\"", text):
        if code[m.start()] != " ":
            found.append(m.start())
    return sorted(found)


peer_message_by_hand.on_text = True


def dropped_results(code):
    # A statement that is a call of a Result function and nothing more, a
    # `(void)` cast of one or of a value kept in a variable, an awaited task
    # of one, or a test of a Result whose answer goes nowhere.
    found = []
    start = r"(?:^|(?<=[;{})])|(?<=\belse))\s*(?<![\w:])"
    callee = r"((?:co_await\s+)?(?:(?:[\w:]+|\*?\w+)\s*(?:\.|->|::)\s*)*(\w+)\s*\()"
    for m in re.finditer(start + r"(\(void\)\s*)?" + callee, code):
        close = matching_close(code, m.end(2) - 1)
        if close == -1 or not code[close + 1:].lstrip().startswith(";"):
            continue
        if m.group(3) in RESULT_NAMES["any" if m.group(1) else "sure"]:
            found.append(m.start(1) if m.group(1) else m.start(2))
    found += [m.start(1) for m in re.finditer(start + r"(\(void\)\s*\w+\s*;)", code)]
    found += [m.start(1) for m in re.finditer(start + r"(\w+(?:\.|->)has_value\s*\(\s*\)\s*;)", code)]
    return sorted(found)


RULES = [
    Rule("filesystem-write",
         "std::filesystem follows links and words its own failures: files are written, renamed and removed "
         "through the platform layer (OpenFolder, fill_file_in, remove_file, remove_tree, rename_path); the "
         "game-folder move, which copies and renames the player's whole tree with its own progress and undo, "
         "keeps its steps beside it",
         ("src/platform/", "src/folders/move_game_files"),
         filesystem_writes),
    Rule("raw-path-call",
         "a rename, removal, link, new folder or new file made with the system's own call is a second way "
         "beside the platform layer's (rename_path, remove_file, OpenFolder), the one place that decides how a "
         "path is reached and never follows a link inside the launcher's folders; the game-folder move and the "
         "mark of its unfinished copy keep their steps beside them",
         ("src/platform/", "src/folders/move_game_files", "src/folders/unfinished_copy"),
         raw_path_calls),
    Rule("file-writer-create",
         "FileWriter::create opened or emptied whatever was at the name, by path through a link too: a file is "
         "written into a new temporary file (create_temporary_file, FileWriter::adopt) and renamed into place",
         (),
         regex(r"\bFileWriter::create\s*\(")),
    Rule("temporary-by-hand",
         "mkstemp, tmpfile and their kin name files their own way, which the sweep of leftovers does not know: "
         "temporary files and folders come from create_temporary_file and make_private_temp_folder",
         (),
         regex(r"(?<![\w.])(?:::)?(?:mk(?:s|os|d)?temps?|tmpfile|tmpnam)\s*\(")),
    Rule("sweep-by-shape",
         "a file that merely has the shape of a temporary name may be another program's (a download into a "
         "mods folder the player shares): a sweep takes the temporaries of the names its caller writes "
         "(remove_abandoned_temporaries with their names, is_temporary_name_of)",
         ("src/platform/temporary_name.",),
         regex(r"\bis_temporary_name\b")),
    Rule("unlocked-temporary-folder",
         "a temporary folder made without its lock is taken by the next sweep of its name while still in use: "
         "temporary folders are TemporaryFolder's (make_private_temp_folder), locked while they live",
         ("src/platform/temporary_name.", "src/platform/temporary_folder."),
         regex(r"\bcreate_temporary_folder\s*\(")),
    Rule("raw-flock",
         "a lock taken by hand misses the file system without locks and the link at the lock's name: locks "
         "are FileLock's",
         ("src/platform/file_lock.cpp",),
         regex(r"(?<![\w.])(?:::)?flock\s*\(")),
    Rule("detached-task",
         "a task spawned detached has no owner to end it and no handle to abort: tasks are started through "
         "the runtime (runtime::spawn), which keeps both",
         ("src/runtime/",),
         regex(r"\bco_spawn\s*\(|(?<![\w])(?:asio::)?detached\b")),
    Rule("dropped-task-handle",
         "a task whose handle is dropped where it starts has no owner but the runtime, and nothing that ends "
         "before the program can end it: the object whose end is the task's end keeps the handle (or starts "
         "it through OwnedTask or PeerTasks), and a task that is the runtime's alone says so with "
         "runtime::spawn_until_shutdown",
         ("src/runtime/",),
         dropped_spawns),
    Rule("bundle-check",
         "an update bundle is kept only after the checks it must pass before it replaces the program (its "
         "signature, then a whole program for this computer): both ask check_bundle, so the download never "
         "offers one the restart refuses",
         ("src/updater/bundle_check.cpp", "src/updater/minisign.", "src/platform/native_program."),
         regex(r"(?<![\w.>])(?:\w+::)*(?:verify_release|is_native_program)\s*\(")),
    Rule("hand-raced-deadline",
         "a race against a timer written by hand loses the result that is already there and reads an abort "
         "as the operation's own failure: deadlines are the runtime's (runtime::before, runtime::within, runtime::unless_set)",
         ("src/runtime/",),
         hand_raced_deadlines),
    Rule("mod-reached-by-hand",
         "the companion mod runs in a game that belongs to the account that launched it: the friends side "
         "reaches it through mod_send and mod_connected, which keep it from the friends of an account signed "
         "in later",
         ("src/friends/players_game.cpp",),
         regex(r"\bipc_(?:send|connected)\s*\("),
         within=("src/friends/",)),
    Rule("errno-after-result",
         "a failure answered as a Result carries the system's code (error().code()); errno read after the call "
         "returned tells of whatever system call ran last, which the call may have made after the one that failed",
         (),
         errno_after_result),
    Rule("dropped-result",
         "a Result thrown away takes its failure with it, and the sentence it holds (which file, which "
         "refusal) is then nowhere: a caller that goes on past a failure hands the Result to log_if_failed, "
         "which leaves the sentence in the log, or answers it; where nothing may be reported whatever the "
         "outcome, leave_unreported says so at the call",
         (),
         dropped_results),
    Rule("data-file-spelled",
         "a record file's name spelled out beside its constant is a second name for it, which a rename of the "
         "file leaves behind (and the start-up sweep, which takes the temporaries of the constants' names, "
         "never learns): the launcher's files are named by the constants of folders/data_files.h",
         (DATA_FILES_HEADER,),
         spelled_data_files),
    Rule("held-folder-check",
         "a folder held open is checked to still be at its path, and walked to again from its root when it is "
         "not, by the one holder of open folders (HeldFolders::at_its_path), which both the download run and "
         "the unpacking use; a temporary folder asks only whether what is at its path is still the folder it "
         "made, before removing it",
         ("src/platform/held_folders.", "src/platform/open_folder.", "src/platform/temporary_folder."),
         regex(r"(?:\.|->)\s*is_at\s*\(")),
    Rule("print-to-stderr",
         "a line printed to standard error by hand writes outside text (a path, a service's message) as it "
         "came, control characters and all: diagnostics go through log_line (the pages' lines through "
         "log_page_line, a start-up that cannot go on through exit_at_start), which escape them; only die, the "
         "end of a process at an impossible fault, prints its own, and the page embedder, a tool run at build "
         "time, speaks to whoever builds",
         ("src/core/result.cpp", "src/core/log_line.cpp", "src/shell/embed_pages.cpp"),
         regex(r"(?<![\w.:])(?:(?:std)?::)?(?:fprintf\s*\(\s*stderr\b|(?:fputs|fwrite)\s*\([^;]*\bstderr\s*\)"
               r"|write\s*\(\s*(?:2|STDERR_FILENO)\s*,)|\bstd::cerr\b")),
    Rule("unbounded-read",
         "a file read through a stream takes however much the file holds and reads a pipe or a device as "
         "gladly: files are read whole through read_whole_file or read_file_bytes, bounded and regular files "
         "only; the page embedder, a tool run at build time, reads its own inputs",
         ("src/shell/embed_pages.cpp",),
         regex(r"(?<![\w.:<])(?:std::)?w?i?fstream\b")),
    Rule("peer-message-by-hand",
         "a member picked out of a peer's message by hand is a second reader beside the records: each message "
         "type's members are declared once in friends/peer_records.h and read by peer_record, which takes a "
         "member the same way in every handler (passed on as it came, a text only when it is one)",
         (),
         peer_message_by_hand,
         within=("src/friends/",)),
    Rule("folders-above-launch",
         "the game folder's claim (src/folder_use) lies below both the game folder's commands and the launch, "
         "which builds on the folders: neither the folders nor the claim reach into launcher::launch",
         (),
         regex(r"\blaunch::"),
         within=("src/folders/", "src/folder_use/")),
    Rule("launch-from-folders",
         "the launch builds on the game folder and its claim: a header of the launch included by the folders "
         "or the claim ties every room the launch reaches into one loop with them",
         (),
         includes_of("launch"),
         within=("src/folders/", "src/folder_use/")),
    Rule("skins-from-msa-or-ipc",
         "the skins build on the accounts, which build on the Microsoft sign-in, and the companion mod's "
         "channel lies below both: a pure helper they share belongs in the platform layer, and a call into the "
         "skins is a hook the start-up wires",
         (),
         includes_of("skins"),
         within=("src/msa/", "src/ipc/")),
    Rule("friends-from-tunnel",
         "the relay's tunnel carries bytes for the friends side, which starts it: what the tunnel tells the "
         "friends side (the world closed) is a callback it is given, and the hosted world's state is the "
         "friends side's",
         (),
         includes_of("friends"),
         within=("src/tunnel/",)),
]


def check_text(text, path, code=None):
    code = blank_out(text) if code is None else code
    found = []
    for rule in RULES:
        if rule.allowed(path):
            continue
        for at in rule.find(text if getattr(rule.find, "on_text", False) else code):
            found.append((code.count("\n", 0, at) + 1, rule))
    return sorted(found, key=lambda f: (f[0], f[1].name))


def self_check(path):
    text = read(path)
    lines = text.split("\n")
    expected, reported = set(), set()
    learn_result_functions([blank_out(text)])
    DATA_FILE_NAMES.clear()
    sections = [(n, m.group(1).strip()) for n, line in enumerate(lines) if (m := re.match(r"\s*//\s*as:\s*(\S+)", line))]
    if not sections:
        print(f"{path}: no `// as: PATH` section")
        return 1
    for i, (start, as_path) in enumerate(sections):
        end = sections[i + 1][0] if i + 1 < len(sections) else len(lines)
        # The section alone, with the lines before it left blank so numbers stay.
        section = "\n" * start + "\n".join(lines[start:end])
        if as_path == DATA_FILES_HEADER:
            learn_data_file_names(section)
        for line, rule in check_text(section, as_path):
            reported.add((line, rule.name))
    for n, line in enumerate(lines, 1):
        for m in re.finditer(r"//\s*bad\s+([\w-]+)", line):
            expected.add((n, m.group(1)))
    status = 0
    for line, name in sorted(expected - reported):
        print(f"{path}:{line}: not reported as {name} but marked so")
        status = 1
    for line, name in sorted(reported - expected):
        print(f"{path}:{line}: reported as {name} but not marked so")
        status = 1
    for rule in RULES:
        if not any(name == rule.name for _, name in expected):
            print(f"{path}: no case marks a use {rule.name} must report")
            status = 1
    return status


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-check":
        return self_check(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree = os.path.dirname(os.path.abspath(argv[1]))
    status = 0
    texts = {path: read(path) for path in source_files([argv[1]])}
    codes = {path: blank_out(text) for path, text in texts.items()}
    learn_result_functions(codes.values())
    header = os.path.join(tree, DATA_FILES_HEADER)
    if os.path.isfile(header):
        learn_data_file_names(read(header))
    for path, text in texts.items():
        relative = os.path.relpath(os.path.abspath(path), tree).replace(os.sep, "/")
        for line, rule in check_text(text, relative, codes[path]):
            print(f"{path}:{line}: {rule.name}: {rule.reason}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

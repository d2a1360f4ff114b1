#!/usr/bin/env python3
"""Keeps the file-local names of the launcher's sources apart.

The core library compiles in batches: neighbouring .cpp files are included
into one translation unit (a unity build). A helper in one file's anonymous
namespace then sits beside the other files' helpers of the same namespace.
Two helpers of one name and one signature stop the build, which is harmless;
two of one name and different parameters quietly become overloads, and a
call in one file may bind to the other file's helper (a log line under the
wrong subsystem, a different error text). Which files share a batch changes
whenever a file is added, so every file-local name is kept unique across
the sources the batches are made of.

Names declared at the top of an anonymous namespace count: functions,
variables and constants, types, aliases. Namespace aliases and using-
declarations name something that exists elsewhere and may repeat.

Usage: file_local_names.py SRC_FOLDER     prints FILE:LINE: name also at OTHER, exits 1 if any
       file_local_names.py --self-check FILE
           FILE holds sections headed `// as: PATH`; every line marked
           `// bad` must be reported and no other line may be.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from try_shapes import blank_out  # noqa: E402

KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof", "noexcept",
            "static_assert", "operator", "requires", "co_return", "co_await", "throw", "new", "delete"}
TYPE_HEAD = re.compile(r"^\s*(?:template\s*<[^{};]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)")
ALIAS_HEAD = re.compile(r"^\s*(?:template\s*<[^{};]*>\s*)?using\s+(\w+)\s*=")


def anonymous_namespaces(code):
    """(start, end) of the body of each `namespace {`."""
    for m in re.finditer(r"\bnamespace\s*\{", code):
        depth, i = 0, m.end() - 1
        while i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        yield m.end(), i


def top_level_heads(code, start, end):
    """The text of each declaration at the top of [start, end): what comes
    before its first `{` or `;` at depth 0, with its offset."""
    depth, head_start, i = 0, start, start
    parens = 0
    while i < end:
        c = code[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c == "{" and parens == 0:
            if depth == 0:
                yield head_start, code[head_start:i]
            depth += 1
        elif c == "}" and parens == 0:
            depth -= 1
            if depth == 0:
                head_start = i + 1
        elif c == ";" and depth == 0 and parens == 0:
            yield head_start, code[head_start:i]
            head_start = i + 1
        i += 1


def declared_name(head):
    """(name, its offset in the stripped head) or None."""
    text = head.strip()
    if not text or text.startswith(("namespace", "using namespace", "extern", "friend")):
        return None
    if text.startswith("using") and not ALIAS_HEAD.match(text):
        return None  # a using-declaration
    for pattern in (ALIAS_HEAD, TYPE_HEAD):
        m = pattern.match(text)
        if m:
            return m.group(1), m.start(1)
    # A function: the identifier before the first `(` at the top; a variable:
    # the last identifier before `=`, `{` or `[`.
    paren = text.find("(")
    equals = text.find("=")
    if paren != -1 and (equals == -1 or paren < equals):
        m = re.search(r"(~?\w+)\s*$", text[:paren])
    else:
        cut = equals if equals != -1 else len(text)
        m = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", text[:cut])
    if not m or m.group(1) in KEYWORDS or "operator" in text[:paren if paren != -1 else len(text)].split():
        return None
    return m.group(1), m.start(1)


def file_local_names(path, text):
    code = blank_out(text)
    found = []
    for start, end in anonymous_namespaces(code):
        for offset, head in top_level_heads(code, start, end):
            declared = declared_name(head)
            if declared:
                name, at = declared
                line = code.count("\n", 0, offset + len(head) - len(head.lstrip()) + at) + 1
                found.append((name, line))
    return found


def check(files):
    """files: [(path, text)] -> [(path, line, message)]"""
    first = {}
    reports = []
    for path, text in files:
        if is_apart(path):
            continue
        seen_here = set()
        for name, line in file_local_names(path, text):
            if name in seen_here:
                continue  # overloads within one file are that file's own choice
            seen_here.add(name)
            if name in first:
                other_path, other_line = first[name]
                reports.append((path, line, f"file-local `{name}` is also declared at {other_path}:{other_line}: "
                                            "files compiled in one batch would share it; give one a name of its own"))
            else:
                first[name] = (path, line)
    return reports


# The window's files compile one by one, apart from the core's batches.
APART = ("shell",)


def is_apart(path):
    parts = path.split("/")
    return len(parts) > 1 and parts[1] in APART


def sources(root):
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if name.endswith(".cpp"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, os.path.dirname(root.rstrip("/"))), f.read()


def self_check(cases_path):
    with open(cases_path, encoding="utf-8") as f:
        text = f.read()
    sections = re.split(r"^// as: (\S+)\n", text, flags=re.M)[1:]
    files = list(zip(sections[0::2], sections[1::2]))
    expected = {(path, i + 1) for path, body in files for i, line in enumerate(body.splitlines())
                if re.search(r"//\s*bad\b", line)}
    reported = {(path, line) for path, line, _ in check(files)}
    ok = True
    for path, line in sorted(expected - reported):
        print(f"{path}:{line}: not reported")
        ok = False
    for path, line in sorted(reported - expected):
        print(f"{path}:{line}: reported, not marked bad")
        ok = False
    return 0 if ok else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-check":
        return self_check(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    reports = check(list(sources(argv[1])))
    for path, line, message in reports:
        print(f"{path}:{line}: {message}")
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

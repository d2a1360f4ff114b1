#!/usr/bin/env python3
"""Keeps the file-local names of batched sources apart.

The core library, the test support and the tests each compile in batches:
neighbouring .cpp files are included into one translation unit (a unity
build). Whatever one file keeps to itself then sits beside what the other
files of its batch keep, and beside everything they declare:

- a helper in an anonymous namespace (or in a namespace inside one), or a
  `static` function or variable, meets the other files' file-local names:
  two of one name and one signature stop the build, which is harmless; two
  of one name and different parameters quietly become overloads, and a call
  in one file may bind to the other file's helper (a log line under the
  wrong subsystem, a different error text);
- a file-local function of the name of a public function of the same
  namespace (declared in a header or in another batched file) joins its
  overloads the same way;
- a using-directive at namespace scope reaches every file after it in the
  batch, whose unqualified names may then find another namespace's;
- a macro a file defines rewrites every file after it in the batch.

Which files share a batch changes whenever a file is added, so every
file-local name is kept unique across the files a target batches, a
file-local function never takes a public one's name, using-directives stay
inside functions (the standard's literal suffixes aside: the standard keeps
those names to itself, so they cannot meet a program's), and a macro
defined in a batched file is undefined at its end.

Types, aliases, variables and constants count as file-local names too.
Namespace aliases and using-declarations name something that exists
elsewhere and may repeat. A test macro at namespace scope (TEST(...)) names
a class of its own that the test framework keeps unique.

Usage: file_local_names.py ROOT       reads ROOT/src and ROOT/tests as the
                                       build batches them; prints
                                       FILE:LINE: message, exits 1 if any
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
TEMPLATE_HEAD = r"(?:template\s*<[^{};]*>\s*)?"
TYPE_HEAD = re.compile(r"^\s*" + TEMPLATE_HEAD + r"(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)")
ALIAS_HEAD = re.compile(r"^\s*" + TEMPLATE_HEAD + r"using\s+(\w+)\s*=")
NAMESPACE_HEAD = re.compile(r"^\s*(?:inline\s+)?namespace\s*((?:\w+\s*::\s*)*\w+)?\s*$")
USING_DIRECTIVE = re.compile(r"^\s*using\s+namespace\s+((?:::)?[\w:\s]+?)\s*$")
STATIC_HEAD = re.compile(r"^\s*" + TEMPLATE_HEAD + r"(?:(?:inline|constexpr|const|\[\[\w+\]\])\s+)*static\b")
# Suffixes only: the standard keeps their names (no leading underscore) to itself.
LITERAL_NAMESPACES = re.compile(r"^(?:::)?std::(?:\w+::)?(?:\w*literals)$")
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*$")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)", re.M)
UNDEF = re.compile(r"^[ \t]*#[ \t]*undef[ \t]+(\w+)", re.M)


def matching_brace(code, open_at, end):
    depth = 0
    for i in range(open_at, end):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return end


def top_level_heads(code, start, end):
    """Each declaration at the top of [start, end): (offset, the text before
    its first `{` or `;` at depth 0, the body's (start, end) or None)."""
    head_start, i, parens = start, start, 0
    while i < end:
        c = code[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c == "{" and parens == 0:
            close = matching_brace(code, i, end)
            yield head_start, code[head_start:i], (i + 1, close)
            i = close
            head_start = i + 1
        elif c == ";" and parens == 0:
            yield head_start, code[head_start:i], None
            head_start = i + 1
        i += 1


def declared_name(head):
    """(name, its offset in the stripped head, is a function) or None."""
    text = head.strip()
    if not text or text.startswith(("namespace", "using namespace", "extern", "friend", "static_assert")):
        return None
    if text.startswith("using") and not ALIAS_HEAD.match(text):
        return None  # a using-declaration
    for pattern in (ALIAS_HEAD, TYPE_HEAD):
        m = pattern.match(text)
        if m:
            return m.group(1), m.start(1), False
    # A function: the identifier before the first `(` at the top; a variable:
    # the last identifier before `=`, `{` or `[`.
    paren = text.find("(")
    equals = text.find("=")
    function = paren != -1 and (equals == -1 or paren < equals)
    if function:
        m = re.search(r"(~?\w+)\s*$", text[:paren])
    else:
        cut = equals if equals != -1 else len(text)
        m = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", text[:cut])
    if not m or m.group(1) in KEYWORDS or "operator" in text[:paren if paren != -1 else len(text)].split():
        return None
    if function and (MACRO_CALL.match(m.group(1)) or text[:m.start(1)].rstrip().endswith("::")):
        return None  # a macro's use, or a member or a qualified name defined here
    return m.group(1), m.start(1), function


class Declarations:
    def __init__(self):
        self.local = []       # (name, line, namespace, is a function)
        self.public = []      # (name, line, namespace) of functions
        self.directives = []  # (line, namespace named)
        self.macros = []      # (name, line) defined and left defined


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def declarations(text):
    code = blank_out(text)
    found = Declarations()

    def walk(start, end, scope, file_local):
        for offset, head, body in top_level_heads(code, start, end):
            at = offset + len(head) - len(head.lstrip())
            namespace = NAMESPACE_HEAD.match(head) if body else None
            if namespace:
                inner = [part.strip() for part in (namespace.group(1) or "").split("::") if part.strip()]
                walk(body[0], body[1], scope + inner, file_local or not inner)
                continue
            if body and head.strip().startswith("extern"):
                walk(body[0], body[1], scope, file_local)  # extern "C" { ... }
                continue
            directive = USING_DIRECTIVE.match(head)
            if directive and body is None:
                found.directives.append((line_of(code, at), re.sub(r"\s+", "", directive.group(1))))
                continue
            declared = declared_name(head)
            if not declared:
                continue
            name, name_at, function = declared
            line = line_of(code, at + name_at)
            if file_local or STATIC_HEAD.match(head):
                found.local.append((name, line, "::".join(scope), function))
            elif function:
                found.public.append((name, line, "::".join(scope)))

    walk(0, len(code), [], False)
    undefined = set(UNDEF.findall(text))
    found.macros = [(m.group(1), line_of(text, m.start(1))) for m in DEFINE.finditer(text)
                    if m.group(1) not in undefined]
    return found


# What each batched target compiles, as the CMake files make them; the window
# (src/shell) and the two files with their own flags compile one by one. The
# download library inside the core batches apart from the rest of src/, but
# its names are kept apart from the rest's too: a file may move between them.
def batch_of(path):
    if not path.endswith(".cpp"):
        return None
    if path.startswith("src/"):
        if path.startswith("src/shell/") or path in ("src/platform/secret_store.cpp", "src/platform/trash.cpp"):
            return None
        return "core"
    if path.startswith("tests/support/"):
        return "test support"
    if path.startswith("tests/") and path.endswith("_test.cpp") and not path.startswith(("tests/shell/", "tests/ui/")):
        return "tests"
    return None


def visible_headers(path):
    return path.endswith(".h") and path.startswith(("src/", "tests/"))


def check(files):
    """files: [(path, text)] -> [(path, line, message)]"""
    parsed = [(path, batch_of(path), declarations(text)) for path, text in files]
    # Public functions anywhere a batched file may see them: the headers of
    # the launcher and its tests, and each batch's own files.
    public = {}
    for path, batch, found in parsed:
        if batch is None and not visible_headers(path):
            continue
        for name, line, namespace in found.public:
            public.setdefault((batch, namespace, name), (path, line))
            if batch is None:
                public.setdefault((None, namespace, name), (path, line))
    reports = []
    first = {}
    for path, batch, found in parsed:
        if batch is None:
            continue
        seen_here = set()
        for name, line, namespace, function in found.local:
            if function:
                other = public.get((None, namespace, name)) or public.get((batch, namespace, name))
                if other:
                    reports.append((path, line, f"file-local `{name}` is also a public function of `{namespace}` at "
                                                f"{other[0]}:{other[1]}: in one batch the two become overloads; "
                                                "give the file's own a name of its own"))
                    continue
            if name in seen_here:
                continue  # overloads within one file are that file's own choice
            seen_here.add(name)
            if (batch, name) in first:
                other_path, other_line = first[(batch, name)]
                reports.append((path, line, f"file-local `{name}` is also declared at {other_path}:{other_line}: "
                                            "files compiled in one batch would share it; give one a name of its own"))
            else:
                first[(batch, name)] = (path, line)
        for line, named in found.directives:
            if not LITERAL_NAMESPACES.match(named):
                reports.append((path, line, f"`using namespace {named};` outside a function reaches the files "
                                            "after this one in its batch: qualify the names, or put it in the "
                                            "functions that use them"))
        for name, line in found.macros:
            reports.append((path, line, f"macro `{name}` stays defined for the files after this one in its batch: "
                                        "#undef it at the file's end, or make it a function or a constant"))
    return sorted(reports)


def sources(root):
    for top in ("src", "tests"):
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        yield os.path.relpath(path, root).replace(os.sep, "/"), f.read()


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
        print(f"{os.path.join(argv[1], path)}:{line}: {message}")
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

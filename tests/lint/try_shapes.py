#!/usr/bin/env python3
"""Finds TRY/CO_TRY uses that g++ 12 miscompiles.

TRY and CO_TRY are statement expressions that may return from the enclosing
function. When that return happens while another object of the same
full-expression is already built (an earlier member of a braced initialiser,
an earlier argument of a call, the left side of an operator), g++ 12 never
destroys that object, or destroys it twice inside a coroutine. The value
has to be computed into a named local first. The shapes allowed are:

    TRY(expr);                         a statement of its own
    return TRY(expr);                  (or co_return)
    <declaration or lvalue> = TRY(expr);
    if (TRY(expr)) / if (!TRY(expr))   the whole condition (also while)

each possibly behind `if (...)`, `else`, `for (...)` or `while (...)`.

Usage: try_shapes.py PATH...      prints FILE:LINE: reason, exits 1 if any
       try_shapes.py --self-check FILE
           FILE marks each line that must be reported with `// bad`; exits 1
           unless exactly those lines are reported.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc", ".c")
TRY_CALL = re.compile(r"\b(?:CO_)?TRY\s*\(")
CONDITION_KEYWORDS = ("if", "while")
CONTROL_KEYWORDS = ("if", "for", "while", "switch")
BLOCK_AFTER = ("else", "do", "try", "mutable", "noexcept", "const", "override", "final")
SCOPE_KEYWORDS = ("namespace", "struct", "class", "union", "enum", "extern")


def blank_out(text):
    """Replaces comments, string and character literals and preprocessor
    lines by spaces, keeping every newline so positions keep their lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#" or (line_start and c in " \t" and text[i:].lstrip(" \t").startswith("#")):
            # A preprocessor line with its continuations (the TRY macros themselves).
            j = i
            while j < n:
                k = text.find("\n", j)
                if k == -1:
                    k = n
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if c not in " \t":
            line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            k = n if k == -1 else k
            out.append(" " * (k - i))
            i = k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k == -1 else k + 2
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + raw.group(1) + '"', i + raw.end())
            k = n if end == -1 else end + len(raw.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            k = min(j + 1, n)
            out.append(" " * (k - i))
            i = k
            continue
        out.append(c)
        i += 1
    return "".join(out)


def matching_close(code, open_at):
    """Index of the bracket closing the one at open_at, or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for i in range(open_at, len(code)):
        c = code[i]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return i
    return -1


def previous_word(code, end):
    """The identifier (or single punctuation character) that ends just before
    end, skipping spaces, and where it starts."""
    i = end
    while i > 0 and code[i - 1].isspace():
        i -= 1
    j = i
    while j > 0 and (code[j - 1].isalnum() or code[j - 1] == "_"):
        j -= 1
    if j < i:
        return code[j:i], j
    return (code[i - 1], i - 1) if i > 0 else ("", 0)


def brace_opens_block(code, brace):
    """Whether the { at brace opens a block or a body (not an initialiser)."""
    word, at = previous_word(code, brace)
    if word in ("", ")", ";", "{", "}", "]", ":") or word in BLOCK_AFTER:
        return True
    # A trailing return type: `) -> Result<T> {` or `[...](...) -> T {`.
    segment_start = max(code.rfind(c, 0, brace) for c in ");{}")
    if "->" in code[segment_start:brace] and code[segment_start] == ")":
        return True
    # The head of a namespace, class or enum.
    statement_start = max(code.rfind(c, 0, brace) for c in ";{}") + 1
    head = code[statement_start:brace].split()
    return bool(head) and head[0] in SCOPE_KEYWORDS or (len(head) > 1 and head[0] == "template")


def strip_control_headers(code, start, end):
    """Skips `if (...)`, `for (...)`, `while (...)`, `else` and `do` in front of
    a statement; answers where the statement proper starts."""
    i = start
    while True:
        while i < end and code[i].isspace():
            i += 1
        m = re.match(r"(else|do)\b", code[i:end])
        if m:
            i += m.end()
            continue
        m = re.match(r"(if\s+constexpr|if|for|while|switch)\s*\(", code[i:end])
        if m:
            close = matching_close(code, i + m.end() - 1)
            if close == -1 or close >= end:
                return i
            i = close + 1
            continue
        return i


def check_use(code, at):
    """Why the TRY starting at `at` is misplaced, or None if its shape is allowed."""
    open_paren = code.index("(", at)
    close = matching_close(code, open_paren)
    if close == -1:
        return "unbalanced brackets after TRY"
    # The innermost bracket around the use, or the start of the statement.
    depth = 0
    i = at - 1
    opener = None
    while i >= 0:
        c = code[i]
        if c in ")]":
            depth += 1
        elif c == "}":
            if depth == 0:
                break
            depth += 1
        elif c in "([{":
            if depth == 0:
                opener = i
                break
            depth -= 1
        elif c == ";" and depth == 0:
            break
        i -= 1
    after = code[close + 1:].lstrip()

    if opener is not None and code[opener] == "(":
        word, _ = previous_word(code, opener)
        if word in CONDITION_KEYWORDS or word == "constexpr":
            inner_before = code[opener + 1:at].strip()
            inner_after = code[close + 1:matching_close(code, opener)].strip()
            if inner_before in ("", "!") and inner_after == "":
                return None
            return "TRY inside a larger condition; compute it into a local first"
        return "TRY inside an argument list or parentheses; compute it into a local first"
    if opener is not None and code[opener] == "[":
        return "TRY inside brackets; compute it into a local first"
    if opener is not None and not brace_opens_block(code, opener):
        return "TRY inside a braced initialiser; compute it into a local first"

    statement = strip_control_headers(code, i + 1, at)
    prefix = code[statement:at].strip()
    if not after.startswith(";"):
        return "TRY inside a larger expression; compute it into a local first"
    if prefix in ("", "return", "co_return"):
        return None
    if prefix.endswith("=") and not re.search(r"[=!<>+\-*/%&|^]=$|==$", prefix):
        target = prefix[:-1]
        if "(" not in target and "{" not in target and "?" not in target:
            return None
    return "TRY inside a larger expression; compute it into a local first"


def check_text(text):
    code = blank_out(text)
    found = []
    for m in TRY_CALL.finditer(code):
        reason = check_use(code, m.start())
        if reason:
            found.append((code.count("\n", 0, m.start()) + 1, reason))
    return found


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for root, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if d != "node_modules" and not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def self_check(path):
    text = read(path)
    expected = {n for n, line in enumerate(text.split("\n"), 1) if re.search(r"//\s*bad\b", line)}
    reported = {line for line, _ in check_text(text)}
    for line in sorted(expected - reported):
        print(f"{path}:{line}: not reported but marked bad")
    for line in sorted(reported - expected):
        print(f"{path}:{line}: reported but not marked bad")
    if not expected:
        print(f"{path}: marks no line as bad")
        return 1
    return 0 if expected == reported else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-check":
        return self_check(argv[2])
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    status = 0
    for path in source_files(argv[1:]):
        for line, reason in check_text(read(path)):
            print(f"{path}:{line}: {reason}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

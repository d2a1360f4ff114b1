#!/usr/bin/env python3
"""Keeps the launcher's rooms in an order: no two include each other.

A room is a folder right below src/ (src/auth, src/friends), and each folder
below src/minecraft/ is one of its own (src/minecraft/download). A room may
include a lower one; when includes lead from a room back to itself, through
others or directly, the rooms in that loop can be neither understood nor
built alone, and the loop is reported with one include per step, so the
writer sees which include to move.

Usage: room_cycles.py SRC_FOLDER     prints each loop, exits 1 if any
       room_cycles.py --self-check FILE
           FILE holds sections headed `// as: PATH` (a file of the tree, its
           includes in the lines below) and lines `// loop: ROOM ROOM ...`;
           the rooms reported in loops together must be exactly the groups
           the `loop` lines name, and at least one must be named.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from try_shapes import read, source_files  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
ROOMS_OF_ROOMS = ("minecraft",)  # folders whose subfolders are rooms


def room_of(path):
    """The room of a path relative to src/, or None for a file right in it."""
    parts = path.split("/")
    if parts[0] in ROOMS_OF_ROOMS and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def include_edges(files):
    """{(room, included room): [(path, line), ...]} for files {path below src/: text}."""
    rooms = {room_of(path) for path in files} - {None}
    edges = {}
    for path, text in sorted(files.items()):
        room = room_of(path)
        if room is None:
            continue
        for m in INCLUDE.finditer(text):
            target = room_of(m.group(1))
            # Only the tree's own rooms: a quoted library header is none.
            if target in rooms and target != room:
                line = text.count("\n", 0, m.start()) + 1
                edges.setdefault((room, target), []).append((path, line))
    return edges


def loops(edges):
    """The groups of rooms that reach each other (strongly connected, more than one), sorted."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    order, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(room):
        order[room] = low[room] = len(order)
        stack.append(room)
        on_stack.add(room)
        for nxt in sorted(graph[room]):
            if nxt not in order:
                visit(nxt)
                low[room] = min(low[room], low[nxt])
            elif nxt in on_stack:
                low[room] = min(low[room], order[nxt])
        if low[room] == order[room]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == room:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(max(1000, 4 * len(graph)))
    for room in sorted(graph):
        if room not in order:
            visit(room)
    return sorted(groups)


def shortest_loop(group, edges):
    """A shortest way from the group's first room back to it, within the group."""
    start = group[0]
    came_from = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for room in frontier:
            for nxt in group:
                if (room, nxt) not in edges:
                    continue
                if nxt == start:
                    path = [start]
                    while room is not None:
                        path.append(room)
                        room = came_from[room]
                    return list(reversed(path))
                if nxt not in came_from:
                    came_from[nxt] = room
                    following.append(nxt)
        frontier = following
    return [start]


def report(files):
    edges = include_edges(files)
    found = loops(edges)
    lines = []
    for group in found:
        lines.append(f"rooms {', '.join(group)} include each other:")
        way = shortest_loop(group, edges)
        for a, b in zip(way, way[1:]):
            path, line = edges[(a, b)][0]
            more = len(edges[(a, b)]) - 1
            also = f" (and {more} more)" if more else ""
            lines.append(f"  {a} -> {b}: src/{path}:{line}{also}")
    return found, lines


def tree_files(src):
    files = {}
    for path in source_files([src]):
        files[os.path.relpath(path, src).replace(os.sep, "/")] = read(path)
    return files


def self_check(path):
    text = read(path)
    files, expected, current = {}, [], None
    for line in text.split("\n"):
        if m := re.match(r"\s*//\s*as:\s*src/(\S+)", line):
            current = m.group(1)
            files[current] = ""
        elif m := re.match(r"\s*//\s*loop:\s*(.+)", line):
            expected.append(sorted(m.group(1).split()))
        elif current is not None:
            files[current] += line + "\n"
    if not expected:
        print(f"{path}: no `// loop:` line names a loop the check must find")
        return 1
    found, lines = report(files)
    status = 0
    for group in found:
        if group not in expected:
            print(f"{path}: reported rooms {' '.join(group)} but no loop line names them")
            status = 1
    for group in expected:
        if group not in found:
            print(f"{path}: rooms {' '.join(group)} not reported as a loop")
            status = 1
    if status:
        print("\n".join(lines))
    return status


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-check":
        return self_check(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found, lines = report(tree_files(argv[1]))
    if lines:
        print("\n".join(lines))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

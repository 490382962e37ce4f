#!/usr/bin/env python3
"""Checks that the program's includes go down the layers and that no folder cycle exists.

Run from the tree's root with no arguments (./test.sh does). Layers, top to bottom:

    game -> services -> door -> util -> platform

A file may include headers of its own layer and of the layers below it, never above. Inside
door the subfolders are in one direction as well, top to bottom:

    door/sysop -> door/term -> door/serial -> door/dropfile -> door/core

so door/core includes no other door folder, door/dropfile only door/core, and so on. Any
folder cycle (a folder that reaches itself through includes) is reported too, and so is a file
cycle: a unit (a .h with its .cpp) that reaches itself through the includes of other units.
Tests, tools and benchmarks may include anything and are not checked.

Exit status 0 when all is well, 1 with one line per finding otherwise.
"""
import os
import re
import sys

LAYERS = ["platform", "util", "door", "services", "game"]
DOOR_FOLDERS = ["door/core", "door/dropfile", "door/serial", "door/term", "door/sysop"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    return os.path.dirname(path)


def rank(folder):
    """(layer, door subfolder) of a folder; None for folders outside the program."""
    top = folder.split("/")[0]
    if top not in LAYERS:
        return None
    sub = DOOR_FOLDERS.index(folder) if folder in DOOR_FOLDERS else -1
    return LAYERS.index(top), sub


def source_files(root):
    for layer in LAYERS:
        for d, dirs, files in os.walk(os.path.join(root, layer)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(d, f), root)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m and os.path.isfile(os.path.join(root, m.group(1))):
                yield number, m.group(1)


def find_cycle(edges):
    """One folder cycle as a list of folders, or None."""
    state = {}

    def visit(node, trail):
        state[node] = 1
        trail.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail)
                if found:
                    return found
        trail.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def check(root):
    findings = []
    edges = {}
    unit_edges = {}
    for path in source_files(root):
        mine = rank(folder_of(path))
        for number, target in includes(root, path):
            theirs = rank(folder_of(target))
            if theirs is None or mine is None:
                continue
            if unit_of(target) != unit_of(path):
                unit_edges.setdefault(unit_of(path), set()).add(unit_of(target))
            if folder_of(target) != folder_of(path):
                edges.setdefault(folder_of(path), set()).add(folder_of(target))
            if theirs[0] > mine[0]:
                findings.append("%s:%d: includes %s, a layer above (%s over %s)" %
                                (path, number, target, target.split("/")[0], path.split("/")[0]))
            elif theirs[0] == mine[0] and theirs[1] > mine[1] >= 0:
                findings.append("%s:%d: includes %s, against the door direction (%s)" %
                                (path, number, target, " -> ".join(reversed(DOOR_FOLDERS))))
    cycle = find_cycle(edges)
    if cycle:
        findings.append("folder cycle: " + " -> ".join(cycle))
    cycle = find_cycle(unit_edges)
    if cycle:
        findings.append("file cycle: " + " -> ".join(cycle))
    return findings


def main():
    if len(sys.argv) != 1:
        sys.exit("usage: tools/check_layers.py (from the tree's root, no arguments)")
    findings = check(".")
    for line in findings:
        print("check_layers: " + line, file=sys.stderr)
    if findings:
        sys.exit(1)
    print("check_layers: every include goes down the layers")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The include graph of src/ as the compiler resolves it, checked against the layers.

Every file of src/ that the build compiles or includes is preprocessed on its
own (g++ -E -H) with the flags compile_commands.json gives its folder. -H
prints the tree of files the preprocessor entered; each parent -> child in it
is an include the compiler resolved, whatever its spelling ("..", <...>, any
extension). A header already entered is not shown again inside the same run,
but its own run shows its includes, so every file reaches in this graph what
it reaches in the build: an upward include or a loop cannot hide.

Findings, one line each:
  UPWARD   a file includes one of a folder above its own in the layer order
  UNKNOWN  a folder of src/ that is in no layer
  OUTSIDE  an include that resolves to a file of src/ outside every folder
  LOOP     files that include each other in a circle, where a header and the
           sources of the same name count as one unit (x.h + x.cpp)
  ERROR    a file the preprocessor cannot read
Exit status: 0 clean, 1 findings, 2 the check could not run.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict, deque
from concurrent.futures import ThreadPoolExecutor

# Bottom up: a folder may include only itself and the folders before it.
LAYERS = ["base", "text", "sysinfo", "data", "camera", "core", "http", "app"]
SOURCE_EXTENSIONS = (".cpp", ".cc", ".cxx", ".c")
# "." per depth, then "!" or "x" for a precompiled header, then the path.
TREE_LINE = re.compile(r"^(\.+)[!x]? (.+)$")


class Command:
    """How to preprocess one file: the compile command without its output."""

    def __init__(self, directory, args):
        self.directory = directory
        self.args = args

    def preprocess(self, path):
        args = list(self.args)
        if not path.endswith(SOURCE_EXTENSIONS):
            args += ["-x", "c++"]
        # Directives only: the includes and the conditions around them, no
        # macro expansion of the text, which halves the time.
        return args + ["-E", "-fdirectives-only", "-H", "-w", "-o", os.devnull, path]


def load_commands(database, src):
    """The preprocessing command of each file of src/ the database lists."""
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"cannot read {database}: {e}")
    commands = {}
    for entry in entries:
        directory = entry["directory"]
        path = os.path.realpath(os.path.join(directory, entry["file"]))
        # A file removed since the build was configured is still listed.
        if not inside(path, src) or path in commands or not os.path.isfile(path):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        commands[path] = Command(directory, strip_output(args, directory, path))
    return commands


def strip_output(args, directory, source):
    """Drops the launcher, the source, the object and the dependency-file flags."""
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg in ("-c", "-MD", "-MMD") or arg.startswith(("-MF", "-MT", "-MQ")):
            pass
        elif os.path.realpath(os.path.join(directory, arg)) == source:
            pass
        else:
            kept.append(arg)
    return kept


def command_for(path, commands):
    """The file's own command, else one of its folder's, else any of src/."""
    if path in commands:
        return commands[path]
    folder = os.path.dirname(path)
    for other in sorted(commands):
        if os.path.dirname(other) == folder:
            return commands[other]
    return commands[sorted(commands)[0]]


def include_tree(path, command):
    """(parent, child) for every include the run of `path` entered; errors."""
    try:
        run = subprocess.run(
            command.preprocess(path), cwd=command.directory, capture_output=True, text=True
        )
    except OSError as e:
        fail(f"cannot run {command.args[0]} in {command.directory}: {e}")
    edges, stack = set(), [path]
    for line in run.stderr.splitlines():
        m = TREE_LINE.match(line)
        if not m:
            continue
        depth = len(m.group(1))
        child = os.path.realpath(os.path.join(command.directory, m.group(2)))
        del stack[depth:]
        edges.add((stack[depth - 1], child))
        stack.append(child)
    errors = [l for l in run.stderr.splitlines() if "error" in l] if run.returncode else []
    if run.returncode and not errors:
        errors = [f"{command.args[0]} exited with status {run.returncode}"]
    return edges, errors


def graph(src, commands, jobs):
    """Every include edge between files of src/, and the preprocessing errors."""
    pending = set(commands)
    for root, _, files in os.walk(src):
        pending.update(os.path.join(root, f) for f in files if f.endswith(SOURCE_EXTENSIONS))
    done, edges, errors = set(), set(), {}
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        while pending:
            batch = sorted(pending)
            done.update(batch)
            runs = pool.map(lambda p: include_tree(p, command_for(p, commands)), batch)
            for path, (found, errs) in zip(batch, runs):
                if errs:
                    errors[path] = errs
                edges.update((a, b) for a, b in found if inside(a, src) and inside(b, src))
            # Headers run on their own too: inside a run a header already
            # entered hides what it includes a second time.
            pending = {b for _, b in edges} - done
    return edges, errors


def inside(path, src):
    return path.startswith(src + os.sep)


def folder_of(rel):
    parts = rel.split("/")
    return parts[0] if len(parts) > 1 else None


def unit_of(rel):
    return os.path.splitext(rel)[0]


def find_loops(file_edges):
    """Each group of units that include each other: a shortest circle in it and
    one file include per step."""
    units, example = defaultdict(set), {}
    for a, b in sorted(file_edges):
        ua, ub = unit_of(a), unit_of(b)
        if ua != ub:
            units[ua].add(ub)
            example.setdefault((ua, ub), (a, b))
    loops = []
    for group in strongly_connected(units):
        if len(group) < 2:
            continue
        start = min(group)
        circle = shortest_circle(start, units, group)
        steps = [example[(circle[i], circle[i + 1])] for i in range(len(circle) - 1)]
        loops.append((circle, steps, sorted(group)))
    return sorted(loops)


def strongly_connected(succ):
    """Tarjan's components of the graph `succ` (node -> set of nodes)."""
    nodes = sorted(set(succ) | {b for bs in succ.values() for b in bs})
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(succ.get(root, ()))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = set()
                    while True:
                        n = stack.pop()
                        on_stack.discard(n)
                        group.add(n)
                        if n == node:
                            break
                    groups.append(group)
            elif child not in index:
                index[child] = low[child] = len(index)
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(succ.get(child, ())))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
    return groups


def shortest_circle(start, succ, group):
    before, queue = {}, deque([start])
    while queue:
        node = queue.popleft()
        for child in sorted(succ[node] & group):
            if child == start:
                path = [node]
                while path[-1] != start:
                    path.append(before[path[-1]])
                return list(reversed(path)) + [start]
            if child not in before:
                before[child] = node
                queue.append(child)
    raise AssertionError("a component without a circle")


def check(src, commands, jobs):
    edges, errors = graph(src, commands, jobs)
    rel_edges = {(os.path.relpath(a, src), os.path.relpath(b, src)) for a, b in edges}
    findings = []
    for path, errs in sorted(errors.items()):
        findings.append(f"ERROR    cannot preprocess {os.path.relpath(path, src)}: {errs[0]}")

    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)) and name not in LAYERS:
            findings.append(f"UNKNOWN  folder src/{name} is in no layer: add it to the layer list")

    folder_edges = defaultdict(int)
    for a, b in sorted(rel_edges):
        fa, fb = folder_of(a), folder_of(b)
        if fa is None or fb is None:
            outside = a if fa is None else b
            findings.append(f"OUTSIDE  {a} includes {b}: {outside} is a file of src/ outside every layer folder")
        elif fa not in LAYERS or fb not in LAYERS:
            continue  # its folder is reported once above
        elif LAYERS.index(fb) > LAYERS.index(fa):
            findings.append(f"UPWARD   {a} includes {b}: {fa} is below {fb}")
        elif fa != fb:
            folder_edges[(fa, fb)] += 1
    for (fa, fb), count in sorted(folder_edges.items()):
        print(f"ok       {fa} -> {fb} ({count} includes)")

    loops = find_loops(rel_edges)
    for circle, steps, group in loops:
        how = ", ".join(f"{a} includes {b}" for a, b in steps)
        rest = sorted(set(group) - set(circle))
        more = f" (its loop group also holds {', '.join(rest)})" if rest else ""
        findings.append(f"LOOP     {' -> '.join(circle)}: {how}{more}")
    print(f"loops: {len(loops) or 'none'}")

    for line in findings:
        print(line)
    if findings:
        return 1
    print(f"layers: every include points down ({' '.join(LAYERS)}), no include loop")
    return 0


def fail(why):
    print(f"ERROR    {why}", file=sys.stderr)
    sys.exit(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True, help="the src/ folder")
    parser.add_argument("--commands", required=True, help="compile_commands.json of a build of it")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    src = os.path.realpath(options.src)
    commands = load_commands(options.commands, src)
    if not commands:
        fail(f"{options.commands} compiles no file of {src}")
    return check(src, commands, options.jobs)


if __name__ == "__main__":
    sys.exit(main())

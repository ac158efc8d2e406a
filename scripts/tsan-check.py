#!/usr/bin/env python3
"""Reads the thread sanitizer's report files and fails when a report involves our code.

Usage: tsan-check.py SOURCE_ROOT REPORT_FILE...

The sound server's client library (libpulse) and GLib are built without the sanitizer.
They hand memory and objects between their own threads through atomic operations and
lock-free lists the sanitizer cannot see, so it reports races that lie wholly inside them.
A report counts as ours when one of its accesses is made by our code: its first frame is
in our programs (not in a shared library), or it is a sanitizer interceptor other than an
allocator (memcpy, strlen, ...) called straight from our programs. An allocation or free is never taken as our access:
our frames above it may hide a library's allocator, and a freed block used later is what
the address sanitizer build checks. Reports of other kinds (deadlocks, leaks of threads,
signal misuse) count when any frame is ours.

The sound-server connection is stricter: every libpulse call from another thread must hold
the loop's lock, and a call without it races inside libpulse, where the first frame is not
ours. So a race counts as ours too when any frame of either access lies in the connection,
capture-loop or capture-service sources. A race whose two accesses both hold the same lock
(the report lists the locks each access held) cannot be one: the sanitizer has lost track of
that lock (it does after the tests start helper processes with fork while the loop thread
holds it), and such a report is counted apart. A missing lock still shows as an access that
holds none. Exit status 1 when any report is ours.
"""
import os
import re
import sys

ACCESS = re.compile(r"^\s+(Previous )?(Atomic )?(read|write|Read|Write)( of size| \(|$)", re.I)
FRAME = re.compile(r"^\s+#(\d+)\s+(\S+)\s+(.*)$")
# Our files that call libpulse: a race with one of them anywhere on an access's stack is ours.
CONNECTION_FILES = ("platform/pulse/",)
ALLOCATORS = {"malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc",
              "memalign", "valloc", "cfree", "operator"}


def ours(frame_text, root):
    # Code built into our own programs (standard templates instantiated there included) is
    # ours; code in a shared library is not.
    m = re.search(r"\(([^()]+)\+0x[0-9a-f]+\)\s*$", frame_text)
    if m:
        return ".so" not in m.group(1)
    return root in frame_text


def split_reports(text):
    parts = re.split(r"^==================$", text, flags=re.M)
    return [p for p in parts if "WARNING: ThreadSanitizer:" in p]


def in_connection(frames, root):
    return any(root in rest and any(f in rest for f in CONNECTION_FILES) for _, _, rest in frames)


def access_is_ours(frames, root):
    if not frames:
        return False
    if in_connection(frames, root):
        return True
    _, func, rest = frames[0]
    if "libtsan.so" not in rest:
        return ours(rest, root)
    # An interceptor (its frames may repeat): who called it?
    if func in ALLOCATORS or func.startswith("operator"):
        return False
    callers = [f for f in frames if "libtsan.so" not in f[2]]
    return bool(callers) and ours(callers[0][2], root)


MUTEXES = re.compile(r"\(mutexes: ([^)]*)\)")


def under_one_lock(report):
    """Both accesses of a race list a lock in common."""
    held = []
    for line in report.splitlines():
        if ACCESS.match(line) and not line.strip().startswith("Location"):
            m = MUTEXES.search(line)
            held.append({x.split()[-1] for x in m.group(1).split(",")} if m else set())
    return len(held) >= 2 and bool(held[0] & held[1])


def classify(report, root):
    kind = re.search(r"WARNING: ThreadSanitizer: ([^(\n]+)", report).group(1).strip()
    if kind == "data race" and under_one_lock(report):
        return False, "one lock"
    if kind != "data race":
        return any(ours(line, root) for line in report.splitlines() if FRAME.match(line)), kind
    sections, current = [], None
    for line in report.splitlines():
        if ACCESS.match(line) and not line.strip().startswith("Location"):
            current = []
            sections.append(current)
            continue
        if current is not None:
            m = FRAME.match(line)
            if m:
                current.append((int(m.group(1)), m.group(2), m.group(3)))
            elif line.strip() == "":
                current = None
    return any(access_is_ours(frames, root) for frames in sections), kind


def main():
    root, files = sys.argv[1], sys.argv[2:]
    mine, theirs, one_lock = [], 0, 0
    for path in files:
        if not os.path.exists(path):  # no report at all: the glob stayed as it was
            continue
        with open(path, errors="replace") as f:
            for report in split_reports(f.read()):
                is_ours, kind = classify(report, root)
                if is_ours:
                    mine.append(report)
                elif kind == "one lock":
                    one_lock += 1
                else:
                    theirs += 1
    for report in mine:
        print(report)
    print(f"thread sanitizer: {len(mine)} report(s) involving our code, "
          f"{theirs} inside uninstrumented libraries (libpulse, GLib) not counted, "
          f"{one_lock} between accesses under one lock not counted")
    return 1 if mine else 0


if __name__ == "__main__":
    sys.exit(main())

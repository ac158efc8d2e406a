#!/usr/bin/env python3
"""Reads the thread sanitizer's report files and fails when a report involves our code.

Usage: tsan-check.py SOURCE_ROOT REPORT_FILE...

The sound server's client library (libpulse) and GLib are built without the sanitizer.
They hand memory and objects between their own threads through atomic operations and
lock-free lists the sanitizer cannot see, so it reports races that lie wholly inside them.

A report counts as ours, and fails the run, when
- one of its accesses is made by our code: its first frame is in our programs (not in a
  shared library), or it is a sanitizer interceptor other than an allocator (memcpy,
  strlen, ...) called straight from our programs. An allocation or free alone is not taken
  as our access: our frames above it may hide a library's allocator, and a freed block used
  later is what the address sanitizer build checks;
- or any frame of either access lies in a source file of ours where threads meet (the
  sound-server backend, the capture component, the frame tap, the notice window). A race
  there may first show inside a library (libpulse, Qt) that was called without the lock
  that should have kept the two threads apart, so the first frame says nothing;
- for reports of other kinds (deadlocks, leaks of threads, signal misuse): any frame is ours.

Which locks the two accesses held does not matter: a report that involves our code fails
the run even when both list the same lock (the sanitizer may have lost track of a lock, but
it may as well be right, and only a person can tell). Every report read is printed with its
verdict; those that do not count are listed after the ones that do. Exit status 1 when any
report is ours.
"""
import os
import re
import sys

ACCESS = re.compile(r"^\s+(Previous )?(Atomic )?(read|write|Read|Write)( of size| \(|$)", re.I)
FRAME = re.compile(r"^\s+#(\d+)\s+(\S+)\s+(.*)$")
# The source file of a frame: "path/file.cpp:LINE[:COLUMN]" before the module in brackets.
SOURCE = re.compile(r"(\S+?):\d+(?::\d+)?\s+\(")
# Our files where threads meet: a race with one of them anywhere on an access's stack is ours
# (a folder ends with "/", a file's stem with ".").
THREADED_SOURCES = ("platform/pulse/", "capture/", "platform/FrameTap.", "platform/NoticeWindow.")
ALLOCATORS = {"malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc",
              "memalign", "valloc", "cfree", "operator"}
MUTEXES = re.compile(r"\(mutexes: ([^)]*)\)")


def ours(frame_text, root):
    # Code built into our own programs (standard templates instantiated there included) is
    # ours; code in a shared library is not.
    m = re.search(r"\(([^()]+)\+0x[0-9a-f]+\)\s*$", frame_text)
    if m:
        return ".so" not in m.group(1)
    return root in frame_text


def our_source(frame_text, root):
    """The frame's source file relative to `root`, or None when it is not one of ours."""
    m = SOURCE.search(frame_text)
    if not m:
        return None
    path = os.path.normpath(m.group(1))
    if not os.path.isabs(path):
        # A path the compiler was given relative to the build folder (a compiler launcher
        # may shorten them so): ours when the code is built into our programs.
        if not ours(frame_text, root):
            return None
        while path.startswith(".." + os.sep):
            path = path[3:]
        return path
    base = os.path.normpath(root)
    if not path.startswith(base + os.sep):
        return None
    return os.path.relpath(path, base)


def in_threaded_source(frames, root):
    for _, _, rest in frames:
        path = our_source(rest, root)
        if path and any(path.startswith(p) for p in THREADED_SOURCES):
            return True
    return False


def split_reports(text):
    parts = re.split(r"^==================$", text, flags=re.M)
    return [p.strip("\n") for p in parts if "WARNING: ThreadSanitizer:" in p]


def access_is_ours(frames, root):
    if not frames:
        return False
    if in_threaded_source(frames, root):
        return True
    _, func, rest = frames[0]
    if "libtsan.so" not in rest:
        return ours(rest, root)
    # An interceptor (its frames may repeat): who called it?
    if func in ALLOCATORS or func.startswith("operator"):
        return False
    callers = [f for f in frames if "libtsan.so" not in f[2]]
    return bool(callers) and ours(callers[0][2], root)


def accesses(report):
    """Each access of a race: the locks it held and its frames."""
    out, current = [], None
    for line in report.splitlines():
        if ACCESS.match(line) and not line.strip().startswith("Location"):
            m = MUTEXES.search(line)
            locks = {x.split()[-1] for x in m.group(1).split(",")} if m else set()
            current = []
            out.append((locks, current))
            continue
        if current is not None:
            m = FRAME.match(line)
            if m:
                current.append((int(m.group(1)), m.group(2), m.group(3)))
            elif line.strip() == "":
                current = None
    return out


def classify(report, root):
    """(ours, verdict): whether the report fails the run, and a word on why."""
    kind = re.search(r"WARNING: ThreadSanitizer: ([^(\n]+)", report).group(1).strip()
    if kind != "data race":
        mine = any(ours(line, root) for line in report.splitlines() if FRAME.match(line))
        return mine, kind + (", our code" if mine else ", inside libraries")
    races = accesses(report)
    mine = any(access_is_ours(frames, root) for _, frames in races)
    one_lock = len(races) >= 2 and bool(races[0][0] & races[1][0])
    verdict = "data race, " + ("our code" if mine else "inside libraries")
    if one_lock:
        verdict += ", both accesses under one lock"
    return mine, verdict


def main():
    root, files = sys.argv[1], sys.argv[2:]
    mine, theirs = [], []
    for path in files:
        if not os.path.exists(path):  # no report at all: the glob stayed as it was
            continue
        with open(path, errors="replace") as f:
            for report in split_reports(f.read()):
                is_ours, verdict = classify(report, root)
                (mine if is_ours else theirs).append((verdict, path, report))
    for title, reports in (("counted", mine), ("not counted", theirs)):
        for verdict, path, report in reports:
            print(f"== thread sanitizer report, {title} ({verdict}), from {path}")
            print(report)
    one_lock = sum(1 for verdict, _, _ in mine + theirs if "one lock" in verdict)
    print(f"thread sanitizer: {len(mine)} report(s) involving our code, "
          f"{len(theirs)} inside uninstrumented libraries (libpulse, GLib) not counted; "
          f"{one_lock} of all with both accesses under one lock")
    return 1 if mine else 0


if __name__ == "__main__":
    sys.exit(main())

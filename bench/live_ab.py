#!/usr/bin/env python3
"""A/B of whole-program cost in one run: builds of ours, and optionally the bare Qt widget,
measured by bench/whole_program.py in alternating rounds on the same machine, so that the
machine's drift falls on every variant alike.

  bench/live_ab.py --variant new=build --variant old=/path/to/old/build [--bare SIDE]
                   [--variant "default=build --no-live"]
                   [--rounds 3] [--seconds 25] [--] WHOLE_PROGRAM_ARGS...

Each round runs every variant once, in turn; WHOLE_PROGRAM_ARGS (say --live --maximised
--signal tone-noise) go to each run of a build, followed by the variant's own arguments
after its build (--no-live turns a --live of the common arguments off for that variant, so
that one run compares a mode with the default), and only --server, --neighbour, --signal and
--seconds to the bare widget's. Prints each run's figures as it goes, then per variant the
median of the whole program, the window thread and the capture thread (% of one core) and of
the pictures a second, and each variant's cost against the first one's and the bare widget's,
paired by round (median, with the lowest and highest round in brackets).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIGURES = {
    "whole": r"^cpu: ([0-9.]+) %",
    "window": r"^window thread: ([0-9.]+) %",
    "capture": r"^capture thread: ([0-9.]+) %",
    "pictures": r"^frames: ([0-9.]+) per second",
    "capture wake-ups": r"lumi-capture: [0-9.]+ % of one core, ([0-9.]+) wake-ups/s",
    "live latency p95": r"^live latency .*95th percentile ([0-9.]+) ms",
    "sound to picture p95": r"^sound to picture, 95th percentile \(live picture\): ([0-9.]+) ms",
}
SHARED = {"--server", "--neighbour", "--signal", "--display", "--shm"}


def run(build, extra, seconds, bare=None):
    if "--no-live" in extra:
        extra = [a for a in extra if a not in ("--live", "--no-live")]
    cmd = [sys.executable, os.path.join(HERE, "whole_program.py"), "--build", build,
           "--seconds", str(seconds)] + extra
    if bare:
        cmd += ["--bare", str(bare)]
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{out.stdout}\n{out.stderr}")
    figures = {}
    for key, pattern in FIGURES.items():
        m = re.search(pattern, out.stdout, re.M)
        if m:
            figures[key] = float(m.group(1))
    return figures


def bare_args(extra):
    kept, i = [], 0
    while i < len(extra):
        if extra[i] in SHARED:
            kept.append(extra[i])
            if extra[i] != "--shm" and i + 1 < len(extra):
                kept.append(extra[i + 1])
                i += 1
        i += 1
    return kept


def ratio_text(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--variant", action="append", required=True, metavar="NAME=BUILD")
    ap.add_argument("--bare", type=int, metavar="SIDE")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=25)
    args, extra = ap.parse_known_args()
    extra = [a for a in extra if a != "--"]
    variants = []
    for v in args.variant:
        name, described = v.split("=", 1)
        build, *own = described.split()
        variants.append((name, build, own))
    names = [n for n, _, _ in variants] + (["bare"] if args.bare else [])
    results = {n: [] for n in names}
    for r in range(args.rounds):
        for name, build, own in variants:
            results[name].append(run(build, extra + own, args.seconds))
            print(f"round {r + 1} {name}: {results[name][-1]}", flush=True)
        if args.bare:
            results["bare"].append(run(variants[0][1], bare_args(extra), args.seconds, args.bare))
            print(f"round {r + 1} bare: {results['bare'][-1]}", flush=True)
    print("medians (% of one core; pictures and wake-ups a second; ms):")
    for n in names:
        line = []
        for key in FIGURES:
            vals = [f[key] for f in results[n] if key in f]
            if vals:
                line.append(f"{key} {statistics.median(vals):.2f}")
        print(f"  {n}: " + ", ".join(line))
    base = names[0]
    for n in names[1:]:
        pairs = [a["whole"] / b["whole"] for a, b in zip(results[base], results[n])
                 if "whole" in a and b.get("whole")]
        if pairs:
            print(f"whole program, {base} / {n}, paired by round: {ratio_text(pairs)}")


if __name__ == "__main__":
    main()

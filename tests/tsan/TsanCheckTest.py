#!/usr/bin/env python3
"""The thread-sanitizer gate (scripts/tsan-check.py) against report files of known verdict.

Usage: TsanCheckTest.py SOURCE_DIR

The reports in this folder were made for a checkout at /src/lumivane, which is the source
root the gate is given here. A slip in one of the gate's patterns would let reports of ours
through without a sound; each case below says which verdict the gate must reach.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
GATE = os.path.join(SOURCE_DIR, "scripts", "tsan-check.py")
HERE = os.path.join(SOURCE_DIR, "tests", "tsan")
ROOT = "/src/lumivane"
SUMMARY = re.compile(r"thread sanitizer: (\d+) report\(s\) involving our code, (\d+) inside .* "
                     r"not counted; (\d+) of all with both accesses under one lock")


def run_gate(*paths):
    result = subprocess.run([sys.executable, GATE, ROOT, *paths], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def report(name):
    return os.path.join(HERE, name)


class TsanCheck(unittest.TestCase):
    def check(self, paths, status, ours, theirs, one_lock):
        code, out, err = run_gate(*paths)
        self.assertEqual(err, "")
        summary = SUMMARY.search(out)
        self.assertIsNotNone(summary, out)
        self.assertEqual(tuple(int(x) for x in summary.groups()), (ours, theirs, one_lock), out)
        self.assertEqual(code, status, out)
        # Every report read is printed in full, counted or not.
        for path in filter(os.path.exists, paths):
            with open(path) as f:
                for line in f:
                    if line.startswith("SUMMARY:") or line.lstrip().startswith("#"):
                        self.assertIn(line.rstrip("\n"), out)
        return out

    def test_verdicts(self):
        cases = [
            # Both accesses hold the loop's lock, in the connection's own file: a race of ours
            # all the same (a lock the sanitizer lost track of is for a person to judge).
            ("shared-lock-in-connection.txt", 1, 1, 0, 1),
            # The access is made inside Qt, called from the capture component on its thread.
            ("qt-first-through-capture.txt", 1, 1, 0, 0),
            # libpulse against itself: told apart and counted, the run passes.
            ("inside-libpulse.txt", 0, 0, 1, 0),
        ]
        for name, status, ours, theirs, one_lock in cases:
            with self.subTest(report=name):
                self.check([report(name)], status, ours, theirs, one_lock)

    def test_reports_of_several_files_are_all_counted(self):
        names = ["inside-libpulse.txt", "shared-lock-in-connection.txt",
                 "qt-first-through-capture.txt"]
        out = self.check([report(n) for n in names], 1, 2, 1, 1)
        # The ones that count come first.
        self.assertLess(out.index("PulseConnection.cpp:212"), out.index("in pa_xfree"))

    def test_each_file_where_threads_meet_makes_a_race_ours(self):
        with open(report("qt-first-through-capture.txt")) as f:
            text = f.read()
        frame = "/src/lumivane/capture/WaveIn.cpp:211 (lumi_tests+0x29d7c4)"
        self.assertIn(frame, text)
        ours = "(lumi_tests+0x29d7c4)"
        cases = [
            (ROOT + "/capture/WaveIn.cpp:211 " + ours, 1),
            (ROOT + "/platform/FrameTap.cpp:88 " + ours, 1),
            (ROOT + "/platform/NoticeWindow.cpp:48 " + ours, 1),
            (ROOT + "/platform/pulse/PulseWaveIn.cpp:300 " + ours, 1),
            # A file of ours where no thread meets another, under a first frame in Qt: the
            # race is Qt's own.
            (ROOT + "/displays/LumivaneAu.cpp:500 " + ours, 0),
            # Only the same folder names outside our tree.
            ("/src/elsewhere/capture/WaveIn.cpp:211 " + ours, 0),
            (ROOT + "/../elsewhere/capture/WaveIn.cpp:211 " + ours, 0),
            # A path relative to the build folder, with the column, in our program.
            ("../../capture/WaveIn.cpp:211:7 " + ours, 1),
            # The same path in a shared library is not ours.
            ("../../capture/WaveIn.cpp:211 (libother.so.1+0x1f00)", 0),
        ]
        for source, status in cases:
            with self.subTest(source=source), tempfile.TemporaryDirectory() as tmp:
                variant = os.path.join(tmp, "report.1")
                with open(variant, "w") as f:
                    f.write(text.replace(frame, source))
                self.check([variant], status, status, 1 - status, 0)

    def test_no_report_files_pass(self):
        self.check([os.path.join(HERE, "report.*")], 0, 0, 0, 0)


if __name__ == "__main__":
    unittest.main()

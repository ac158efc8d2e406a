#!/usr/bin/env python3
"""Measures how long the program outlives its window, in several desktop-like setups.

Usage: scripts/exit-timing.py PROGRAM DISPLAY [RUNS]
Starts Xvfb on DISPLAY (a free number, e.g. :141) and, per setup, the program with its
settings in a fresh directory; closes it with "&Close" (Alt+C), with the window manager's
close (Alt+F4, where a window manager runs) or with SIGTERM, and prints the time from the
close to the window's unmapping and from there to the process's end, with the program's own
exit steps (LUMI_DIAGNOSTICS=1) as offsets from the close. The sound server is the one the
environment names (PULSE_SERVER), as for the tests. Needs xdotool; openbox and
dbus-daemon for the setups that use them. Stops only what it started, by PID.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def visible(display):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Lumivane"],
                       env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def measure(program, display, close, live, dbus):
    config = tempfile.mkdtemp(prefix="exit-timing.")
    bus = None
    try:
        if live:
            os.makedirs(os.path.join(config, "Ardenholt"))
            with open(os.path.join(config, "Ardenholt", "Lumivane.conf"), "w") as f:
                f.write("LivePicture=dword:00000001\nShowCorrelation=dword:00000001\n")
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
                   LUMI_DIAGNOSTICS="1")
        if dbus:
            out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                                  "--print-pid=1"], capture_output=True, text=True).stdout.split()
            env["DBUS_SESSION_BUS_ADDRESS"], bus = out[0], int(out[1])
        log = open(os.path.join(config, "log"), "w+")
        proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
        window = None
        for _ in range(300):
            window = visible(display)
            if window:
                break
            time.sleep(0.05)
        if not window:
            proc.send_signal(signal.SIGTERM)
            proc.wait()
            return "no window"
        time.sleep(2)  # capture runs
        xenv = dict(os.environ, DISPLAY=display)
        if close != "term":
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=xenv,
                           capture_output=True)
        start = time.monotonic()
        if close == "term":
            proc.send_signal(signal.SIGTERM)
        else:
            subprocess.run(["xdotool", "key", "alt+c" if close == "button" else "alt+F4"],
                           env=xenv)
        gone = None
        ended = None
        while time.monotonic() - start < 10:
            if gone is None and not visible(display):
                gone = time.monotonic()
            if proc.poll() is not None:
                ended = time.monotonic()
                break
            time.sleep(0.005)
        if ended is None:
            proc.kill()
            proc.wait()
            return "still running 10 s after the close"
        gone = gone or ended
        log.seek(0)
        steps = " ".join("%s %+.3f" % (m[0], float(m[1]) - start)
                         for m in re.findall(r"diag: exit-step (\S+) ([0-9.]+)", log.read()))
        return "window %.3f s, then exit %.3f s (rc %d)  [%s]" % (gone - start, ended - gone,
                                                                 proc.returncode, steps)
    finally:
        if bus:
            os.kill(bus, signal.SIGTERM)
        shutil.rmtree(config, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, display = os.path.abspath(sys.argv[1]), sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wm = None
    try:
        time.sleep(1)
        setups = [("plain", "button", False, False), ("plain", "term", False, False),
                  ("live picture", "button", True, False),
                  ("D-Bus session", "button", False, True), ("D-Bus session", "term", False, True)]
        for name, close, live, dbus in setups:
            for _ in range(runs):
                print("%-22s %-7s %s" % (name, close, measure(program, display, close, live, dbus)),
                      flush=True)
        if shutil.which("openbox"):
            wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
            for close in ("button", "wm", "term"):
                for _ in range(runs):
                    print("%-22s %-7s %s" % ("window manager", close,
                                             measure(program, display, close, True, True)),
                          flush=True)
    finally:
        for p in (wm, xvfb):
            if p:
                p.terminate()
                p.wait()


if __name__ == "__main__":
    main()

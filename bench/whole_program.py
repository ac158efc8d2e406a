#!/usr/bin/env python3
"""Measures the whole program as a user runs it.

Starts a private sound server (scripts/pulse-server.sh, or scripts/pipewire-server.sh with
--server pipewire) playing a steady, undithered stereo tone into its null sink, an Xvfb screen of 1920 x 1080, and the built program with
LUMI_DIAGNOSTICS=1; lets it capture, reads CPU time and memory from /proc, then closes it
with SIGTERM (which closes the window normally) and reads its timing report.

  bench/whole_program.py [--seconds 30] [--maximised] [--sample-every 0] [--build build]
                         [--extras] [--server pulse|pipewire] [--neighbour none|recorder|player]
                         [--shm] [--live [--afterglow 100|400|1500]] [--band-correlation]
                         [--loudness] [--display :N] [--signal tone|tone-noise|music|silence]
                         [--state shown|minimised] [--wayland] [--bare SIDE]

--neighbour adds a second client on the same server, as a desktop has one: "recorder" records
the null sink's monitor asking for 10 ms (a call, a tuner), "player" plays a second tone
asking for 20 ms (a game, a DAW). The tone's own player asks for --player-latency-ms.
Besides the whole process, it prints each thread's share of a core and its voluntary context
switches per second (its wake-ups), from /proc/PID/task/*/stat and status, over the same
interval, and the window thread's CPU per painted frame.

--live starts it with the live picture on (and --afterglow picks its time in ms), and adds
the paints per second, the spread of the intervals between them and the live latency (from
the arrival of a picture's oldest frame to the end of its paint). Every run also reads the
server's own latency for the program's stream (pactl list source-outputs) and adds it up to
the time from a sound reaching the server to the picture that shows it.

--extras starts the program with the Show menu's extras on (correlation and peaks, whole
buffer), by writing them into its settings file before it starts; --band-correlation the
same with correlation by frequency, --loudness with the loudness panel. --display names the
X display number for Xvfb (a free one from :150 on by default).

--bare SIDE runs the bare Qt widget (bench/bare/BareWidget.cpp: a SIDE x SIDE picture repainted
whole 60 times a second) in place of the program, under the same server and screen, for the
floor a live picture is compared with; bench/live_ab.py alternates it with builds of ours.

Prints one line per figure. Needs a plain build (scripts/test.sh or cmake --build build),
Xvfb, pulseaudio-utils and sox; xdotool for --maximised.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def thread_cpu(pid):
    """CPU seconds of each thread of `pid`, by thread name."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
            name = head.split("(", 1)[1]
            fields = rest.split()
            out[name] = out.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            pass
    return out


def thread_counters(pid):
    """{tid: (name, cpu seconds, voluntary switches, involuntary switches)} of `pid`'s threads."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
            fields = rest.split()
            cpu = (int(fields[11]) + int(fields[12])) / TICKS
            try:
                # Nanoseconds on a CPU: finer than stat's 10 ms ticks, which a thread using
                # 0.3 % of a core collects fewer than ten of in 30 s.
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    cpu = int(f.read().split()[0]) / 1e9
            except OSError:
                pass
            vol = invol = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol = int(line.split()[1])
            out[int(tid)] = (head.split("(", 1)[1], cpu, vol, invol)
        except (OSError, ValueError):
            pass
    return out


def source_output_latency(pid, env):
    """The server's own latency for the program's recording stream, in ms, as pactl reports
    it: (buffer latency, source latency), or None when it does not say."""
    r = subprocess.run(["pactl", "list", "source-outputs"], env=env, capture_output=True, text=True)
    for block in r.stdout.split("\n\n"):
        if f'application.process.id = "{pid}"' not in block:
            continue
        buf = re.search(r"Buffer Latency: (\d+) usec", block)
        src = re.search(r"Source Latency: (\d+) usec", block)
        if buf and src:
            return int(buf.group(1)) / 1000, int(src.group(1)) / 1000
    return None


def rss_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def free_display():
    for n in range(150, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    sys.exit("no free X display number")


def program_windows(env, *flags):
    """The program's X windows (xdotool search flags such as --onlyvisible), waiting up to 5 s
    for them to appear; none when they do not."""
    for _ in range(50):
        r = subprocess.run(["xdotool", "search", *flags, "--class", "Lumivane"], env=env,
                           capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()
        time.sleep(0.1)
    return []


RAW = ["-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"]


def make_signal(kind, seconds, path, work):
    """Writes `seconds` of 44.1 kHz s16le stereo to `path`: "tone" (left 441 Hz at -6 dBFS,
    right a quieter 662 Hz), "tone-noise" (that tone over independent white noise at about
    -30 dBFS in each channel), "music" (plucked bass and chords, panned, through a stereo
    reverb, so that its figure and level move) or "silence"."""
    # -D: no dither, so the tone is exact. The rate and channels stand before -n: after it
    # they are the output's, and sox would make the tone at 48 kHz and resample it.
    head = ["sox", "-D", "-r", "44100", "-c", "2", "-n"]
    if kind == "silence":
        subprocess.run(head + RAW + ["-t", "raw", path, "trim", "0", str(seconds)], check=True)
        return
    tone_synth = ["synth", str(seconds), "sine", "441", "sine", "662", "remix", "1v0.5", "2v0.35"]
    if kind == "tone":
        subprocess.run(head + RAW + ["-t", "raw", path] + tone_synth, check=True)
        return
    if kind == "tone-noise":
        tone = os.path.join(work, "tone-only.wav")
        noise = os.path.join(work, "noise.wav")
        subprocess.run(head + ["-r", "44100", "-c", "2", "-b", "16", tone] + tone_synth, check=True)
        subprocess.run(head + ["-r", "44100", "-c", "2", "-b", "16", noise, "synth", str(seconds),
                               "whitenoise", "vol", "0.03"], check=True)
        subprocess.run(["sox", "-D", "-m", tone, noise] + RAW + ["-t", "raw", path], check=True)
        return
    phrase = os.path.join(work, "phrase.wav")
    subprocess.run(head + ["-r", "44100", "-c", "2", phrase,
                           "synth", "0.3", "pluck", "C2", "pluck", "E4", ":",
                           "synth", "0.3", "pluck", "G2", "pluck", "B4", ":",
                           "synth", "0.3", "pluck", "A2", "pluck", "C5", ":",
                           "synth", "0.3", "pluck", "F2", "pluck", "A4"], check=True)
    subprocess.run(["sox", "-D", "-V1", phrase] + RAW +
                   ["-t", "raw", path, "remix", "1v0.7,2v0.3", "1v0.3,2v0.7",
                    "reverb", "60", "50", "100", "100", "0", "0",
                    "repeat", str(int(seconds / 1.2) + 1), "norm", "-3"], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--maximised", action="store_true")
    ap.add_argument("--sample-every", type=float, default=0, help="print RSS every N seconds")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--player-latency-ms", type=int, default=100,
                    help="latency the tone's player asks of the server (a music player: 100-200)")
    ap.add_argument("--live", action="store_true", help="live picture on")
    ap.add_argument("--afterglow", type=int, choices=[100, 400, 1500], default=400)
    ap.add_argument("--band-correlation", action="store_true",
                    help="correlation by frequency on")
    ap.add_argument("--loudness", action="store_true", help="the loudness panel on")
    ap.add_argument("--display", help="the X display for Xvfb, e.g. :131")
    ap.add_argument("--extras", action="store_true",
                    help="correlation strip and whole-buffer trace on")
    ap.add_argument("--server", choices=["pulse", "pipewire"], default="pulse",
                    help="private server to start: scripts/pulse-server.sh or scripts/pipewire-server.sh")
    ap.add_argument("--neighbour", choices=["none", "recorder", "player"], default="none",
                    help="another client on the server: a 10 ms recorder of the sink's monitor, "
                         "or a 20 ms player")
    ap.add_argument("--signal", choices=["tone", "tone-noise", "music", "silence"], default="tone",
                    help="what the player plays (see make_signal)")
    ap.add_argument("--state", choices=["shown", "minimised"], default="shown",
                    help="minimised: under openbox, the window iconified once it is up")
    ap.add_argument("--wayland", action="store_true",
                    help="a native Wayland window on a private headless Weston in place of Xvfb")
    ap.add_argument("--shm", action="store_true",
                    help="PulseAudio hands audio over in shared memory, as on a desktop "
                         "(the test server sends it through the socket)")
    ap.add_argument("--bare", type=int, metavar="SIDE",
                    help="measure the bare Qt widget of SIDE pixels instead of the program")
    args = ap.parse_args()
    binary = os.path.join(args.build, "bench", "BareWidget") if args.bare else \
        os.path.join(args.build, "Lumivane")
    if not os.path.exists(binary):
        sys.exit(f"{binary} is missing: build first (bash scripts/test.sh)")

    work = tempfile.mkdtemp(prefix="lumivane-bench.")
    os.chmod(work, 0o700)
    procs = []
    stops = []  # servers started by a script of ours, stopped by it
    pulse_dir = os.path.join(work, "pulse")
    os.makedirs(pulse_dir)
    server_script = os.path.join(ROOT, f"scripts/{args.server}-server.sh")
    try:
        server_env = dict(os.environ, LUMI_PULSE_SHM="1" if args.shm else "0")
        out = subprocess.run([server_script, "start", pulse_dir], env=server_env,
                             check=True, capture_output=True, text=True).stdout
        env = dict(os.environ)
        for line in out.splitlines():
            m = re.match(r"export (\w+)=(.*)", line)
            if m:
                env[m.group(1)] = m.group(2)
        display = args.display or free_display()
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
                break
            time.sleep(0.1)

        tone = os.path.join(work, "tone.raw")
        make_signal(args.signal, args.seconds + 20, tone, work)
        player = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", "--rate=44100",
                                   "--channels=2", "--device=lumi_null",
                                   f"--latency-msec={args.player_latency_ms}", tone],
                                  env=env)
        procs.append(player)
        if args.neighbour == "recorder":
            procs.append(subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=44100",
                                           "--channels=2", "--device=lumi_null.monitor",
                                           "--latency-msec=10"],
                                          env=env, stdout=subprocess.DEVNULL))
        elif args.neighbour == "player":
            procs.append(subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le",
                                           "--rate=44100", "--channels=2", "--device=lumi_null",
                                           "--latency-msec=20", tone], env=env))
        time.sleep(0.5)

        # A desktop's server has been running a while; a fresh one takes about a second to
        # deliver its first capture data, so record briefly once before the program starts.
        subprocess.run(["sh", "-c", "parec -d lumi_mic --latency-msec=20 --raw | head -c 176400 >/dev/null"],
                       env=env, stderr=subprocess.DEVNULL)

        config = os.path.join(work, "config")
        os.makedirs(config, mode=0o700)
        settings = ""
        if args.extras:
            settings += "ShowCorrelation=dword:00000001\nWholeBuffer=dword:00000001\n"
        if args.band_correlation:
            settings += "BandCorrelation=dword:00000001\n"
        if args.loudness:
            settings += "Loudness=dword:00000001\n"
        if args.live:
            settings += f"LivePicture=dword:00000001\nAfterglow=dword:{args.afterglow:08x}\n"
        if settings:
            os.makedirs(os.path.join(config, "Ardenholt"))
            with open(os.path.join(config, "Ardenholt", "Lumivane.conf"), "w") as f:
                f.write(settings)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
                   XDG_RUNTIME_DIR=os.path.join(work, "pulse", "runtime"), LUMI_DIAGNOSTICS="1")
        if args.wayland:
            weston_dir = os.path.join(work, "weston")
            os.makedirs(weston_dir)
            weston_out = subprocess.run([os.path.join(ROOT, "scripts/weston-server.sh"), "start",
                                         weston_dir, "1"], check=True, capture_output=True,
                                        text=True).stdout
            sock = re.search(r"export LUMI_E2E_WAYLAND=(\S+)", weston_out).group(1)
            stops.append(lambda: subprocess.run([os.path.join(ROOT, "scripts/weston-server.sh"),
                                                 "stop", weston_dir]))
            env.pop("DISPLAY")
            env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=os.path.basename(sock),
                       XDG_RUNTIME_DIR=os.path.dirname(sock))
        if args.state == "minimised":
            # Only a window manager iconifies; it runs before the program starts, as on a desktop.
            procs.insert(1, subprocess.Popen(["openbox", "--sm-disable"], env=dict(env, DISPLAY=display),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1.0)
        log = open(os.path.join(work, "program.log"), "w+")
        launched = time.monotonic()
        command = [binary, str(args.bare)] if args.bare else [binary]
        prog = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(prog)

        if args.maximised:
            for wid in ([] if args.bare else program_windows(env)):
                subprocess.run(["xdotool", "windowsize", wid, "1920", "1080"], env=env)
        if args.state == "minimised":
            ids = program_windows(env, "--onlyvisible")
            time.sleep(1.0)
            for wid in ids:
                subprocess.run(["xdotool", "windowminimize", wid], env=env)
        warm = 5.0
        time.sleep(max(0.0, warm - (time.monotonic() - launched)))
        cpu_warm, t_warm = cpu_seconds(prog.pid), time.monotonic()
        threads_warm = thread_counters(prog.pid)
        rss10 = None
        next_sample = args.sample_every or None
        while True:
            elapsed = time.monotonic() - launched
            if rss10 is None and elapsed >= 10:
                rss10 = rss_mb(prog.pid)
            if next_sample and elapsed >= next_sample:
                print(f"rss-at {elapsed:.0f} s: {rss_mb(prog.pid):.1f} MB", flush=True)
                next_sample += args.sample_every
            if elapsed >= args.seconds or prog.poll() is not None:
                break
            time.sleep(0.2)
        if prog.poll() is not None:
            log.seek(0)
            sys.exit("the program ended early:\n" + log.read())
        server_latency = source_output_latency(prog.pid, env)
        cpu_end, t_end = cpu_seconds(prog.pid), time.monotonic()
        threads = thread_cpu(prog.pid)
        threads_end = thread_counters(prog.pid)
        rss_end = rss_mb(prog.pid)
        prog.send_signal(signal.SIGTERM)
        prog.wait(timeout=10)
        log.seek(0)
        report = log.read()

        def diag(name):
            m = re.search(rf"diag: {name} ([0-9.]+)", report)
            return float(m.group(1)) if m else None

        shown, first = diag("window-shown"), diag("first-trace")
        lat = re.search(r"latency-ms median ([0-9.]+) p95 ([0-9.]+) n (\d+)", report)
        dropped = re.search(r"dropped-frames (\d+)", report)
        paints = re.search(r"paints (\d+) gap-ms p5 ([0-9.]+) median ([0-9.]+) p95 ([0-9.]+)", report)
        mode = "maximised 1920x1080" if args.maximised else "default window"
        if args.bare:
            mode = f"bare Qt widget {args.bare}x{args.bare} at 60 Hz"
        mode += ", native Wayland (headless Weston)" if args.wayland else ", X11 (Xvfb)"
        if args.state == "minimised":
            mode += ", minimised under openbox"
        mode += f", signal {args.signal}"
        if args.extras:
            mode += ", extras on"
        if args.band_correlation:
            mode += ", correlation by frequency on"
        if args.loudness:
            mode += ", loudness panel on"
        if args.live:
            mode += f", live picture (afterglow {args.afterglow} ms)"
        neighbour = {"none": "no other client", "recorder": "a 10 ms recorder of the monitor",
                     "player": "a 20 ms player"}[args.neighbour]
        server = args.server + (" (shared memory)" if args.shm and args.server == "pulse" else "")
        print(f"mode: {mode}, {args.seconds:.0f} s of capture, {server} server, "
              f"player latency {args.player_latency_ms} ms, {neighbour}")
        span = t_end - t_warm
        print(f"cpu: {100 * (cpu_end - cpu_warm) / span:.2f} % of one core (after {warm:.0f} s)")
        print("cpu by thread (whole run): " + ", ".join(f"{k} {v:.2f} s" for k, v in sorted(threads.items())))
        frames_per_s = None
        if paints and first:
            frames_per_s = int(paints.group(1)) / (t_end - first)
        elif lat and first:
            frames_per_s = int(lat.group(3)) / (t_end - first)
        switches = 0
        for tid, (name, cpu, vol, invol) in sorted(threads_end.items()):
            _, cpu0, vol0, invol0 = threads_warm.get(tid, (name, 0, 0, 0))
            switches += (vol - vol0) + (invol - invol0)
            line = (f"thread {tid} {name}: {100 * (cpu - cpu0) / span:.2f} % of one core, "
                    f"{(vol - vol0) / span:.1f} wake-ups/s, {(invol - invol0) / span:.1f} preempted/s")
            if tid == prog.pid and frames_per_s:
                line += f", {1000 * (cpu - cpu0) / span / frames_per_s:.2f} ms per frame"
            print(line)
            if tid == prog.pid:
                print(f"window thread: {100 * (cpu - cpu0) / span:.2f} % of one core")
            elif name == "lumi-capture":
                print(f"capture thread: {100 * (cpu - cpu0) / span:.2f} % of one core")
        print(f"context switches, all threads: {switches / span:.1f} per second")
        if frames_per_s:
            print(f"frames: {frames_per_s:.1f} per second")
        if paints:
            print(f"paint intervals: 5th percentile {paints.group(2)} ms, median {paints.group(3)} ms, "
                  f"95th percentile {paints.group(4)} ms")
        histogram = re.search(r"gap-histogram (.*)", report)
        if histogram:
            bins = [tuple(map(int, b.split(":"))) for b in histogram.group(1).split()]
            total = sum(n for _, n in bins) or 1
            labels = ["< 10"] + [f"{lo}-{lo + 2}" for lo, _ in bins[1:-1]] + ["30 +"]
            print("paint intervals (ms: share): " +
                  ", ".join(f"{label}: {100 * n / total:.1f} %" for label, (_, n) in zip(labels, bins)))
            # Within ±4 ms of the 60 Hz period (16.7 ms): the bins from 12 to 20 ms.
            near = sum(n for lo, n in bins if 12 <= lo < 20)
            print(f"paint intervals within about ±4 ms of 16.7 ms: {100 * near / total:.1f} %")
            near2 = sum(n for lo, n in bins if 14 <= lo < 18)
            print(f"paint intervals from 14 to 18 ms (about ±2 ms of 16.7 ms): {100 * near2 / total:.1f} %")
        pictures = re.search(r"live-pictures (\d+) merged (\d+)", report)
        if pictures:
            print(f"live pictures: {pictures.group(1)}, of which {pictures.group(2)} merged more "
                  f"than one and a half refresh periods of sound")
        print(f"rss: {rss10 or 0:.1f} MB at 10 s, {rss_end:.1f} MB at {args.seconds:.0f} s")
        if shown:
            print(f"window on screen: {shown - launched:.3f} s after start")
        if first:
            print(f"first trace: {first - launched:.3f} s after start")
        if lat:
            print(f"latency (data notice taken to end of paint): median {lat.group(1)} ms, "
                  f"95th percentile {lat.group(2)} ms over {lat.group(3)} paints")
        live_lat = re.search(r"live-latency-ms median ([0-9.]+) p95 ([0-9.]+) n (\d+)", report)
        if live_lat:
            print(f"live latency (a picture's oldest frame, from its arrival from the server to the "
                  f"end of the paint that shows it): median {live_lat.group(1)} ms, "
                  f"95th percentile {live_lat.group(2)} ms over {live_lat.group(3)} paints")
        if server_latency:
            print(f"server side (pactl, before a frame arrives): buffer {server_latency[0]:.1f} ms, "
                  f"source {server_latency[1]:.1f} ms")
            ours = float(live_lat.group(2)) if live_lat else (float(lat.group(2)) + 100 if lat else None)
            if ours is not None:
                what = ("live picture" if live_lat else
                        "a buffer's first frame: 100 ms of filling plus notice to paint")
                print(f"sound to picture, 95th percentile ({what}): "
                      f"{ours + sum(server_latency):.1f} ms")
        if dropped:
            print(f"dropped frames: {dropped.group(1)}")
        print(f"exit code: {prog.returncode}")
        unexpected = [l for l in report.splitlines() if not l.startswith("diag:") and l.strip()]
        if unexpected:
            print("program output:\n  " + "\n  ".join(unexpected))
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        for stop in stops:
            stop()
        subprocess.run([server_script, "stop", pulse_dir])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

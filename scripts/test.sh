#!/bin/bash
# Installs what is missing, builds the program three times (plain; with address and
# undefined-behaviour sanitizers; with the thread sanitizer), runs every test of the first
# two against a private PulseAudio server, runs the real-server and end-to-end tests again
# against a private PipeWire stack, and the thread-sanitizer build's capture and
# real-server tests on both servers. The end-to-end tests run on an X server (Xvfb) and on
# a headless Wayland compositor (Weston: at scale 1 with PulseAudio, at scale 2 with
# PipeWire). Then builds and checks the Debian package.
# Stops only what it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh --with-pipewire

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMI_SANITIZE=ON -DLUMI_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMI_TSAN=ON -DLUMI_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target lumi_tests lumi_pulse_tests

work=$(mktemp -d /tmp/lumivane-test.XXXXXX)
chmod 700 "$work"
xvfb_pid=
cleanup() {
  "$root/scripts/pulse-server.sh" stop "$work/pulse" || true
  "$root/scripts/pipewire-server.sh" stop "$work/pipewire" || true
  "$root/scripts/weston-server.sh" stop "$work/weston" || true
  "$root/scripts/weston-server.sh" stop "$work/weston2" || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/pulse" "$work/config" "$work/runtime"
chmod 700 "$work/config" "$work/runtime"
eval "$("$root/scripts/pulse-server.sh" start "$work/pulse")"
# An X server for the test that runs the real program in a real window. -noreset: the tests
# start one program after another, and a server that resets when its last client leaves can
# turn away the next one while it does.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export LUMI_E2E_DISPLAY="$display"
# A Wayland compositor with its own runtime directory and socket, for the same tests as a
# native Wayland client.
mkdir -p "$work/weston"
eval "$("$root/scripts/weston-server.sh" start "$work/weston" 1)"

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# die_after_fork=0: the real-server tests start helpers (pactl, the server scripts) with
# fork and exec from a process that has threads; the child only execs. Reports go to files
# that scripts/tsan-check.py reads after each run: it fails the run on any report that
# involves our code, and counts those wholly inside libpulse or GLib (built without the
# sanitizer, whose own hand-offs between threads it cannot see).
mkdir -p "$work/tsan"
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp:second_deadlock_stack=1:die_after_fork=0:exitcode=0:log_path=$work/tsan/report"
tsan_check() {
  python3 "$root/scripts/tsan-check.py" "$root" "$work"/tsan/report.* || return 1
  rm -f "$work"/tsan/report.*
}
# The thread sanitizer's share: the capture component, the input list and every test
# against a real server (where the server's thread meets the window thread).
tsan_tests='^(WaveIn|AudioAnalyser|FrameTap|InputMixer|PulseMixer|CapturePulse|ServerLossTest|FaultPulse|InputsPulse|InputsReplug|SignalPath|Extras\.)'

status=0
echo "== Tests (plain build)"
ctest --test-dir build --output-on-failure --timeout 600 || status=1
echo "== Tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure --timeout 900 -LE wayland || status=1
# On Wayland, Qt's EGL integration has Mesa's driver allocate a little that it never frees,
# and unloads the driver before the leak check, which then cannot name its frames. A full
# unwind at each allocation reaches Qt's own frames below it, which lsan.supp names.
ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
  ctest --test-dir build-asan --output-on-failure --timeout 900 -L wayland || status=1
echo "== Tests (thread-sanitizer build, PulseAudio)"
ctest --test-dir build-tsan --output-on-failure --timeout 900 -R "$tsan_tests" || status=1
tsan_check || status=1

echo "== Real-server and end-to-end tests on PipeWire"
"$root/scripts/pulse-server.sh" stop "$work/pulse"
mkdir -p "$work/pipewire"
eval "$("$root/scripts/pipewire-server.sh" start "$work/pipewire")"
export LUMI_SERVER_SCRIPT="$root/scripts/pipewire-server.sh"
pactl info | grep -q "on PipeWire" || { echo "the PipeWire run has no PipeWire server" >&2; exit 1; }
"$root/scripts/weston-server.sh" stop "$work/weston"
mkdir -p "$work/weston2"
eval "$("$root/scripts/weston-server.sh" start "$work/weston2" 2)"
ctest --test-dir build --output-on-failure --timeout 600 -L 'pulse|e2e|wayland' || status=1
echo "== Tests (thread-sanitizer build, PipeWire)"
ctest --test-dir build-tsan --output-on-failure --timeout 900 -R "$tsan_tests" -L pulse || status=1
tsan_check || status=1
scripts/package-check.sh build || status=1
exit $status

#!/bin/bash
# Starts a private PulseAudio server for the tests and prints the variables that point
# clients at it. Usage: eval "$(scripts/pulse-server.sh start DIR)"; scripts/pulse-server.sh stop DIR
# Only the processes started here are stopped, by their PIDs. Audio goes through the socket
# unless LUMI_PULSE_SHM=1, which lets it use shared memory as a desktop server does.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?directory}

case "$cmd" in
start)
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir" "$dir/runtime"
  sock="$dir/pulse.sock"
  cat > "$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$sock
load-module module-null-sink sink_name=lumi_null rate=44100 format=s16le channels=2 sink_properties=device.description=Test-Output
load-module module-remap-source source_name=lumi_mic master=lumi_null.monitor source_properties=device.description=Test-Microphone
set-default-sink lumi_null
set-default-source lumi_mic
PA
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
  pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$dir/server.pa" \
    --log-target=file:"$dir/pulse.log" --disable-shm="$([ "${LUMI_PULSE_SHM:-0}" = 1 ] && echo no || echo yes)" >/dev/null 2>&1 &
  echo $! > "$dir/pulse.pid"
  for _ in $(seq 100); do
    [ -S "$sock" ] && PULSE_SERVER="unix:$sock" pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! PULSE_SERVER="unix:$sock" pactl info >/dev/null 2>&1; then
    echo "pulse-server: the private PulseAudio server did not start; log follows" >&2
    cat "$dir/pulse.log" >&2 || true
    exit 1
  fi
  # A reader on the monitor keeps the null sink clocking, so data flows at once.
  PULSE_SERVER="unix:$sock" parec -d lumi_null.monitor --rate=44100 --format=s16le --channels=2 \
    >/dev/null 2>&1 &
  echo $! > "$dir/parec.pid"
  echo "export PULSE_SERVER=unix:$sock"
  echo "export LUMI_PULSE_DIR=$dir"
  ;;
stop)
  for f in parec pulse; do
    if [ -f "$dir/$f.pid" ]; then
      pid=$(cat "$dir/$f.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$f.pid"
    fi
  done
  ;;
esac

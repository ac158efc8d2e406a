#!/bin/bash
# Starts a private PipeWire stack (pipewire, wireplumber, pipewire-pulse) for the tests, with
# its own runtime and config directories, and prints the variables that point clients at its
# PulseAudio socket. Same interface and same sinks and sources as pulse-server.sh:
#   eval "$(scripts/pipewire-server.sh start DIR)"; scripts/pipewire-server.sh stop DIR
# Only the processes started here are stopped, by their PIDs. Needs no D-Bus and no devices.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?directory}
procs=(parec pipewire-pulse wireplumber pipewire)

case "$cmd" in
start)
  mkdir -p "$dir/runtime" "$dir/home" "$dir/config/pipewire/pipewire.conf.d" \
    "$dir/config/pipewire/pipewire-pulse.conf.d" "$dir/config/wireplumber/main.lua.d" \
    "$dir/config/wireplumber/bluetooth.lua.d" "$dir/state"
  chmod 700 "$dir" "$dir/runtime"
  sock="$dir/pulse.sock"
  # 44.1 kHz so that a tone arrives bit-exact; a large smallest quantum so that a
  # low-latency client cannot shrink the graph cycle below what two cores keep up with.
  cat > "$dir/config/pipewire/pipewire.conf.d/10-lumivane-test.conf" <<CONF
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.min-quantum = 1024
}
CONF
  cat > "$dir/config/pipewire/pipewire-pulse.conf.d/10-lumivane-test.conf" <<CONF
pulse.properties = {
    server.address = [ "unix:$sock" ]
}
CONF
  # Without a D-Bus, WirePlumber gives up unless everything that needs one is off.
  cat > "$dir/config/wireplumber/main.lua.d/51-lumivane-test.lua" <<'LUA'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.properties["alsa.reserve"] = false
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
  cat > "$dir/config/wireplumber/bluetooth.lua.d/51-lumivane-test.lua" <<'LUA'
bluez_monitor.enabled = false
LUA
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" PIPEWIRE_RUNTIME_DIR="$dir/runtime"
  unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
  pipewire >"$dir/pipewire.log" 2>&1 &
  echo $! >"$dir/pipewire.pid"
  for _ in $(seq 100); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.05; done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  echo $! >"$dir/wireplumber.pid"
  pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  echo $! >"$dir/pipewire-pulse.pid"
  export PULSE_SERVER="unix:$sock"
  for _ in $(seq 100); do
    [ -S "$sock" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "pipewire-server: the private PipeWire stack did not start; logs follow" >&2
    tail -n 20 "$dir"/*.log >&2 || true
    "$0" stop "$dir"
    exit 1
  fi
  pactl load-module module-null-sink sink_name=lumi_null rate=44100 format=s16le channels=2 \
    sink_properties=device.description=Test-Output >/dev/null
  # The remap source needs its master listed; a load made before that (seen once after a
  # restart) is refused as not supported, so wait for the monitor and try a few times.
  for _ in $(seq 100); do
    pactl list short sources 2>/dev/null | grep -q "lumi_null.monitor" && break
    sleep 0.05
  done
  for attempt in 1 2 3 4 5; do
    pactl load-module module-remap-source source_name=lumi_mic master=lumi_null.monitor \
      source_properties=device.description=Test-Microphone >/dev/null && break
    [ "$attempt" = 5 ] && exit 1
    sleep 0.2
  done
  # The session manager links new streams by the defaults, once it has seen the nodes.
  for _ in $(seq 100); do
    pactl list short sources 2>/dev/null | grep -q "lumi_mic" && break
    sleep 0.05
  done
  pactl set-default-sink lumi_null
  pactl set-default-source lumi_mic
  for _ in $(seq 100); do
    [ "$(pactl get-default-source 2>/dev/null)" = lumi_mic ] &&
      [ "$(pactl get-default-sink 2>/dev/null)" = lumi_null ] && break
    sleep 0.05
  done
  # A reader on the monitor keeps the null sink clocking, so data flows at once.
  parec -d lumi_null.monitor --rate=44100 --format=s16le --channels=2 >/dev/null 2>&1 &
  echo $! >"$dir/parec.pid"
  echo "export PULSE_SERVER=unix:$sock"
  echo "export LUMI_PULSE_DIR=$dir"
  # PipeWire's own socket, for a client that records one application through the graph.
  echo "export PIPEWIRE_RUNTIME_DIR=$dir/runtime"
  ;;
stop)
  for f in "${procs[@]}"; do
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

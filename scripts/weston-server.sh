#!/bin/bash
# Starts a private headless Weston (a Wayland compositor with no screen) for the tests and
# prints the variables that point them at it. Usage:
#   eval "$(scripts/weston-server.sh start DIR [SCALE])"; scripts/weston-server.sh stop DIR
# It has its own runtime directory and socket, and logs the protocol (what each client asks
# of it: window titles among them) to DIR/weston.log. Only the compositor started here is
# stopped, by its PID; it ends its own helper clients.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?directory}

case "$cmd" in
start)
  scale=${3:-1}
  mkdir -p "$dir/runtime"
  chmod 700 "$dir" "$dir/runtime"
  sock="$dir/runtime/lumi-wayland"
  XDG_RUNTIME_DIR="$dir/runtime" weston --backend=headless-backend.so --socket=lumi-wayland \
    --width=1280 --height=1024 --scale="$scale" --idle-time=0 --log="$dir/weston.log" \
    --logger-scopes=log,proto </dev/null >"$dir/weston.out" 2>&1 &
  echo $! > "$dir/weston.pid"
  for _ in $(seq 100); do
    [ -S "$sock" ] && grep -q "desktop_ready" "$dir/weston.log" 2>/dev/null && break
    sleep 0.1
  done
  if ! [ -S "$sock" ]; then
    echo "weston-server: the headless compositor did not start; log follows" >&2
    cat "$dir/weston.log" "$dir/weston.out" >&2 || true
    exit 1
  fi
  echo "export LUMI_E2E_WAYLAND=$sock"
  echo "export LUMI_E2E_WAYLAND_LOG=$dir/weston.log"
  echo "export LUMI_E2E_WAYLAND_SCALE=$scale"
  ;;
stop)
  if [ -f "$dir/weston.pid" ]; then
    pid=$(cat "$dir/weston.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/weston.pid"
  fi
  ;;
esac

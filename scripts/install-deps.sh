#!/bin/bash
# Installs the Debian 12 packages the program, its tests, benchmarks and package checks need,
# if missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libpulse-dev pulseaudio pulseaudio-utils libpipewire-0.3-dev
  libfftw3-dev libebur128-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb x11-utils xauth
  qt6-wayland weston xdotool openbox
  sox fonts-dejavu-core python3 locales
  dpkg-dev file lintian desktop-file-utils appstream man-db devscripts
)
# The test command runs the real-server tests on PipeWire too: with --with-pipewire the
# PipeWire stack comes as well. Installing pipewire-pulse turns on its user services for
# the next login, where it would take the place of a running PulseAudio; so when this
# script is what installs it, those services are masked (undo with
# 'systemctl --global unmask pipewire-pulse.socket pipewire-pulse.service').
pipewire=(pipewire pipewire-bin pipewire-pulse wireplumber)
if [ "${1:-}" = --with-pipewire ]; then
  packages+=("${pipewire[@]}")
fi
had_pipewire_pulse=0
dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed" &&
  had_pipewire_pulse=1
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$had_pipewire_pulse" = 0 ] &&
  dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
  "${sudo_cmd[@]}" mkdir -p /etc/systemd/user
  for unit in pipewire-pulse.socket pipewire-pulse.service; do
    "${sudo_cmd[@]}" ln -sfn /dev/null "/etc/systemd/user/$unit"
  done
  echo "Masked the user units of pipewire-pulse, so that a PulseAudio desktop stays as it is."
fi

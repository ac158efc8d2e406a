#!/bin/bash
# Builds the Debian package from a configured build folder and checks it with the
# ecosystem's own tools: lintian (no errors; its warnings and notes are listed),
# desktop-file-validate, appstreamcli (pedantic: no warnings), man's warnings on the manual
# page. Then it unpacks the package into a throwaway root and checks what it installs: the
# Installed-Size it declares, the program's hardening (hardening-check), --version with no
# display at all, every option --help prints on the rendered manual page, and that
# `cmake --install` installs the same files as the package.
# Usage: scripts/package-check.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
work=$(mktemp -d /tmp/lumivane-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "FAILED: $*"
  status=1
}

echo "== Package"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { fail "cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends Recommends

echo "== lintian"
lintian_rc=0
# Lintian's notice that it runs as root is no finding about the package.
lintian --fail-on error --info "$deb" >"$work/lintian.txt" 2>&1 || lintian_rc=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian (exit $lintian_rc)"
echo "errors: $(grep -c '^E:' "$work/lintian.txt" || true)," \
  "warnings: $(grep -c '^W:' "$work/lintian.txt" || true)," \
  "notes: $(grep -c '^I:' "$work/lintian.txt" || true)"
# hardening-check below tells what is missing; these say so in lintian's words.
if grep -q ' hardening-' "$work/lintian.txt"; then
  fail "lintian finds the program built without hardening"
fi

root="$work/root"
dpkg -x "$deb" "$root"

echo "== desktop-file-validate"
desktop_rc=0
desktop-file-validate "$root/usr/share/applications/lumivane.desktop" >"$work/desktop.txt" 2>&1 ||
  desktop_rc=$?
cat "$work/desktop.txt"
if [ "$desktop_rc" -ne 0 ] || grep -qE 'error:|warning:' "$work/desktop.txt"; then
  fail "desktop-file-validate"
else
  echo "lumivane.desktop: no errors or warnings"
fi

echo "== appstreamcli"
# Pedantic hints and notes are shown; a warning or an error fails.
appstream_rc=0
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml \
  >"$work/appstream.txt" 2>&1 || appstream_rc=$?
cat "$work/appstream.txt"
if [ "$appstream_rc" -ne 0 ] || grep -qE '^[WE]: ' "$work/appstream.txt"; then
  fail "appstreamcli validate --pedantic"
fi
# The tree as installed: the metadata's desktop entry and icon are where it says.
appstreamcli validate-tree --no-net "$root" >/dev/null || {
  appstreamcli validate-tree --no-net "$root" || true
  fail "appstreamcli validate-tree"
}

echo "== man --warnings"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page")
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.txt" >/dev/null; then
    cat "$work/man.txt"
    fail "man $name"
  elif [ -s "$work/man.txt" ]; then
    cat "$work/man.txt"
    fail "man warnings in $name"
  else
    echo "$name: no warnings"
  fi
done

echo "== Installed-Size"
# What dpkg-gencontrol counts: each regular file and symbolic link in KiB, rounded up one by
# one, and 1 KiB for every other entry (the folders).
declared=$(dpkg-deb -f "$deb" Installed-Size)
counted=$(cd "$root" && find . -printf '%y %s\n' |
  awk '$1 == "f" || $1 == "l" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')
echo "declared: $declared KiB, installed: $counted KiB (du on this file system: $(du -sk "$root" | cut -f1) KiB)"
[ "$declared" = "$counted" ] || fail "Installed-Size $declared, but the package installs $counted KiB"

echo "== hardening-check"
# Control-flow marks are not asked for: Debian 12's C start files carry none, so no program
# linked there has them (its own /usr/bin/ls neither).
hardening-check --nocfprotection "$root/usr/bin/Lumivane" || fail "hardening-check"

echo "== Installed program"
for command in Lumivane lumivane; do
  # No display, no platform override: --version must not need a window.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
    "$root/usr/bin/$command" --version 2>&1) || fail "$command --version exits $?"
  echo "$command --version: $out"
  [ "$out" = "Lumivane $version" ] || fail "$command --version should print \"Lumivane $version\""
done

echo "== Manual page and --help"
# Every option that --help prints must be on the rendered page, and so must the special
# input name: filling in the page's template once dropped @DEFAULT_MONITOR@ without a
# warning. Words are compared whole; the page is rendered wide, without hyphenation.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
  "$root/usr/bin/Lumivane" --help 2>&1) || fail "Lumivane --help exits $?"
# The option column of the lines under "Options:" (up to the first run of two spaces), and
# every @NAME@ anywhere in the text.
mapfile -t wanted < <(
  {
    printf '%s\n' "$help" | sed -n '/^Options:/,/^$/{s/^ *\(-[^ ].*\)/\1/p}' |
      sed 's/  .*//' | tr ', ' '\n\n'
    printf '%s\n' "$help" | grep -oE '@[A-Z_]+@'
    echo "@DEFAULT_MONITOR@"
  } | grep -v '^$' | sort -u
)
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --no-hyphenation --no-justification \
  -l "$root/usr/share/man/man1/lumivane.1.gz" 2>/dev/null | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
page_words=$(printf '%s\n' "$page" | LC_ALL=C tr -c '[:alnum:]_@-' '\n' | sort -u)
if ! printf '%s\n' "${wanted[@]}" | grep -q '^--'; then
  fail "no options found in Lumivane --help"
fi
missing=()
for word in "${wanted[@]}"; do
  grep -qxF -- "$word" <<<"$page_words" || missing+=("$word")
done
if ((${#missing[@]})); then
  fail "the manual page lacks: ${missing[*]}"
else
  echo "lumivane.1.gz has ${wanted[*]}"
fi

echo "== cmake --install"
cmake --install "$build" --prefix "$work/install" >/dev/null
diff <(cd "$work/install" && find . ! -type d | sort) <(cd "$root/usr" && find . ! -type d | sort) ||
  fail "cmake --install and the package install different files"

[ "$status" -eq 0 ] && echo "== Package checks passed"
exit "$status"

#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry and its icon where
# desktop menus find them, and the entry starts the installed program.
# Usage: install.sh <build dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/app.orbisle.companion.desktop"
[ -x "$prefix/bin/orbisle" ] || fail "bin/orbisle is not installed"
[ -f "$entry" ] || fail "the desktop entry is not installed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/app.orbisle.companion.svg" ] || fail "the icon is not installed"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with its group"
[ "$(value Type)" = "Application" ] || fail "Type is not Application"
[ "$(value Name)" = "Orbisle" ] || fail "Name is not Orbisle"
[ "$(value Exec)" = "orbisle" ] || fail "Exec does not start the installed program"
[ "$(value Icon)" = "app.orbisle.companion" ] || fail "Icon does not name the installed icon"
[ "$(value StartupWMClass)" = "app.orbisle.companion" ] || fail "StartupWMClass does not match the window"
echo "ok: installed into $prefix"

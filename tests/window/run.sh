#!/usr/bin/env bash
# Runs one window test in its own D-Bus session and X server.
# Usage: run.sh <test> <orbisle> <helpers dir> <output dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1
shift
# The session gets an unlocked keyring: the page's pulses read the seeded
# site's password, and a keyring that would have to ask for one never answers.
exec dbus-run-session -- bash "$here/../../scripts/in-session.sh" \
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$here/$name.sh" "$@"

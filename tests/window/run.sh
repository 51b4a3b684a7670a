#!/usr/bin/env bash
# Runs one window test in its own D-Bus session and X server.
# Usage: run.sh <test> <orbisle> <helpers dir> <output dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1
shift
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$here/$name.sh" "$@"

#!/usr/bin/env bash
# Runs the scale benchmark inside a private D-Bus session with an unlocked
# keyring: the command host keeps site passwords in the Secret Service.
#   ORBISLE_BENCH_SCALE=0.05 bench/scale_bench.sh    # a quick run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec dbus-run-session -- bash "$root/scripts/in-session.sh" "${ORBISLE_BUILD_DIR:-$root/build}/bench/scale_bench"

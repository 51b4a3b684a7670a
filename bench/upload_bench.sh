#!/usr/bin/env bash
# Runs the upload benchmark inside a private D-Bus session with an unlocked
# keyring: the command host keeps site passwords in the Secret Service.
#   ORBISLE_BENCH_UPLOAD_MIB=256 bench/upload_bench.sh    # a smaller file
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec dbus-run-session -- bash "$root/scripts/in-session.sh" "${ORBISLE_BUILD_DIR:-$root/build}/bench/upload_bench"

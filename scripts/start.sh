#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -x build/orbisle ]; then
  exec build/orbisle
fi
# Until the window exists the headless command host is started instead.
exec build/orbisle-host

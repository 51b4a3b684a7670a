#!/usr/bin/env bash
# Sets up, builds and runs every test (C++ and page) inside a private D-Bus
# session with an unlocked Secret Service keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec dbus-run-session -- bash scripts/in-session.sh ctest --test-dir build --output-on-failure -j2

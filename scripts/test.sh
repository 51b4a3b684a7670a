#!/usr/bin/env bash
# Installs what the whole suite needs, builds everything (the programs, the
# page, the tests, the benchmarks, the package's contents) and runs every
# test (C++ and page) inside a private D-Bus session with an unlocked Secret
# Service keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_packages "${program_packages[@]}" "${test_packages[@]}"
configure_build ORBISLE_BUILD_WINDOW=ON ORBISLE_BUILD_PAGE=ON ORBISLE_BUILD_TESTS=ON ORBISLE_BUILD_BENCH=ON \
  ORBISLE_BUILD_PACKAGE=ON
cmake --build build -j"$(nproc)"
exec dbus-run-session -- bash scripts/in-session.sh ctest --test-dir build --output-on-failure -j2

#!/usr/bin/env bash
# Installs what building and running the program needs, builds the two
# programs (not the tests and benchmarks) and starts the window. A second
# start rebuilds only what changed: the build installs the page's packages
# when ui/package-lock.json changed and bundles the page when a page file did.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_packages "${program_packages[@]}"
# A new build folder builds the programs only; one that test.sh or
# package.sh configured keeps its settings.
if [ ! -f build/CMakeCache.txt ]; then
  configure_build ORBISLE_BUILD_TESTS=OFF ORBISLE_BUILD_BENCH=OFF ORBISLE_BUILD_PACKAGE=OFF
else
  configure_build
fi
cmake --build build -j"$(nproc)" --target orbisle orbisle-host
exec build/orbisle "$@"

#!/usr/bin/env bash
# Sets up like the two commands, builds what the package holds (not the
# tests and benchmarks), then builds the Debian package with CPack:
# build/orbisle_<version>-<release>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
ORBISLE_BUILD_TARGET=orbisle_package_contents bash scripts/setup.sh
rm -f build/orbisle_*.deb
(cd build && cpack -G DEB)
deb=$(ls build/orbisle_*.deb)
echo "Package: $deb"
echo "Install it with: sudo apt-get install ./$deb"

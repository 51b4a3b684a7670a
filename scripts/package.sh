#!/usr/bin/env bash
# Sets up and builds like the two commands, then builds the Debian package
# with CPack: build/orbisle_<version>-<release>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
(cd build && cpack -G DEB)
echo "Package: $(ls build/orbisle_*.deb)"
echo "Install it with: sudo apt-get install ./$(ls build/orbisle_*.deb)"

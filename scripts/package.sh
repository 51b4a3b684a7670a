#!/usr/bin/env bash
# Installs what building the programs and the package needs, builds what the
# package holds (not the tests and benchmarks), then builds the Debian package
# with CPack: build/orbisle_<version>-<release>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_packages "${program_packages[@]}" "${package_packages[@]}"
configure_build ORBISLE_BUILD_WINDOW=ON ORBISLE_BUILD_PAGE=ON ORBISLE_BUILD_PACKAGE=ON
cmake --build build -j"$(nproc)" --target orbisle_package_contents
rm -f build/orbisle_*.deb
(cd build && cpack -G DEB)
deb=$(ls build/orbisle_*.deb)
echo "Package: $deb"
echo "Install it with: sudo apt-get install ./$deb"

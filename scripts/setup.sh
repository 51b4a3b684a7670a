#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev openssl
  libvips-dev libsecret-1-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev media-types
  xvfb xauth xdotool gnome-keyring dbus dbus-x11 libsecret-tools
  chromium fonts-dejavu-core clang-16 libclang-rt-16-dev
  wordpress mariadb-server-core mariadb-client-core php-cli php-mysql php-gd php-curl php-xml
  php-mbstring php-zip
  dpkg-dev librsvg2-bin lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package-lock.json ]; then
  npm ci --prefix ui --no-audit --no-fund
  npm run build --prefix ui
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# ORBISLE_BUILD_TARGET builds one target instead of everything.
cmake --build build -j"$(nproc)" ${ORBISLE_BUILD_TARGET:+--target "$ORBISLE_BUILD_TARGET"}

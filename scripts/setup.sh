# The set-up shared by start.sh, test.sh and package.sh, sourced by them from
# the repository root: the Debian packages each command needs, listed once
# here, and the steps that install them and configure the build.

# Building and running the program: the compiler and build tools, the
# libraries of the two programs, the MIME list the build compiles in, the
# Secret Service that keeps application passwords, and the sandbox of the
# page's web process (bubblewrap, and xdg-dbus-proxy to filter its bus).
# Node.js and npm, for the page, are added when missing.
program_packages=(
  build-essential cmake ninja-build pkg-config media-types
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  libvips-dev libsecret-1-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  gnome-keyring bubblewrap xdg-dbus-proxy
)

# Building the Debian package besides: CPack's dependency lookup and the
# icon renderer.
package_packages=(dpkg-dev librsvg2-bin)

# The rest of the suite, the benchmarks, the fuzzers and the package's
# checks: test libraries, the tools the benchmarks compare with, a private X
# server and D-Bus session for the window tests, Chromium for the page's
# browser tests, clang for fuzzing, a throwaway WordPress with MariaDB and
# PHP, and the package's validators.
test_packages=(
  "${package_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl curl
  xvfb xauth xdotool x11-utils dbus dbus-x11 libsecret-tools
  chromium fonts-dejavu-core clang-16 libclang-rt-16-dev
  wordpress mariadb-server-core mariadb-client-core php-cli php-mysql php-gd php-curl php-xml
  php-mbstring php-zip
  lintian desktop-file-utils appstream man-db
)

# install_packages PACKAGE...: installs those of the packages that are not
# installed yet, with one look at dpkg's database when all are there.
install_packages() {
  local -A installed=()
  local name status
  while IFS=$'\t' read -r name status; do
    [[ $status == ii* ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\n' "$@" 2>/dev/null || true)
  local missing=()
  for name in "$@"; do
    [ -n "${installed[$name]:-}" ] || missing+=("$name")
  done
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
  fi
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_build [NAME=ON|OFF]...: configures build/ when it is not yet, or
# when one of the given options is set otherwise there; an unchanged build
# folder is left to the build itself, which configures again when a CMake
# file changed.
configure_build() {
  local cache=build/CMakeCache.txt setting options=()
  local needed=false
  [ -f "$cache" ] && [ -f build/build.ninja ] || needed=true
  for setting in "$@"; do
    options+=("-D${setting%%=*}:BOOL=${setting#*=}")
    grep -qx "${setting%%=*}:BOOL=${setting#*=}" "$cache" 2>/dev/null || needed=true
  done
  if $needed; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
  fi
}

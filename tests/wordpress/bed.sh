#!/usr/bin/env bash
# A throwaway WordPress with the test plugin, from Debian's packages:
#
#   tests/wordpress/bed.sh run COMMAND [ARG...]
#
# starts MariaDB on a Unix socket (no TCP) and PHP's built-in server on a free
# 127.0.0.1 port, all inside one temporary folder; installs WordPress there
# with the users "editor" (may upload) and "reader" (may not), each with an
# application password; runs COMMAND with the bed described in
# ORBISLE_WP_URL, ORBISLE_WP_EDITOR, ORBISLE_WP_EDITOR_PASSWORD,
# ORBISLE_WP_READER, ORBISLE_WP_READER_PASSWORD and ORBISLE_WP_ROOT; then stops
# what it started (by pid) and removes the folder. Its exit status is
# COMMAND's. The system's WordPress and database configuration is not read.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
wp_source=/usr/share/wordpress

if [ "${1:-}" != run ] || [ $# -lt 2 ]; then
  echo "usage: $0 run COMMAND [ARG...]" >&2
  exit 2
fi
shift

for tool in php mariadbd mariadb-install-db mariadb; do
  command -v "$tool" >/dev/null || { echo "wordpress bed: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$wp_source/wp-settings.php" ] || { echo "wordpress bed: $wp_source is missing (package wordpress)" >&2; exit 1; }

bed=$(mktemp -d "${TMPDIR:-/tmp}/orbisle-wp.XXXXXX")
db_pid=""
web_pid=""
command_pid=""

# If this script is killed outright its traps do not run: a watcher on the
# other end of a pipe that only this script holds open then ends the bed's
# processes and removes the folder. Every long-lived child closes the pipe.
watch() {
  local line=""
  read -r line || true
  [ "$line" = stopped ] && return 0
  local pid
  # Only a process that still runs in this bed (its id may have been reused).
  for pid in $(cat "$bed"/*.pid.bed 2>/dev/null); do
    cat "/proc/$pid/cmdline" "/proc/$pid/environ" 2>/dev/null | grep -qF "$bed" && kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$bed"
}
exec {guard}> >(watch >/dev/null 2>&1)

stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

stop_bed() {
  trap - EXIT INT TERM
  stop_pid "$command_pid"
  stop_pid "$web_pid"
  stop_pid "$db_pid"
  rm -rf "$bed"
  echo stopped >&"$guard" 2>/dev/null || true
  exec {guard}>&-
}
trap stop_bed EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "wordpress bed: $*" >&2
  for log in "$bed"/db.err "$bed"/web.log "$bed"/install.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}

# --- Database: its own data folder, reachable only through its socket.
socket="$bed/db.sock"
mariadb-install-db --no-defaults --datadir="$bed/db" --auth-root-authentication-method=normal \
  --skip-test-db --skip-name-resolve --user="$(id -un)" >"$bed/install.log" 2>&1 ||
  fail "mariadb-install-db failed"
mariadbd --no-defaults --datadir="$bed/db" --socket="$socket" --skip-networking \
  --pid-file="$bed/db.pid" --log-error="$bed/db.err" --user="$(id -un)" \
  --skip-log-bin --innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0 \
  --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci >/dev/null 2>&1 {guard}>&- &
db_pid=$!
echo "$db_pid" >"$bed/db.pid.bed"

for _ in $(seq 200); do
  [ -S "$socket" ] && mariadb --no-defaults --socket="$socket" -uroot -e 'SELECT 1' >/dev/null 2>&1 && break
  kill -0 "$db_pid" 2>/dev/null || fail "mariadbd exited"
  sleep 0.05
done
mariadb --no-defaults --socket="$socket" -uroot \
  -e 'CREATE DATABASE wordpress CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci' || fail "cannot create the database"

# --- WordPress: the packaged code, with this bed's own configuration and
# content folder. The entry files are copied so that WordPress takes this
# folder as its root; the code folders are linked.
root="$bed/root"
mkdir -p "$root/wp-content/uploads" "$root/wp-content/plugins" "$root/wp-content/mu-plugins"
for file in index.php wp-load.php wp-settings.php wp-blog-header.php; do
  cp "$wp_source/$file" "$root/$file"
done
ln -s "$wp_source/wp-includes" "$root/wp-includes"
ln -s "$wp_source/wp-admin" "$root/wp-admin"
cp "$here/router.php" "$root/router.php"
cp "$here/bed-mu-plugin.php" "$root/wp-content/mu-plugins/orbisle-bed.php"
mkdir -p "$root/wp-content/plugins/orbisle-test"
cp "$here/orbisle-test-plugin.php" "$root/wp-content/plugins/orbisle-test/orbisle-test.php"

# A free loopback port: the kernel picks one, PHP's server takes it over
# below; a port taken in between makes the server exit and another is tried.
free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'
}

write_config() {
  local port=$1 salts
  salts=$(php -r 'foreach (["AUTH_KEY","SECURE_AUTH_KEY","LOGGED_IN_KEY","NONCE_KEY","AUTH_SALT","SECURE_AUTH_SALT","LOGGED_IN_SALT","NONCE_SALT"] as $k) printf("define(%s, %s);\n", var_export($k, true), var_export(bin2hex(random_bytes(32)), true));')
  cat >"$root/wp-config.php" <<EOF
<?php
define('DB_NAME', 'wordpress');
define('DB_USER', 'root');
define('DB_PASSWORD', '');
define('DB_HOST', 'localhost:$socket');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');
$salts
\$table_prefix = 'wp_';
define('WP_HOME', 'http://127.0.0.1:$port');
define('WP_SITEURL', 'http://127.0.0.1:$port');
define('WP_CONTENT_DIR', __DIR__ . '/wp-content');
define('WP_CONTENT_URL', 'http://127.0.0.1:$port/wp-content');
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_AUTO_UPDATE_CORE', false);
define('WP_HTTP_BLOCK_EXTERNAL', true);
define('FS_METHOD', 'direct');
define('WP_DEBUG', false);
if (!defined('ABSPATH')) {
    define('ABSPATH', __DIR__ . '/');
}
require_once ABSPATH . 'wp-settings.php';
EOF
}

php_options=(-d opcache.enable_cli=1 -d memory_limit=512M -d upload_max_filesize=64M -d post_max_size=70M
  -d max_execution_time=120 -d display_errors=stderr -d log_errors=0)

port=""
for _ in 1 2 3 4 5; do
  candidate=$(free_port)
  write_config "$candidate"
  if [ ! -f "$bed/installed" ]; then
    (cd "$root" && php "${php_options[@]}" "$here/install.php" "$bed/users.env") >>"$bed/install.log" 2>&1 ||
      fail "WordPress installation failed"
    touch "$bed/installed"
  fi
  # The URLs come from wp-config.php, so a retry on another port needs no
  # new installation.
  php "${php_options[@]}" -S "127.0.0.1:$candidate" -t "$root" "$root/router.php" >"$bed/web.log" 2>&1 {guard}>&- &
  web_pid=$!
  echo "$web_pid" >"$bed/web.pid.bed"
  for _ in $(seq 200); do
    kill -0 "$web_pid" 2>/dev/null || break
    if php -r 'exit(@file_get_contents($argv[1]) === false ? 1 : 0);' \
      "http://127.0.0.1:$candidate/wp-json/orbisle/v1/status" 2>/dev/null; then
      port=$candidate
      break
    fi
    sleep 0.05
  done
  [ -n "$port" ] && break
  stop_pid "$web_pid"
  web_pid=""
done
[ -n "$port" ] || fail "PHP's server did not come up"

# shellcheck disable=SC1091
source "$bed/users.env"
export ORBISLE_WP_URL="http://127.0.0.1:$port" ORBISLE_WP_ROOT="$root"
export ORBISLE_WP_EDITOR ORBISLE_WP_EDITOR_PASSWORD ORBISLE_WP_READER ORBISLE_WP_READER_PASSWORD

# In the background, so that a signal to this script stops the bed at once.
set +e
"$@" <&0 {guard}>&- &
command_pid=$!
echo "$command_pid" >"$bed/command.pid.bed"
wait "$command_pid"
status=$?
command_pid=""
set -e
if [ "$status" -ne 0 ] && [ -s "$bed/web.log" ]; then
  echo "--- PHP server log (last lines)" >&2
  tail -n 40 "$bed/web.log" >&2
fi
exit "$status"

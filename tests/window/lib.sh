# Shared steps of the window tests, sourced with the test's arguments:
# <orbisle> <helpers dir> <output dir>. Each test gets fresh HOME and XDG
# folders; its screenshots and the program's output stay in
# <output dir>/<test name>.
set -euo pipefail

orbisle=$1
helpers=$2
# ORBISLE_WINDOW_TEST_VARIANT=without_sandbox runs the program where no new
# namespaces can be made, so WebKit's sandbox cannot run.
variant=${ORBISLE_WINDOW_TEST_VARIANT:-}
out="$3/$(basename "$0" .sh)${variant:+_$variant}"
rm -rf "$out"
mkdir -p "$out"
launcher=()
[ "$variant" != without_sandbox ] || launcher=("$helpers/orbisle-test-no-namespaces")

scratch=$(mktemp -d)
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
# A desktop session's runtime folder: WebKit's sandbox keeps the sockets of
# its bus proxies there.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No accessibility bus: nothing here reads it.
export NO_AT_BRIDGE=1

app_pid=""
app_status=""
extra_pids=()

cleanup() {
  for pid in "${extra_pids[@]}" $app_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  # WebKit's helper processes can outlive the window by a moment and still
  # be writing their caches into the scratch folder.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$scratch" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  "$helpers/orbisle-test-screenshot" "$out/at-failure.png" >/dev/null 2>&1 || true
  if [ -s "$out/stderr.log" ]; then
    echo "--- the program's standard error (last lines):" >&2
    tail -n 20 "$out/stderr.log" >&2
  fi
  echo "--- screenshots and logs: $out" >&2
  exit 1
}

start_app() {
  "${launcher[@]}" "$orbisle" >"$out/stdout.log" 2>"$out/stderr.log" &
  app_pid=$!
}

# The processes below <pid>, one a line.
descendants() {
  local root=$1 stat line rest pid ppid
  local -A parent=()
  for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    pid=${line%% *}
    rest=${line##*) }
    read -r _ ppid _ <<<"$rest"
    parent[$pid]=$ppid
  done
  for pid in "${!parent[@]}"; do
    local up=${parent[$pid]}
    while [ -n "$up" ] && [ "$up" != "$root" ] && [ "$up" -gt 1 ]; do
      up=${parent[$up]:-}
    done
    [ "$up" = "$root" ] && echo "$pid"
  done
  return 0
}

# How the program's web process runs: "sandboxed" when it is in a PID
# namespace of its own (bubblewrap's), "open" when it shares ours, "none"
# while there is none.
web_process_confinement() {
  local pid
  for pid in $(descendants "$app_pid"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] || continue
    if [ "$(readlink "/proc/$pid/ns/pid")" != "$(readlink /proc/self/ns/pid)" ]; then
      echo sandboxed
    else
      echo open
    fi
    return 0
  done
  echo none
}

# Fails unless the web process runs as the variant expects, and the log
# says once why the sandbox is off where it is.
expect_confinement() {
  local confinement
  confinement=$(web_process_confinement)
  local said
  said=$(grep -c "runs without WebKit's sandbox" "$out/stderr.log" || true)
  if [ "$variant" = without_sandbox ]; then
    [ "$confinement" = open ] || fail "the web process is $confinement, not open, where the sandbox cannot run"
    [ "$said" -eq 1 ] || fail "the log says $said times that the sandbox is off, not once"
  else
    [ "$confinement" = sandboxed ] || fail "the web process is $confinement, not sandboxed"
    [ "$said" -eq 0 ] || fail "the log says the sandbox is off: $(cat "$out/stderr.log")"
  fi
}

app_alive() {
  kill -0 "$app_pid" 2>/dev/null
}

# wait_for <seconds> <what> <command...>: polls until the command succeeds;
# fails early when the program has died meanwhile.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local tries=$((limit * 4))
  for ((i = 0; i < tries; i++)); do
    if "$@"; then
      return 0
    fi
    if [ -n "$app_pid" ] && ! app_alive; then
      fail "the program ended while waiting for $what"
    fi
    sleep 0.25
  done
  fail "timed out after ${limit}s waiting for $what"
}

# run_to_end <name> <command...>: runs a start that must end by itself, with
# its output in <output>/<name>-stdout.log and <name>-stderr.log, and sets
# `status` to its exit status; fails when it still runs after 60 s.
run_to_end() {
  local name=$1
  shift
  set +e
  timeout 60 "$@" >"$out/$name-stdout.log" 2>"$out/$name-stderr.log"
  status=$?
  set -e
  [ "$status" -ne 124 ] || fail "$name: did not end by itself within 60 s"
}

main_window() {
  xdotool search --onlyvisible --name '^Orbisle$' 2>/dev/null | head -n 1
}

window_shown() {
  [ -n "$(main_window)" ]
}

# screenshot <name>: saves <output>/<name>.png and prints its colour count.
screenshot() {
  "$helpers/orbisle-test-screenshot" "$out/$1.png"
}

# A blank window is one or two colours; drawn text and symbols give many.
page_drawn() {
  local colours
  colours=$(screenshot "$1")
  [ "$colours" -ge 32 ]
}

# Closes the main window like its close button and waits for the program
# to end; fails unless it ends, and with status 0.
close_app() {
  local window
  window=$(main_window)
  [ -n "$window" ] || fail "no main window to close"
  "$helpers/orbisle-test-close-window" "$window"
  for ((i = 0; i < 80; i++)); do
    app_alive || break
    sleep 0.25
  done
  app_alive && fail "the program still runs 20s after its window was closed"
  set +e
  wait "$app_pid"
  app_status=$?
  set -e
  app_pid=""
  [ "$app_status" -eq 0 ] || fail "the program ended with status $app_status after its window was closed"
}

# drag_onto_main_window <file>: drags the file from a drag source window,
# as from a file manager, and drops it in the middle of the main window.
# Leaves the screenshot during-drag.png.
drag_onto_main_window() {
  "$helpers/orbisle-test-drag-source" 1380 860 "$1" &
  extra_pids+=($!)
  local source_window=""
  find_source() {
    source_window=$(xdotool search --onlyvisible --name '^Drag source$' 2>/dev/null | head -n 1)
    [ -n "$source_window" ]
  }
  wait_for 20 "the drag source window" find_source
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$source_window")"
  local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2)) to_x=640 to_y=400
  xdotool mousemove "$from_x" "$from_y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.2
  # In steps, so the drag starts and the window sees the pointer move over it.
  for step in $(seq 1 25); do
    xdotool mousemove $((from_x + (to_x - from_x) * step / 25)) $((from_y + (to_y - from_y) * step / 25))
    sleep 0.04
  done
  sleep 0.5
  screenshot during-drag >/dev/null
  xdotool mouseup 1
}

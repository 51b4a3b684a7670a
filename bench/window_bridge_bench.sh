#!/usr/bin/env bash
# The window's command bridge with a large library, measured in the real
# window under Xvfb (build/bench/orbisle-window-bench: the program with a
# benchmark page in place of the real one):
#
#   list_media round trip   from the page's call until it holds the list as
#                           objects (median, min and max of 10 after 2 warm-ups)
#   memory                  proportional set size (Pss, smaps_rollup) of the
#                           window process and of its web process a few
#                           seconds after the calls, beside the same window
#                           on an empty library
#
#   bench/window_bridge_bench.sh            # 10,000 items
#   ORBISLE_BENCH_ITEMS=2000 bench/window_bridge_bench.sh
#
# Prints the figures; asserts nothing about them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBISLE_BUILD_DIR:-$root/build}

if [ "${1-}" != --inside ]; then
  exec dbus-run-session -- bash "$root/scripts/in-session.sh" \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" --inside
fi

program="$build/bench/orbisle-window-bench"
helpers="$build/tests"
items=${ORBISLE_BENCH_ITEMS:-10000}
for needed in "$program" "$helpers/orbisle-test-seed-site" "$helpers/orbisle-test-report-server" \
  "$helpers/orbisle-test-close-window"; do
  [ -x "$needed" ] || { echo "missing $needed; build first" >&2; exit 1; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT
export NO_AT_BRIDGE=1

pss_kib() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The web process the window started (WebKitWebProcess).
web_process() {
  local pid
  for pid in $(pgrep -P "$1"); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == WebKitWebProces* ]] && { echo "$pid"; return; }
  done
}

# run <items>: one window on a fresh library of that many items; writes
# "<round trips> <window Pss> <web Pss> <window CPU ticks> <web CPU ticks>"
# to $scratch/figures-<items>.
run() {
  local count=$1 run_dir="$scratch/run-$1"
  mkdir -p "$run_dir/home" "$run_dir/data" "$run_dir/cache" "$run_dir/config" "$run_dir/sync"
  "$helpers/orbisle-test-report-server" >"$run_dir/requests.log" 2>/dev/null &
  local server=$!
  pids+=("$server")
  for _ in $(seq 40); do grep -q '^port ' "$run_dir/requests.log" && break; sleep 0.25; done
  local port
  port=$(sed -n 's/^port //p' "$run_dir/requests.log")
  HOME="$run_dir/home" "$helpers/orbisle-test-seed-site" "$run_dir/data/app.orbisle.companion" "$run_dir/sync" \
    "http://127.0.0.1:$port" "$count" >/dev/null

  HOME="$run_dir/home" XDG_DATA_HOME="$run_dir/data" XDG_CACHE_HOME="$run_dir/cache" \
    XDG_CONFIG_HOME="$run_dir/config" "$program" >"$run_dir/stdout.log" 2>"$run_dir/stderr.log" &
  local app=$!
  pids+=("$app")
  local waited=0
  until grep -q '^/report?done=1$' "$run_dir/requests.log"; do
    if grep -q '^/report?failed=' "$run_dir/requests.log" || ! kill -0 "$app" 2>/dev/null || [ $waited -ge 1200 ]; then
      echo "the benchmark page did not finish:" >&2
      grep '^/report' "$run_dir/requests.log" >&2 || true
      tail -n 20 "$run_dir/stderr.log" >&2 || true
      exit 1
    fi
    sleep 0.25
    waited=$((waited + 1))
  done
  # Let the answers' memory settle the way it would between pulses.
  sleep 3
  local web
  web=$(web_process "$app")
  local trips
  trips=$(sed -n 's/^\/report?round-trips=//p' "$run_dir/requests.log" | sed 's/%2C/,/g')
  echo "$trips $(pss_kib "$app") $(pss_kib "${web:-0}") $(cpu_ticks "$app") $(cpu_ticks "${web:-0}")" \
    >"$scratch/figures-$count"

  local window
  window=$(xdotool search --onlyvisible --name '^Orbisle$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && "$helpers/orbisle-test-close-window" "$window"
  for _ in $(seq 80); do kill -0 "$app" 2>/dev/null || break; sleep 0.25; done
  kill "$app" "$server" 2>/dev/null || true
  wait "$app" "$server" 2>/dev/null || true
}

stats() {
  tr ',' '\n' <<<"$1" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.1f ms (min %.1f, max %.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }

run 0
run "$items"
read -r empty_trips empty_window empty_web _ _ <"$scratch/figures-0"
read -r trips window web window_cpu web_cpu <"$scratch/figures-$items"
ticks=$(getconf CLK_TCK)

echo "window bridge benchmark ($(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores)"
printf '  %-44s %s\n' "list_media of $items items, round trip" "$(stats "$trips")"
printf '  %-44s %s\n' "list_media of an empty library, round trip" "$(stats "$empty_trips")"
printf '  %-44s window %s, web process %s\n' "Pss after the calls, $items items" "$(mib "$window")" "$(mib "$web")"
printf '  %-44s window %s, web process %s\n' "Pss after the calls, empty library" "$(mib "$empty_window")" "$(mib "$empty_web")"
printf '  %-44s window %.1f s, web process %.1f s\n' "CPU of the whole $items-item run" \
  "$(awk -v t="$window_cpu" -v h="$ticks" 'BEGIN { print t / h }')" "$(awk -v t="$web_cpu" -v h="$ticks" 'BEGIN { print t / h }')"

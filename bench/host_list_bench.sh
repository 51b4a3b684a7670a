#!/usr/bin/env bash
# The command host answering list_media on a large library, timed from
# writing the request line until the last byte of the answer line has been
# read from its standard output (read raw, not parsed): median, min and max
# of 10 after 2 warm-ups, the answer's size, and the same for an answer to
# the version just answered (nothing changed) when the host takes one, each
# with the host's own CPU time per answer.
#
#   bench/host_list_bench.sh            # 10,000 items
#   ORBISLE_BENCH_ITEMS=2000 bench/host_list_bench.sh
#   ORBISLE_BUILD_DIR=/path/to/build bench/host_list_bench.sh
#
# Prints the figures; asserts nothing about them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORBISLE_BUILD_DIR:-$root/build}

if [ "${1-}" != --inside ]; then
  exec dbus-run-session -- bash "$root/scripts/in-session.sh" bash "$0" --inside
fi

host="$build/orbisle-host"
seed="$build/tests/orbisle-test-seed-site"
items=${ORBISLE_BENCH_ITEMS:-10000}
for needed in "$host" "$seed"; do
  [ -x "$needed" ] || { echo "missing $needed; build first" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/sync"
site=$("$seed" "$scratch/data/app.orbisle.companion" "$scratch/sync" "https://media.example" "$items" | tail -n 1)

echo "command host list benchmark ($(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
XDG_DATA_HOME="$scratch/data" python3 - "$host" "$site" "$items" <<'EOF'
import json, os, statistics, subprocess, sys, time

host, site, items = sys.argv[1], sys.argv[2], int(sys.argv[3])
process = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
out = process.stdout.fileno()
pending = b""

def ask(command, args):
    """Sends one request; returns (seconds until its line is read whole, the line)."""
    global pending
    line = json.dumps({"id": 1, "command": command, "args": args}).encode() + b"\n"
    start = time.perf_counter()
    process.stdin.write(line)
    while b"\n" not in pending:
        chunk = os.read(out, 1 << 20)
        if not chunk:
            sys.exit("the host ended early")
        pending += chunk
    elapsed = time.perf_counter() - start
    answer, _, pending = pending.partition(b"\n")
    return elapsed, answer

def host_cpu():
    """The host's user + system CPU time so far, in seconds (steadier than wall time on a busy machine)."""
    with open(f"/proc/{process.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def figures(name, args):
    for _ in range(2):
        _, answer = ask("list_media", args)
    cpu = host_cpu()
    times = sorted(ask("list_media", args)[0] * 1000 for _ in range(10))
    cpu = (host_cpu() - cpu) / 10 * 1000
    print(f"  {name:<40} median {statistics.median(times):.1f} ms (min {times[0]:.1f}, max {times[-1]:.1f}),"
          f" host CPU {cpu:.0f} ms each, {len(answer) / 1e6:.2f} MB")
    return answer

ask("list_sites", {})
answer = json.loads(figures(f"list_media, {items} items", {"siteId": site}))
if len(answer["ok"]) != items:
    sys.exit(f"list_media answered {len(answer['ok'])} items")
first = json.loads(ask("list_media", {"siteId": site, "sinceVersion": ""})[1])["ok"]
if isinstance(first, dict):
    figures("list_media since its version, unchanged", {"siteId": site, "sinceVersion": first["version"]})
else:
    print("  (this host answers no versions)")
process.stdin.close()
process.wait()
EOF

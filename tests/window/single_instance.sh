#!/usr/bin/env bash
# One program per data folder: a second start of the window brings the first
# window to the front and ends at once; a command host on the same data
# folder refuses to start while the window runs, and the window keeps
# working; a window started beside a running command host refuses in turn.
source "$(dirname "$0")/lib.sh"

host="$(dirname "$orbisle")/orbisle-host"
database="$XDG_DATA_HOME/app.orbisle.companion/orbisle.sqlite3"

start_app
wait_for 30 "the database file" test -f "$database"
wait_for 30 "the main window" window_shown
wait_for 60 "the page to be drawn" page_drawn first
window=$(main_window)

# Another window takes the focus, as when the user works elsewhere.
printf 'x\n' >"$scratch/dragged.txt"
"$helpers/orbisle-test-drag-source" 200 200 "$scratch/dragged.txt" &
extra_pids+=($!)
other=""
find_other() {
  other=$(xdotool search --onlyvisible --name '^Drag source$' 2>/dev/null | head -n 1)
  [ -n "$other" ]
}
wait_for 20 "the other window" find_other
xdotool windowfocus "$other"
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
wait_for 10 "the other window to have the focus" focused "$other"

run_to_end second "$orbisle"
[ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$out/second-stderr.log")"
wait_for 20 "the first window to come to the front" focused "$window"
count=$(xdotool search --onlyvisible --name '^Orbisle$' 2>/dev/null | wc -l)
[ "$count" -eq 1 ] || fail "$count main windows are open"

run_to_end host "$host" </dev/null
[ "$status" -eq 1 ] || fail "the command host ended with status $status beside the window"
grep -q "already using the data folder $XDG_DATA_HOME/app.orbisle.companion" "$out/host-stderr.log" ||
  fail "the command host did not say why: $(cat "$out/host-stderr.log")"
[ ! -s "$out/host-stdout.log" ] || fail "the command host answered: $(cat "$out/host-stdout.log")"

app_alive || fail "the window ended"
wait_for 30 "the page to be drawn again" page_drawn after
close_app

# The other way round: while a command host works on the folder, the window
# says why on standard error, ends with a failure status and leaves no
# window behind; the host goes on.
mkfifo "$scratch/host-input"
"$host" <"$scratch/host-input" >"$out/holder-stdout.log" 2>"$out/holder-stderr.log" &
holder=$!
extra_pids+=($holder)
exec {input}>"$scratch/host-input"
holds_folder() { ! flock -n "$XDG_DATA_HOME/app.orbisle.companion/orbisle.lock" true; }
wait_for 20 "the command host to hold the data folder" holds_folder
run_to_end beside-host "$orbisle"
[ "$status" -ne 0 ] || fail "the window beside the command host ended with status 0"
grep -q "already using the data folder" "$out/beside-host-stderr.log" ||
  fail "the window did not say why: $(cat "$out/beside-host-stderr.log")"
[ -z "$(main_window)" ] || fail "a window is left behind"
printf '%s\n' '{"id":1,"command":"list_sites"}' >&"$input"
exec {input}>&-
wait "$holder" || fail "the command host ended with a failure status"
grep -q '"id":1,"ok":\[\]' "$out/holder-stdout.log" || fail "the command host did not answer: $(cat "$out/holder-stdout.log")"
echo "ok: a second start ended with status 0 and raised the first window; the host refused with status 1;" \
  "the window refused beside a running host with status $status"

#!/usr/bin/env bash
# A file dragged from another program and dropped on the window reaches the
# page with its path: the page imports it into the site's sync folder.
source "$(dirname "$0")/lib.sh"

sync="$scratch/sync"
mkdir -p "$sync" "$scratch/outside"
# A space in the name checks that the path arrives decoded.
dropped="$scratch/outside/dropped photo.jpg"
printf 'not really a photo\n' >"$dropped"
"$helpers/orbisle-test-seed-site" "$XDG_DATA_HOME/app.orbisle.companion" "$sync" >"$out/site-id.txt"

start_app
wait_for 30 "the main window" window_shown
wait_for 60 "the page to be drawn" page_drawn before-drop
# Let the page finish its start-up calls.
sleep 3

"$helpers/orbisle-test-drag-source" 1380 860 "$dropped" &
extra_pids+=($!)
source_window=""
find_source() {
  source_window=$(xdotool search --onlyvisible --name '^Drag source$' 2>/dev/null | head -n 1)
  [ -n "$source_window" ]
}
wait_for 20 "the drag source window" find_source
eval "$(xdotool getwindowgeometry --shell "$source_window")"
from_x=$((X + WIDTH / 2))
from_y=$((Y + HEIGHT / 2))
to_x=640
to_y=400

xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
sleep 0.2
for step in $(seq 1 25); do
  xdotool mousemove $((from_x + (to_x - from_x) * step / 25)) $((from_y + (to_y - from_y) * step / 25))
  sleep 0.04
done
sleep 0.5
screenshot during-drag >/dev/null
xdotool mouseup 1

wait_for 30 "the dropped file in the sync folder" test -f "$sync/dropped photo.jpg"
cmp -s "$dropped" "$sync/dropped photo.jpg" || fail "the imported file differs from the dropped one"
[ -f "$dropped" ] || fail "the dropped file was moved away from outside the sync folder"
sleep 1
screenshot after-drop >/dev/null
app_alive || fail "the program ended after the drop"
close_app
echo "ok: dropped file imported into $sync; screenshots in $out"

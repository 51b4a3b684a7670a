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

drag_onto_main_window "$dropped"

wait_for 30 "the dropped file in the sync folder" test -f "$sync/dropped photo.jpg"
cmp -s "$dropped" "$sync/dropped photo.jpg" || fail "the imported file differs from the dropped one"
[ -f "$dropped" ] || fail "the dropped file was moved away from outside the sync folder"
sleep 1
screenshot after-drop >/dev/null
app_alive || fail "the program ended after the drop"
close_app
echo "ok: dropped file imported into $sync; screenshots in $out"

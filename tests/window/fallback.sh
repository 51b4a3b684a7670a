#!/usr/bin/env bash
# The small page of builds without Node.js reads the bridge's answers: it
# lists the sites and imports a file dropped on the window into the first
# site's sync folder.
source "$(dirname "$0")/lib.sh"

orbisle="$helpers/orbisle-window-fallback"

sync="$scratch/sync"
mkdir -p "$sync" "$scratch/outside"
dropped="$scratch/outside/dropped photo.jpg"
printf 'not really a photo\n' >"$dropped"
"$helpers/orbisle-test-seed-site" "$XDG_DATA_HOME/app.orbisle.companion" "$sync" >/dev/null

start_app
wait_for 30 "the main window" window_shown
wait_for 60 "the page to be drawn" page_drawn before-drop
sleep 2

drag_onto_main_window "$dropped"
wait_for 30 "the dropped file in the sync folder" test -f "$sync/dropped photo.jpg"
cmp -s "$dropped" "$sync/dropped photo.jpg" || fail "the imported file differs from the dropped one"
sleep 1
screenshot after-drop >/dev/null
close_app
echo "ok: the fallback page imported the dropped file into $sync; screenshots in $out"

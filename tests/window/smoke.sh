#!/usr/bin/env bash
# The real program starts, creates its database, shows the page in a window
# of the configured size, and ends when the window is closed.
source "$(dirname "$0")/lib.sh"

database="$XDG_DATA_HOME/app.orbisle.companion/orbisle.sqlite3"

start_app
wait_for 30 "the database file" test -f "$database"
wait_for 30 "the main window" window_shown
wait_for 60 "the page to be drawn" page_drawn smoke

window=$(main_window)
# The desktop entry's StartupWMClass finds the window by this name.
xdotool search --classname '^app\.orbisle\.companion$' | grep -qx "$window" ||
  fail "the window's class name is not app.orbisle.companion"
xwininfo -id "$window" -size >"$out/window-info.txt"
geometry=$(xwininfo -id "$window")
grep -q "Width: 1280" <<<"$geometry" || fail "window width is not 1280: $geometry"
grep -q "Height: 820" <<<"$geometry" || fail "window height is not 820: $geometry"
grep -q "minimum size: 1060 by 700" "$out/window-info.txt" ||
  fail "the window does not ask for a minimum size of 1060 x 700: $(cat "$out/window-info.txt")"

# Still alive after the page's first round of calls.
sleep 2
app_alive || fail "the program ended on its own"
# The page's web process runs in WebKit's sandbox; where the machine cannot
# run it, the page shows all the same and the log says so once.
expect_confinement
close_app

# WebKit keeps its data in the program's own folders.
for folder in "$XDG_DATA_HOME/orbisle" "$XDG_CACHE_HOME/orbisle" "$XDG_DATA_HOME/webkitgtk" "$XDG_CACHE_HOME/webkitgtk"; do
  [ ! -e "$folder" ] || fail "$folder was created"
done
[ -d "$XDG_CACHE_HOME/app.orbisle.companion" ] || fail "no WebKit cache in $XDG_CACHE_HOME/app.orbisle.companion"
echo "ok: window drawn (${variant:-sandboxed}), closed with status 0; screenshot $out/smoke.png"

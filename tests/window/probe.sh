#!/usr/bin/env bash
# The window's safe forms, seen from a probe page embedded in a copy of the
# program: the page's policy refuses inline and foreign scripts and fetches
# but lets images from the web, data URLs and the sync folder through; the
# local-file scheme serves nothing outside the sync folder; the bridge
# answers every message, malformed ones included, each as one JSON text
# ({"ok": ...} or {"error": ..., "errorKind": ...}); the page cannot navigate
# away; the pickers, the default handlers and file drops reach the page.
# The probe reports to a loopback server as image requests.
source "$(dirname "$0")/lib.sh"

orbisle="$helpers/orbisle-window-probe"

"$helpers/orbisle-test-report-server" >"$out/requests.log" 2>"$out/server.log" &
extra_pids+=($!)
wait_for 10 "the report server" grep -q '^port ' "$out/requests.log"
port=$(sed -n 's/^port //p' "$out/requests.log")

sync="$scratch/sync"
mkdir -p "$sync"
pixel='iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg=='
base64 -d <<<"$pixel" >"$sync/in root.png"
base64 -d <<<"$pixel" >"$sync/100% #1?.png"
base64 -d <<<"$pixel" >"$scratch/outside.png"
ln -s "$scratch/outside.png" "$sync/link out.png"
mkdir -p "$sync/sub"
base64 -d <<<"$pixel" >"$sync/sub/in sub.png"
# A program a site could name to look like something else.
printf 'PK\003\004 not really\n' >"$sync/run me.jar"
"$helpers/orbisle-test-seed-site" "$XDG_DATA_HOME/app.orbisle.companion" "$sync" "http://127.0.0.1:$port" >/dev/null
# A library whose whole list is over a megabyte of answer.
"$helpers/orbisle-test-seed-site" "$XDG_DATA_HOME/app.orbisle.companion" "$scratch/library" \
  "http://127.0.0.1:$port" 1200 >/dev/null
# A site whose folder is on a drive that is not there.
"$helpers/orbisle-test-seed-site" "$XDG_DATA_HOME/app.orbisle.companion" "$scratch/unplugged" \
  "http://127.0.0.1:$port" >/dev/null

# The default handler for folders and web links: a script that notes what
# it was asked to open.
opened="$scratch/opened.log"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$scratch/opener.sh"
chmod +x "$scratch/opener.sh"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/probe-opener.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Probe opener
Exec=$scratch/opener.sh %u
MimeType=inode/directory;x-scheme-handler/http;x-scheme-handler/https;image/png;application/x-java-archive;
NoDisplay=true
ENTRY
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
inode/directory=probe-opener.desktop
x-scheme-handler/http=probe-opener.desktop
x-scheme-handler/https=probe-opener.desktop
image/png=probe-opener.desktop
application/x-java-archive=probe-opener.desktop
LIST

# A file manager on the session bus that answers one ShowItems call.
shown="$scratch/shown.log"
"$helpers/orbisle-test-file-manager" "$shown" >"$out/file-manager.log" 2>&1 &
extra_pids+=($!)
wait_for 10 "the file manager" grep -q '^ready$' "$out/file-manager.log"

start_app

# answer_picker <title> <keys...>: waits for the picker and types into it.
answer_picker() {
  local title=$1 dialog=""
  shift
  find_dialog() {
    dialog=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
  }
  wait_for 60 "the picker \"$title\"" find_dialog
  sleep 0.5
  xdotool windowfocus --sync "$dialog"
  "$@"
}
type_path() {
  xdotool key ctrl+l
  sleep 0.3
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}
answer_picker "Choose replacement file" type_path "$sync/in root.png"
answer_picker "Add media files" type_path "$sync/in root.png"
answer_picker "Choose sync folder" xdotool key Escape

# answer_confirm <key>: waits for a confirmation, a native dialog of the
# window, and answers it with the key.
answer_confirm() {
  local key=$1 main dialog=""
  main=$(main_window)
  find_confirm() {
    dialog=$(xdotool search --onlyvisible --classname '^app\.orbisle\.companion$' 2>/dev/null | grep -vx "$main" | head -n 1)
    [ -n "$dialog" ]
  }
  wait_for 60 "a confirmation dialog" find_confirm
  sleep 0.5
  screenshot "confirm-$key" >/dev/null
  xdotool windowfocus --sync "$dialog"
  xdotool key "$key"
  dialog_gone() { ! xdotool search --onlyvisible --classname '^app\.orbisle\.companion$' 2>/dev/null | grep -qx "$dialog"; }
  wait_for 10 "the confirmation to close" dialog_gone
}
answer_confirm Escape
answer_confirm alt+o

wait_for 60 "the probe to finish" grep -q '^/report?done=1$' "$out/requests.log"
screenshot probe >/dev/null

# A file dropped from another program reaches the page with its path, and
# the web view does not navigate to it.
dropped="$scratch/dropped here.png"
base64 -d <<<"$pixel" >"$dropped"
drag_onto_main_window "$dropped"
wait_for 30 "the drop to reach the page" grep -q '^/report?drag-drop=' "$out/requests.log"
wait_for 10 "the page to report after the drop" grep -q '^/report?after-drop=' "$out/requests.log"
screenshot after-drop >/dev/null

expect() {
  grep -qxF "/report?$1" "$out/requests.log" || fail "expected the report $1; got: $(grep '^/report' "$out/requests.log" | tr '\n' ' ')"
}
expect "sites=3"
expect "list=[]"
expect "large-list=1200 1200 true true"
missing="The sync folder $scratch/unplugged is missing. Reconnect the drive or choose the folder again."
expect "missing-folder=rejected $missing [missing_folder]"
expect "inline-script=refused"
expect "web-image=loaded"
expect "data-image=loaded"
expect "local-inside=loaded"
expect "local-escaped-name=loaded"
expect "local-outside=refused"
expect "local-link-out=refused"
expect "web-script=refused"
expect "web-fetch=refused"
expect "unknown-command=rejected Unknown command: no_such_command"
grep -q '^/report?malformed=rejected ' "$out/requests.log" || fail "a malformed message was not rejected"
grep -q '^/report?bad-args=rejected ' "$out/requests.log" || fail "arguments that are no object were not rejected"
grep -q '^/report?desktop-bad-args=rejected ' "$out/requests.log" || fail "bad picker arguments were not rejected"
expect "desktop-url=resolved null"
expect "still-here=yes"
expect "open-path=resolved null"
refused="Refused: the page may only use files chosen or dropped in this window"
expect "import-unhanded=rejected $refused ($sync/../outside.png)."
expect "replace-unhanded=rejected $refused, or those of a sync folder ($sync/../outside.png)."
expect "replace-in-folder=rejected Query returned no rows"
expect "open-unhanded=rejected $refused, or those of a sync folder ($sync/../outside.png)."
expect "reveal-link-out=rejected $refused, or those of a sync folder ($sync/link out.png)."
expect "open-image=resolved null"
expect "open-program=resolved null"
expect "reveal=resolved null"
if [ "$variant" = without_sandbox ]; then
  grep -q '^/report?sandbox=resolved {"sandboxed":false,"reason":"bubblewrap cannot run here ' "$out/requests.log" ||
    fail "the window does not say why the sandbox is off: $(grep '^/report?sandbox=' "$out/requests.log")"
else
  expect 'sandbox=resolved {"sandboxed":true,"reason":null}'
fi
expect "import-picked=resolved"
expect "confirm=false true"
expect "open-url=resolved null"
# %u gives a local file as a path or as a file URL, the launcher's choice.
folder_opened() {
  grep -qxF "$sync" "$opened" 2>/dev/null || grep -qxF "file://$sync" "$opened" 2>/dev/null
}
wait_for 10 "the default handler to open the folder" folder_opened
link_opened() {
  grep -qxF "http://127.0.0.1:$port/in-browser" "$opened" 2>/dev/null
}
wait_for 10 "the default handler to open the link" link_opened
# An image opens with its application; a program named by a site never
# does: the file manager shows it, and with none, its folder opens.
image_opened() {
  grep -qxF "$sync/in root.png" "$opened" 2>/dev/null || grep -qxF "file://$sync/in%20root.png" "$opened" 2>/dev/null
}
wait_for 10 "the image to open with its application" image_opened
grep -qxF "file://$sync/run%20me.jar" "$shown" || fail "the file manager did not show run me.jar: $(cat "$shown" 2>/dev/null)"
sub_opened() {
  grep -qxF "$sync/sub" "$opened" 2>/dev/null || grep -qxF "file://$sync/sub" "$opened" 2>/dev/null
}
wait_for 10 "the folder of a file to open where no file manager answers" sub_opened
! grep -q 'run me\|run%20me\|outside\|link' "$opened" || fail "the page had a file opened it may not: $(cat "$opened")"
! grep -q '/navigated' "$opened" || fail "a navigation by script was handed to the browser"
expect "picked=resolved \"$sync/in root.png\""
expect "picked-many=resolved [\"$sync/in root.png\"]"
expect "cancelled=resolved null"
expect "drag-enter=[]"
expect "drag-over=[]"
expect "drag-drop=[\"$dropped\"]"
expect "after-drop=still-here"
expect "done=1"
for path in /script.js /fetch /navigated; do
  ! grep -qxF "$path" "$out/requests.log" || fail "the page reached $path"
done

# WebKit's own context menu (save image, reload, ...) appears only in text
# fields. right_click_shows_menu <name> <click x> <click y> <x> <y> <width>
# <height>: right-clicks at a point of the page and tells whether a menu
# appeared in the plain part of it given, just below and right of the point.
X= Y= WIDTH= HEIGHT= SCREEN= WINDOW=
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
right_click_shows_menu() {
  local name=$1 click_x=$2 click_y=$3 part=($((X + $4)) $((Y + $5)) "$6" "$7") before after
  xdotool mousemove $((X + click_x)) $((Y + click_y))
  sleep 0.5
  before=$("$helpers/orbisle-test-screenshot" "$out/$name-before.png" "${part[@]}")
  xdotool click 3
  sleep 1
  after=$("$helpers/orbisle-test-screenshot" "$out/$name-after.png" "${part[@]}")
  xdotool key Escape
  sleep 0.5
  [ "$after" -gt $((before + 8)) ]
}
! right_click_shows_menu menu-on-page 1000 210 900 205 200 110 || fail "a right-click on the page opened a menu"
right_click_shows_menu menu-in-field 1000 60 900 84 200 100 || fail "a right-click in a text field opened no menu"
expect_confinement

close_app
echo "ok: $(grep -c '^/report' "$out/requests.log") reports as expected; screenshot $out/probe.png"

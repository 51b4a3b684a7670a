#!/usr/bin/env bash
# When the data folder cannot be created the program says why on standard
# error and ends with a failure status, leaving no window behind.
source "$(dirname "$0")/lib.sh"

# A file where the data folder's parent should be: creating it must fail,
# also for root, who may write anywhere.
printf 'not a folder\n' >"$scratch/data-file"
export XDG_DATA_HOME="$scratch/data-file"

set +e
timeout 60 "$orbisle" >"$out/stdout.log" 2>"$out/stderr.log"
status=$?
set -e
[ "$status" -ne 124 ] || fail "the program did not end by itself"
[ "$status" -ne 0 ] || fail "the program ended with status 0"
grep -q "$scratch/data-file/app.orbisle.companion" "$out/stderr.log" ||
  fail "standard error does not name the data folder"
[ -z "$(main_window)" ] || fail "a window is left behind"
echo "ok: status $status, message: $(grep -m1 "data-file" "$out/stderr.log")"

#!/usr/bin/env bash
# When the data folder cannot be created the program says why on standard
# error and ends with a failure status, leaving no window behind.
source "$(dirname "$0")/lib.sh"

# A file where the data folder's parent should be: creating it must fail,
# also for root, who may write anywhere.
printf 'not a folder\n' >"$scratch/data-file"
export XDG_DATA_HOME="$scratch/data-file"

run_to_end start "$orbisle"
[ "$status" -ne 0 ] || fail "the program ended with status 0"
grep -q "$scratch/data-file/app.orbisle.companion" "$out/start-stderr.log" ||
  fail "standard error does not name the data folder: $(cat "$out/start-stderr.log")"
[ -z "$(main_window)" ] || fail "a window is left behind"
echo "ok: status $status, message: $(grep -m1 "data-file" "$out/start-stderr.log")"

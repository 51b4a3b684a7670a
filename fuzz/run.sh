#!/usr/bin/env bash
# Builds the fuzz targets with clang 16 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and fuzzes each for the given
# number of seconds (default 180), starting from its committed corpus. New
# inputs go to build-fuzz/corpus/<target>; a crash is written there as
# crash-<sha1> and ends the run with a non-zero status.
#
#   fuzz/run.sh [seconds] [target...]      e.g. fuzz/run.sh 600 plugin_records
#   fuzz/run.sh 0                          each committed corpus once
#
# To keep a new input as a regression case, copy it into fuzz/corpus/<target>/
# (the corpora stay small: a few dozen files each).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(plugin_records command_args summarize_body)

command -v clang++-16 >/dev/null || { echo "clang++-16 is missing (packages clang-16 libclang-rt-16-dev)"; exit 1; }
CXX=clang++-16 cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

for target in "${targets[@]}"; do
  dict=()
  [ "$target" = summarize_body ] || dict=(-dict=fuzz/json.dict)
  if [ "$seconds" = 0 ]; then
    build-fuzz/"fuzz_$target" -runs=0 "fuzz/corpus/$target"
  else
    mkdir -p "build-fuzz/corpus/$target"
    build-fuzz/"fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/corpus/$target/" "build-fuzz/corpus/$target" "fuzz/corpus/$target"
  fi
done

#!/usr/bin/env bash
# Fuzzes every road into the host with libFuzzer. Not run by CI; run by hand.
#
#   scripts/fuzz.sh [INPUTS]     runs each target for INPUTS inputs (default 20000) over its
#                                checked-in corpus, fuzz/corpus/<target>/, and exits non-zero on any
#                                finding (the input is saved in build-fuzz/crashes/<target>/)
#   scripts/fuzz.sh --merge      folds what the runs found into the checked-in corpora, minimised
#
# Builds with clang (GCC stays the main compiler) into build-fuzz/. A crash input, once fixed,
# goes into fuzz/crashes/<target>/ so that the replay under ctest keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(commands conversions menu settings control defaults trailer packed)
build=build-fuzz

scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF \
  -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j "${KESTRUNE_FUZZ_JOBS:-4}" $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [ "${1:-}" = "--merge" ]; then
  for t in "${targets[@]}"; do
    merged=$(mktemp -d)
    ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_$t" -merge=1 -rss_limit_mb=4096 "$merged" "fuzz/corpus/$t" \
      "$build/corpus/$t" 2>/dev/null
    rm -rf "fuzz/corpus/$t" && mkdir -p "fuzz/corpus/$t" && cp "$merged"/* "fuzz/corpus/$t/" && rm -rf "$merged"
    echo "$t: $(ls "fuzz/corpus/$t" | wc -l) inputs, $(du -sh "fuzz/corpus/$t" | cut -f1)"
  done
  exit 0
fi

# The targets on a host keep it across inputs, and JavaScriptCore holds its heap through pointers
# LeakSanitizer cannot follow, so their leak checks would report the engine's live state; the test
# suite, which tears every host down, checks the host's leaks instead.
leakChecked() { case $1 in conversions|defaults|trailer) echo 1 ;; *) echo 0 ;; esac; }

inputs=${1:-20000}
status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  # New inputs go to the build folder's corpus; the checked-in one is only read.
  if ! ASAN_OPTIONS="detect_leaks=$(leakChecked "$t"):allocator_may_return_null=1" \
      "$build/fuzz/fuzz_$t" -runs="$inputs" -detect_leaks="$(leakChecked "$t")" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
      -dict=fuzz/dictionaries/kestrune.dict -artifact_prefix="$build/crashes/$t/" -print_final_stats=1 \
      "$build/corpus/$t" "fuzz/corpus/$t" > "$build/$t.log" 2>&1; then
    echo "$t: FINDING, see $build/$t.log and $build/crashes/$t/" >&2
    status=1
  fi
  echo "$t: $(grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$build/$t.log" | awk '{print $2}' | paste -sd' ' | awk '{print $1 " inputs, " $2 " per second"}')"
done
exit $status

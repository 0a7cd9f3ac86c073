#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a plain build and one under
# AddressSanitizer + UndefinedBehaviorSanitizer. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKESTRUNE_BUILD_BENCH=OFF "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  # The desktop tests meet real peers (panels, sound and notification servers, WebKit) whose
  # timing a loaded machine stretches: a test that fails is run once more, and its failure is
  # still printed. A test that fails twice fails the suite.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2
}

run_suite build
# Leaks are checked too. tests/lsan.supp holds suppressions for third-party libraries' own global
# state only (never a frame of ours), each with a comment saying what leaks and how it was
# reproduced. The slow unwinder walks through GLib, built without frame pointers, so that the
# suppressions see the frames that name the library's state.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1 run_suite build-sanitize -DKESTRUNE_SANITIZE=ON

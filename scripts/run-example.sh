#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example bundle: in the tray on a desktop,
# on the headless desktop (driven by control lines on standard input) without a display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build kestrune
exec build/app/kestrune --bundle examples/Counter.app "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example bundle: in the tray on a desktop,
# on the headless desktop (driven by control lines on standard input) without a display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build kestrune
# Run a copy: the host writes the script's properties back into its bundle at quit.
[ -d build/Counter.app ] || cp -R examples/Counter.app build/Counter.app
exec build/app/kestrune --bundle build/Counter.app "$@"

#!/usr/bin/env bash
# Runs one command inside a sealed desktop: a private Xvfb display, a private D-Bus session bus
# that activates nothing unless the test puts a service file in $KESTRUNE_TEST_SERVICES, openbox,
# and temporary HOME, XDG and runtime folders. Everything is torn down when the command ends;
# its exit status is the wrapper's.
#
#   desktop-session.sh [--no-wm] COMMAND [ARGUMENT...]
set -euo pipefail

window_manager=1
if [ "${1:-}" = "--no-wm" ]; then window_manager=0; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] COMMAND [ARGUMENT...]" >&2; exit 2; }

root=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-desktop.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
export XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime
export KESTRUNE_TEST_SERVICES=$root/services
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
         "$KESTRUNE_TEST_SERVICES"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SYSTEM_BUS_ADDRESS

# Waits up to five seconds for a condition.
await() {
  for _ in $(seq 100); do eval "$1" && return 0; sleep 0.05; done
  echo "desktop-session: timed out waiting for: $1" >&2
  exit 1
}

exec 3>"$root/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$root/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
await '[ -s "$root/display" ]'
export DISPLAY=":$(head -n1 "$root/display")"

cat >"$root/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/bus</listen>
  <servicedir>$KESTRUNE_TEST_SERVICES</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$root/session.conf" --nofork --nopidfile >"$root/dbus.log" 2>&1 &
pids+=($!)
await '[ -S "$root/bus" ]'
export DBUS_SESSION_BUS_ADDRESS=unix:path=$root/bus

if [ $window_manager -eq 1 ]; then
  openbox --sm-disable >"$root/openbox.log" 2>&1 &
  pids+=($!)
  await 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
fi

status=0
"$@" || status=$?
exit $status

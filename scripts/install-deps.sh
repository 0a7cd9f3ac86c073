#!/usr/bin/env bash
# Installs what building and testing Kestrune needs on Debian 12. Idempotent; uses sudo when not root.
# With --fuzz, also what scripts/fuzz.sh needs (clang and its libFuzzer runtime).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev libplist-dev libglib2.0-dev libboost-dev
  libjavascriptcoregtk-4.1-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
  libgtk-3-dev libx11-dev libxi-dev libxres-dev libgdk-pixbuf-2.0-dev libcurl4-openssl-dev libxml2-dev
  librsvg2-common hicolor-icon-theme adwaita-icon-theme shared-mime-info
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-pulseaudio gstreamer1.0-alsa sound-theme-freedesktop gsettings-desktop-schemas
  libgtest-dev libgmock-dev libbenchmark-dev
  sox libsox-fmt-mp3 gstreamer1.0-tools pulseaudio pulseaudio-utils
  xvfb dbus-daemon openbox x11-utils x11-xserver-utils xdotool xterm x11-apps gtk-3-examples xclip libglib2.0-bin
  xdg-utils
  dunst growl-for-linux sqlite3
  libdbusmenu-glib-dev libpango1.0-dev libcairo2-dev libpoppler-glib-dev
  haskell-status-notifier-item-utils xfce4-panel imagemagick
  libxcb1-dev libxcb-xkb-dev libxcb-xtest0-dev libxcb-record0-dev libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  x11-xkb-utils
  libx11-dev libglib2.0-bin dconf-service dconf-gsettings-backend gsettings-desktop-schemas
  e2fsprogs python3-gi at-spi2-core gir1.2-atspi-2.0 libatspi2.0-dev
)
[ "${1:-}" = "--fuzz" ] && packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

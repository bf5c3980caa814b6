#!/usr/bin/env bash
# Installs, from Debian's archive, whatever of the build and test dependencies is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-l10n-tools
    qt6-translations-l10n qcoro-qt6-dev libqt6sql6-sqlite libgl-dev
    nlohmann-json3-dev libssl-dev zlib1g-dev libcurl4-openssl-dev
    clang-format python3
    rclone fuse3 xvfb xauth dbus x11-apps imagemagick xdotool fonts-noto-cjk fonts-noto-color-emoji curl
    # A second program holding the database, as a user's sqlite3 would.
    sqlite3
    # A test process or a started program that hangs is reported with its threads' stacks.
    gdb
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

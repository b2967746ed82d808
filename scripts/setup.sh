#!/usr/bin/env bash
# Installs what building and testing the panels needs on Debian 12, if it is missing.
# Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    dpkg-dev file desktop-file-utils librsvg2-bin
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core libcap2-bin
    libx11-dev
    g++-mingw-w64-i686
    qemu-system-x86 busybox-static cpio xz-utils zstd
    locales
    clang libclang-rt-dev
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$package")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# A locale whose decimal separator is a comma: the number tests prove that it changes nothing.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    # Listed in /etc/locale.gen, so that a later locale-gen keeps it.
    { grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
        echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null; } &&
        "${sudo[@]}" locale-gen --keep-existing >/dev/null ||
        echo "setup: could not generate the locale de_DE.UTF-8; its tests will be skipped" >&2
fi

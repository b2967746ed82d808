#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the panels need on Debian 12 or 13, if it is missing, and says what it installs.
# Usage: scripts/setup.sh [SET]      install the set's packages that are missing
#        scripts/setup.sh --list SET print the set's packages, one a line
# SET is start (the default: building and running the programs), test (that and everything the
# tests, benchmarks, packaging and fuzzing use), windows (building the Windows programs and
# testing them under Wine: scripts/windows.sh), arm64 (cross-building for arm64 and testing under
# qemu-user: scripts/arm64.sh) or fresh-check (what scripts/fresh-check.sh uses on the machine it
# runs on). Runs apt-get as root, or through sudo; for the arm64 set also dpkg --add-architecture.
# Stops before installing anything when apt-get would remove a package to do it. Shows its steps
# and a line of progress; apt's own output goes to a log file, which it names when apt fails.
set -euo pipefail

# Building and running the programs: CMake, a compiler, Qt 6 Widgets and its translation tools
# (the windows' translations are built with lrelease), pkg-config for the find modules of Qt's own
# that use it, the JSON library `parport list --json` writes with (headers only, so the one
# package serves the arm64 cross build too). The GPIO lines need only the kernel headers the
# compiler has. The virtual screen (xvfb-run, with xauth) that scripts/start.sh opens a window
# on where there is no display.
start_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
    nlohmann-json3-dev
    xvfb xauth
)

# What the tests add to that. weston, qt6-wayland and iproute2's ss: the panels under a Wayland
# compositor of the test's own (tests/e2e/wayland.sh).
test_packages=(
    dpkg-dev file desktop-file-utils librsvg2-bin
    lintian appstream man-db groff-base
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core libcap2-bin
    libx11-dev
    g++-mingw-w64-i686
    qemu-system-x86 busybox-static cpio xz-utils zstd
    locales
    dbus at-spi2-core python3-pyatspi
    weston qt6-wayland iproute2
    clang libclang-rt-dev
    openssh-client openssh-server
    debootstrap
    # parport web: the Qt modules it is built with, and the browser its test drives
    qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium
)

# The Windows build and its tests under Wine (scripts/windows.sh); part of the test set too.
windows_packages=(
    g++-mingw-w64-x86-64-posix ninja-build wine wine64 xz-utils
    xdotool imagemagick
    locales
)

# The arm64 cross build and its tests under qemu-user, with the emulated Raspberry Pi that runs its
# programs (qemu-system-arm, tests/pi) (scripts/arm64.sh); part of the test set on an amd64
# machine. The arm64 libraries install beside this machine's own (dpkg's multiarch:
# arm64 is added to dpkg's architectures first); Qt's moc, rcc and uic are the start set's.
arm64_packages=(
    g++-aarch64-linux-gnu qemu-user dpkg-dev qemu-system-arm
    qt6-base-dev:arm64 libgl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
)

# What scripts/fresh-check.sh needs on the machine it runs on.
fresh_check_packages=(
    debootstrap git
    xdotool imagemagick
)

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
fail_label=setup

# as_root COMMAND...: runs COMMAND as root, through sudo for an ordinary user. sudo resets the
# environment, so variables the command needs are passed with env.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        fail "installing needs root: run this as root, or install sudo and allow yourself to use it"
    fi
}

# The headers of the kernel that the tests' emulated machine boots, the one boot_kernel_package's
# package depends on (tests/qemu/run.sh), for the test GPIO chip's module
# (tests/gpio/build-module.sh): linux-headers-amd64 may name another kernel where several are on
# offer. None on an architecture whose tests boot no emulated PC.
boot_kernel_headers() {
    local kernel headers
    kernel=$(boot_kernel_package) || return 0
    headers=$(apt-cache depends "$kernel" 2>/dev/null |
        sed -n 's/^ *Depends: linux-image-\([^ ]*\)$/linux-headers-\1/p' | head -n 1)
    if [ -z "$headers" ] && ! $list; then
        echo "setup: updating the package lists, which know no $kernel" >&2
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
        headers=$(apt-cache depends "$kernel" |
            sed -n 's/^ *Depends: linux-image-\([^ ]*\)$/linux-headers-\1/p' | head -n 1)
    fi
    [ -n "$headers" ] || fail "no package list knows $kernel: run apt-get update"
    echo "$headers"
}

# show_progress ALL: reads apt-get's output and shows how many of ALL packages it has fetched, then
# set up: on a terminal in one line, redrawn; elsewhere a line at every quarter. (Read by the
# shell line by line: an awk may hold a pipe's input back until its buffer is full.)
show_progress() {
    local all=$1 line what count fetched=0 set_up=0 shown_fetched=0 shown_set_up=0 quarter
    ((all > 0)) || all=1
    while IFS= read -r line; do
        case $line in
            Get:*) what=fetched count=$((fetched += 1)) ;;
            "Setting up "*) what="set up" count=$((set_up += 1)) ;;
            *) continue ;;
        esac
        ((count <= all)) || count=$all
        if [ -t 1 ]; then
            printf '\rsetup: %s %d of %d packages' "$what" "$count" "$all"
            continue
        fi
        quarter=$((4 * count / all))
        if [ "$what" = fetched ] && ((quarter > shown_fetched)); then
            shown_fetched=$quarter
        elif [ "$what" = "set up" ] && ((quarter > shown_set_up)); then
            shown_set_up=$quarter
        else
            continue
        fi
        echo "setup: $what $count of $all packages"
    done
    if [ -t 1 ]; then echo; fi
}

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
set_name=${1:-start}
# The arm64 set cross-builds from an amd64 machine, and the windows set runs 64-bit Windows
# programs under wine64, which Debian has for amd64 (its arm64 one runs arm64 programs); on any
# other machine the test set goes without them.
native=$(dpkg --print-architecture)
cross=() windows=()
[ "$native" = amd64 ] && cross=("${arm64_packages[@]}") windows=("${windows_packages[@]}")
# An arm64 machine's own build boots the emulated Raspberry Pi (tests/pi) itself.
[ "$native" = arm64 ] && cross=(qemu-system-arm)
case $set_name in
start) packages=("${start_packages[@]}") ;;
test)
    headers=$(boot_kernel_headers)
    packages=("${start_packages[@]}" "${test_packages[@]}" "${windows[@]}" "${cross[@]}" $headers)
    ;;
windows)
    [ "$native" = amd64 ] ||
        fail "the windows set runs the Windows programs under wine64, on an amd64 machine; this one is $native"
    packages=("${start_packages[@]}" "${windows_packages[@]}")
    ;;
arm64)
    [ "$native" = amd64 ] || fail "the arm64 set cross-builds from an amd64 machine; this one is $native"
    packages=("${start_packages[@]}" "${arm64_packages[@]}")
    ;;
fresh-check) packages=("${fresh_check_packages[@]}") ;;
*) fail "unknown set \"$set_name\"; use start, test, windows, arm64 or fresh-check" ;;
esac
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

# The installed ones, with one question to dpkg: a run with nothing to do stays quick and quiet.
# dpkg names a package of this machine's architecture NAME or NAME:$native, another's NAME:ARCH.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${packages[@]}" 2>/dev/null |
    sed -n "/^ii /{s/^ii *//; s/:$native\$//; p}")
mapfile -t missing < <(printf '%s\n' "${packages[@]}" | sort -u |
    comm -23 - <(printf '%s\n' "${installed[@]}" | sort -u))

if [ ${#missing[@]} -gt 0 ]; then
    # A package of another architecture (NAME:ARCH) needs ARCH among dpkg's architectures.
    for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*://p' | sort -u); do
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            echo "setup: adding $arch to dpkg's architectures (dpkg --add-architecture $arch)," \
                "so that apt installs $arch libraries beside this machine's own"
            as_root dpkg --add-architecture "$arch"
        fi
    done
    echo "setup: updating the package lists"
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    # What apt-get would do: install the packages with those they need, upgrade installed ones
    # that must move in step (a library installed for two architectures has one version in both),
    # and never remove one.
    plan=$(apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "${missing[@]}" 2>/dev/null || true)
    removed=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan" | tr '\n' ' ')
    [ -z "$removed" ] || fail "installing the $set_name set would remove ${removed% }; nothing installed" \
        "(apt-get -s install ${missing[*]} shows why)"
    all=$(grep -c '^Inst ' <<<"$plan" || true)
    upgrades=$(grep -c '^Inst [^ ]* \[' <<<"$plan" || true)
    # The tests start an SSH server of their own, on the loopback interface, and stop it; the
    # system's SSH service that openssh-server brings is kept off: Debian's ssh service does not
    # start while /etc/ssh/sshd_not_to_be_run exists. Made before the package is installed, and
    # only when it is not installed yet, so that an SSH server the machine already runs is left
    # as it is.
    # (grep without -q reads to the end, so the writer is never cut off under pipefail)
    if printf '%s\n' "${missing[@]}" | grep -x openssh-server >/dev/null &&
        [ ! -e /etc/ssh/sshd_not_to_be_run ]; then
        echo "setup: openssh-server is for the tests' own SSH server: its system service is kept" \
            "off with /etc/ssh/sshd_not_to_be_run (remove that file to run it)"
        as_root mkdir -p /etc/ssh
        as_root touch /etc/ssh/sshd_not_to_be_run
    fi
    echo "setup: installing ${#missing[@]} packages for the $set_name set, $all with what they need" \
        "($upgrades of them newer versions of installed ones):" "${missing[*]}"
    # apt's output in a log of this user's own (mktemp makes it 0600), read for a line of
    # progress.
    log=$(mktemp "${TMPDIR:-/tmp}/puerto-paralelo-setup.XXXXXX.log")
    if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        -o Dpkg::Use-Pty=0 install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
        tee "$log" | show_progress "$all"; then
        fail "apt-get could not install the $set_name set; its whole output is in $log"
    fi
    rm -f "$log"
    echo "setup: installed"
fi

# Locales the tests use: de_DE.UTF-8, whose decimal separator is a comma (the number tests prove
# that it changes nothing), and es_ES.UTF-8, the language Wine gives the Windows programs under
# test (their windows follow the user's language, and the tests look for the Spanish captions).
generate_locale() {
    local name=$1 why=$2
    locale -a 2>/dev/null | grep -ix "${name%%.*}\.utf-\?8" >/dev/null && return
    echo "setup: generating the locale $name for $why"
    # Listed in /etc/locale.gen, so that a later locale-gen keeps it.
    { grep -qx "$name UTF-8" /etc/locale.gen 2>/dev/null ||
        echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null; } &&
        as_root locale-gen --keep-existing >/dev/null ||
        echo "setup: could not generate the locale $name; $why will fail or be skipped" >&2
}
if [ "$set_name" = test ]; then
    generate_locale de_DE.UTF-8 "the number tests"
fi
if [ "$set_name" = test ] || [ "$set_name" = windows ]; then
    generate_locale es_ES.UTF-8 "the Windows tests"
fi

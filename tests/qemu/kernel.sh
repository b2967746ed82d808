#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kernel the emulated machines boot: the one Debian's linux-image-amd64 depends on (on i386
# linux-image-686-pae: boot_kernel_package in scripts/lib/host.sh), fetched
# with apt-get download and unpacked into DIR: vmlinuz, and each MODULE named (its file name
# without .ko, such as parport_pc) decompressed to a plain .ko, as busybox insmod reads them. The
# package is fetched again only when a module not unpacked yet is asked for, or the kernel changes.
# (Installing the package would pull in dozens of others.)
# Usage: kernel.sh DIR [MODULE...] [NAME.dtb...]
# Prints the folder that holds boot/vmlinuz-VERSION, modules/MODULE.ko and dtbs/NAME.dtb (a
# device tree the package carries); its name is the package's. Tests that run at once share DIR
# safely. KERNEL_ARCH=arm64 fetches linux-image-arm64's kernel instead (for the emulated
# Raspberry Pi, tests/pi).
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9

source "$(dirname "$0")/../../scripts/lib.sh"
if [ -n "${KERNEL_ARCH:-}" ]; then
    # Another architecture's kernel (arm64 for the emulated Raspberry Pi), through dpkg's
    # multiarch where it is not this machine's own.
    meta=linux-image-$KERNEL_ARCH
    [ "$KERNEL_ARCH" = "$(dpkg --print-architecture)" ] || meta=$meta:$KERNEL_ARCH
else
    meta=$(boot_kernel_package) ||
        { echo "kernel.sh: no emulated PC's kernel for $(dpkg --print-architecture)" >&2; exit 1; }
fi
package=$(apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
if [ -z "$package" ]; then
    echo "kernel.sh: no package list knows $meta: updating it" >&2
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
    package=$(apt-cache depends "$meta" | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
fi
# linux-image-6.1.0-61-arm64:arm64 is the package linux-image-6.1.0-61-arm64 of arm64.
kernel=$dir/${package%%:*}
if [ ! -d "$kernel" ]; then
    # Another kernel's files.
    find "$dir" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
    mkdir -p "$kernel/modules"
fi
# What is not unpacked yet, taken in one pass over the package, which is not kept.
patterns=()
ls "$kernel"/boot/vmlinuz-* >/dev/null 2>&1 || patterns+=('./boot/vmlinuz-*')
for module in "$@"; do
    case $module in
        *.dtb) [ -e "$kernel/dtbs/$module" ] || patterns+=("*/$module") ;;
        *) [ -e "$kernel/modules/$module.ko" ] || patterns+=("*/$module.ko*") ;;
    esac
done
if [ ${#patterns[@]} -gt 0 ]; then
    unpacked=$(mktemp -d "$dir/unpack.XXXXXX")
    trap 'rm -rf "$unpacked"' EXIT
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd "$unpacked" && apt-get download -q "${sandbox[@]}" "$package") >"$dir/download.log" 2>&1 ||
        { cat "$dir/download.log" >&2; echo "kernel.sh: cannot download $package" >&2; exit 1; }
    dpkg-deb --fsys-tarfile "$unpacked/${package%%:*}"_*.deb |
        tar -x -C "$unpacked" --wildcards "${patterns[@]}" 2>/dev/null || true
    for module in "$@"; do
        case $module in *.dtb)
            [ -e "$kernel/dtbs/$module" ] && continue
            file=$(find "$unpacked" -name "$module" | head -n 1)
            [ -n "$file" ] || { echo "kernel.sh: $package has no device tree $module" >&2; exit 1; }
            mkdir -p "$kernel/dtbs"
            mv "$file" "$kernel/dtbs/$module"
            continue
        esac
        [ -e "$kernel/modules/$module.ko" ] && continue
        file=$(find "$unpacked" -name "$module.ko*" | head -n 1)
        [ -n "$file" ] || { echo "kernel.sh: $package has no module $module" >&2; exit 1; }
        case $file in # busybox insmod reads plain modules only
            *.ko.xz) xz -dc "$file" ;;
            *.ko.zst) zstd -qdc "$file" ;;
            *.ko.gz) gzip -dc "$file" ;;
            *) cat "$file" ;;
        esac >"$unpacked/$module.ko"
        mv "$unpacked/$module.ko" "$kernel/modules/$module.ko"
    done
    if ! ls "$kernel"/boot/vmlinuz-* >/dev/null 2>&1; then
        [ -d "$unpacked/boot" ] || { echo "kernel.sh: $package has no vmlinuz" >&2; exit 1; }
        mv "$unpacked/boot" "$kernel/boot"
    fi
fi
echo "$kernel"

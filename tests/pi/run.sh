#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots QEMU's Raspberry Pi 3 B (raspi3b, software emulation) with Debian's own arm64 kernel and
# its bcm2837-rpi-3-b.dtb, and an initramfs of busybox-static:arm64 with this build's parport,
# hwcheck and port library; init.sh drives the header's lines through gpio:pi and the offsets form, and each
# time it says "pi: lines BYTE" this host reads the BCM GPIO block through QEMU's monitor
# (look.sh) and checks that the eight data lines are outputs driving BYTE; at "pi: released",
# that they are inputs again.
# Usage: run.sh KERNEL_DIR WORK_DIR HWCHECK PARPORT LIBINPOUT32
# Exits 77 (skipped) where qemu-system-aarch64 is missing; tests/qemu/boot.sh boots the machine
# and reads the guest's verdict, as for the emulated PCs.
set -uo pipefail
kernels=$1 work=$2 hwcheck=$3 parport=$4 library=$5
here=$(cd "$(dirname "$0")" && pwd)
qemu=$here/../qemu
command -v qemu-system-aarch64 >/dev/null ||
    { echo "qemu_pi: skipped: qemu-system-aarch64 is missing (Debian's qemu-system-arm: scripts/setup.sh test)"; exit 77; }
for tool in cpio dpkg-deb apt-get python3; do
    command -v "$tool" >/dev/null || { echo "qemu_pi: $tool is missing: run scripts/setup.sh test"; exit 1; }
done
# The cross toolchain's readelf on a PC, the machine's own on an arm64 one.
readelf=$(command -v aarch64-linux-gnu-readelf || command -v readelf) ||
    { echo "qemu_pi: readelf is missing: run scripts/setup.sh arm64"; exit 1; }
mkdir -p "$work"
# --- the kernel and the Pi 3 B's device tree, from Debian's linux-image-arm64
kernel=$(KERNEL_ARCH=arm64 bash "$qemu/kernel.sh" "$kernels" bcm2837-rpi-3-b.dtb) || exit 1
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)
dtb=$kernel/dtbs/bcm2837-rpi-3-b.dtb
# --- the initramfs: busybox, our programs with the port library and its keeper where their run
# path finds them (as in the build tree), and the arm64 libraries they need
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,lib,tmp,opt/pp/bin}
guest_lib="$root/opt/pp/bin/$(realpath --relative-to="$(dirname "$parport")" "$(dirname "$library")")"
mkdir -p "$guest_lib"
cp "$hwcheck" "$parport" "$root/opt/pp/bin/"
# The keeper itself: under qemu-user, the arm64 stage puts a starter of its own in its place and
# keeps the keeper beside it (scripts/arm64.sh).
keeper=$(dirname "$library")/inpout32-keeper
[ -f "$keeper.arm64" ] && keeper=$keeper.arm64
cp "$library" "$guest_lib/"
cp "$keeper" "$guest_lib/inpout32-keeper"
busybox_deb=$(mktemp -d "$work/busybox.XXXXXX")
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
(cd "$busybox_deb" && apt-get download -q "${sandbox[@]}" busybox-static:arm64) >"$work/busybox.log" 2>&1 ||
    { cat "$work/busybox.log"; echo "qemu_pi: cannot download busybox-static:arm64"; exit 1; }
# Debian 12's package holds it as ./bin/busybox, Debian 13's (whose /bin is /usr/bin) as
# ./usr/bin/busybox.
member=$(dpkg-deb -c "$busybox_deb"/busybox-static_*.deb | awk '{ print $6 }' |
    grep -x -E '\./(usr/)?bin/busybox') ||
    { echo "qemu_pi: busybox-static:arm64 holds no bin/busybox"; exit 1; }
dpkg-deb --fsys-tarfile "$busybox_deb"/busybox-static_*.deb | tar -x -O "$member" >"$root/bin/busybox"
chmod 755 "$root/bin/busybox"
rm -rf "$busybox_deb"
# Each library a binary needs (readelf's NEEDED), from the cross toolchain's or the system's arm64
# folders, and their own needs, with the dynamic loader.
libs=(/usr/aarch64-linux-gnu/lib /usr/lib/aarch64-linux-gnu /lib/aarch64-linux-gnu)
copy_needs() {
    local needed file
    for needed in $("$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -e "$root/lib/$needed" ] || [ "$needed" = "$(basename "$library")" ] && continue
        file=
        for dir in "${libs[@]}"; do [ -e "$dir/$needed" ] && { file=$dir/$needed; break; }; done
        [ -n "$file" ] || { echo "qemu_pi: no arm64 $needed for $1"; exit 1; }
        cp -L "$file" "$root/lib/$needed"
        copy_needs "$file"
    done
}
copy_needs "$hwcheck"
copy_needs "$parport"
copy_needs "$library"
copy_needs "$keeper"
for dir in "${libs[@]}"; do
    [ -e "$dir/ld-linux-aarch64.so.1" ] && { cp -L "$dir/ld-linux-aarch64.so.1" "$root/lib/"; break; }
done
cp "$qemu/guest.sh" "$root/lib/guest.sh"
install -m 755 "$here/init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# --- the machine, and the host's look at its GPIO block whenever the guest asks (look.sh)
state=$work/host
rm -rf "$state" "$work/qmp.sock"
mkdir -p "$state"
: >"$state/host.log"
watch="bash $(printf %q "$here/look.sh") $(printf %q "$work/console.log") $(printf %q "$work/qmp.sock") $(printf %q "$state")"
bash "$qemu/boot.sh" --pi "$dtb" --watch "$watch" qemu_pi "$work/console.log" "$vmlinuz" "$work/initramfs.gz" \
    -qmp "unix:$work/qmp.sock,server=on,wait=off"
status=$?
cat "$state/host.log"
# init.sh asks for six looks at the lines.
looks=$(grep -c "host: " "$state/host.log")
fails=$(grep -c "^FAIL host: " "$state/host.log")
if [ "$status" -eq 0 ] && { [ "$looks" -ne 6 ] || [ "$fails" -ne 0 ]; }; then
    echo "qemu_pi: fail: $fails of the host's $looks looks at the lines failed (six asked)"
    status=1
fi
exit "$status"

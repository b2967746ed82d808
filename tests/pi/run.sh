#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots QEMU's Raspberry Pi 3 B (raspi3b, software emulation) with Debian's own arm64 kernel and
# its bcm2837-rpi-3-b.dtb, and an initramfs of busybox-static:arm64 with this build's parport and
# port library; init.sh drives the header's lines through gpio:pi and the offsets form, and each
# time it says "pi: lines BYTE" this host reads the BCM GPIO block through QEMU's monitor
# (monitor.py: GPFSEL0 to 2 at 0x3f200000, GPLEV0 at 0x3f200034) and checks that the eight data
# lines are outputs driving BYTE; at "pi: released", that they are inputs again.
# Usage: run.sh KERNEL_DIR WORK_DIR PARPORT LIBINPOUT32
# Exits 77 (skipped) where qemu-system-aarch64 is missing.
set -uo pipefail
kernels=$1 work=$2 parport=$3 library=$4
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
# --- the initramfs: busybox, our programs with the port library where their run path finds it
# (as in the build tree), and the arm64 libraries they need
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,lib,tmp,opt/pp/bin}
guest_lib="$root/opt/pp/bin/$(realpath --relative-to="$(dirname "$parport")" "$(dirname "$library")")"
mkdir -p "$guest_lib"
cp "$parport" "$root/opt/pp/bin/"
cp "$library" "$guest_lib/"
busybox_deb=$(mktemp -d "$work/busybox.XXXXXX")
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
(cd "$busybox_deb" && apt-get download -q "${sandbox[@]}" busybox-static:arm64) >"$work/busybox.log" 2>&1 ||
    { cat "$work/busybox.log"; echo "qemu_pi: cannot download busybox-static:arm64"; exit 1; }
dpkg-deb --fsys-tarfile "$busybox_deb"/busybox-static_*.deb | tar -x -O ./bin/busybox >"$root/bin/busybox"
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
copy_needs "$parport"
copy_needs "$library"
for dir in "${libs[@]}"; do
    [ -e "$dir/ld-linux-aarch64.so.1" ] && { cp -L "$dir/ld-linux-aarch64.so.1" "$root/lib/"; break; }
done
cp "$qemu/guest.sh" "$root/lib/guest.sh"
install -m 755 "$here/init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# --- the machine, and the host's look at its GPIO block whenever the guest asks
console=$work/console.log monitor=$work/qmp.sock
: >"$console"
rm -f "$monitor"
qemu-system-aarch64 -machine raspi3b -nodefaults -display none -no-reboot \
    -serial "file:$console" -kernel "$vmlinuz" -dtb "$dtb" -initrd "$work/initramfs.gz" \
    -append "console=ttyAMA0 panic=-1 rdinit=/init" \
    -qmp "unix:$monitor,server=on,wait=off" </dev/null >"$work/qemu.log" 2>&1 &
machine=$!
trap 'kill "$machine" 2>/dev/null' EXIT
failures=0 checked=0 seen=0 verdict= started=
data=(4 17 27 22 5 6 13 26)
# lines: the function of each data line (1 output, 0 input, from GPFSEL) and the byte of their
# levels (GPLEV0), bit 0 first.
look() {
    local words sel=() level byte=0 outputs=0 inputs=0 bit line function
    words=$(python3 "$here/monitor.py" "$monitor" 0x3f200000 0x3f200004 0x3f200008 0x3f200034) || return 1
    read -r -d '' sel[0] sel[1] sel[2] level <<<"$words"
    for bit in 0 1 2 3 4 5 6 7; do
        line=${data[$bit]}
        function=$(((sel[line / 10] >> (line % 10 * 3)) & 7))
        [ "$function" -eq 1 ] && outputs=$((outputs + 1))
        [ "$function" -eq 0 ] && inputs=$((inputs + 1))
        byte=$((byte | (((level >> line) & 1) << bit)))
    done
    echo "$outputs $inputs $byte"
}
deadline=$((SECONDS + 400))
while kill -0 "$machine" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    [ -n "$started" ] || ! grep -q "guest: started" "$console" || started=$SECONDS
    # Each request of the guest once, in order.
    mapfile -t asked < <(tr -d '\r' <"$console" | grep "^pi: ")
    while [ "$seen" -lt "${#asked[@]}" ]; do
        request=${asked[$seen]}
        seen=$((seen + 1))
        case $request in
            "pi: lines "*)
                set -- ${request#pi: lines }
                want=$1
                shift
                if got=$(look); then
                    read -r outputs inputs byte <<<"$got"
                    if [ "$outputs" -eq 8 ] && [ "$byte" -eq "$want" ]; then
                        echo "ok host: the eight data lines are outputs driving $(printf 0x%02x "$byte") ($*)"
                    else
                        echo "FAIL host: $outputs of the eight data lines are outputs, driving $(printf 0x%02x "$byte"), not $(printf 0x%02x "$want") ($*)"
                        failures=$((failures + 1))
                    fi
                else
                    echo "FAIL host: cannot read the GPIO block through $monitor"
                    failures=$((failures + 1))
                fi
                checked=$((checked + 1)) ;;
            "pi: released"*)
                read -r outputs inputs byte <<<"$(look)"
                if [ "${inputs:-0}" -eq 8 ]; then
                    echo "ok host: the eight data lines are inputs again (${request#pi: })"
                else
                    echo "FAIL host: ${inputs:-none} of the eight data lines are inputs after the holder let them go"
                    failures=$((failures + 1))
                fi
                checked=$((checked + 1)) ;;
            "pi: verdict "*) verdict=${request#pi: verdict } ;;
        esac
    done
    [ -z "$verdict" ] || break
    sleep 0.1
done
kill "$machine" 2>/dev/null
wait "$machine" 2>/dev/null
tr -d '\r' <"$console" | grep -v '^\s*$' | grep -v "^\[ *[0-9.]*\] " || true
grep -v "terminating on signal 15" "$work/qemu.log" | sed 's/^/qemu_pi: qemu: /'
if [ -z "$verdict" ]; then
    echo "qemu_pi: fail: no verdict from the guest ($([ -n "$started" ] && echo "its init started" || echo "its init never started"))"
    exit 1
fi
# init.sh asks for five looks at the lines.
if [ "$verdict" -ne 0 ] || [ "$failures" -ne 0 ] || [ "$checked" -ne 5 ]; then
    echo "qemu_pi: fail: $verdict checks failed in the guest, $failures of the host's $checked"
    exit 1
fi
echo "qemu_pi: pass: every check passed in the guest and the host's $checked looks at the lines"

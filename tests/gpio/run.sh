#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots Debian's kernel under QEMU (software emulation) with the test GPIO chip (testgpio.c, two
# chips) and drives its lines through the port library's GPIO backend: parport and hwcheck in the
# guest (init.sh), while this host plays a loopback plug on the chip's register file (gpioplug),
# which the machine sees as the shared memory of an ivshmem-plain device.
# Usage: run.sh KERNEL_DIR WORK_DIR HWCHECK PARPORT LIBINPOUT32 GPIOCHECK GPIOPLUG [keep]
# With keep, the test chip's released lines keep driving their levels (as some vendor kernels
# do) instead of turning into inputs (as mainline pin controllers do).
#
# The kernel is the one tests/qemu/kernel.sh fetches (shared with qemu_parport); the module is
# built for it (build-module.sh); tests/qemu/boot.sh boots it and reads the guest's verdict.
set -euo pipefail
kernels=$1 work=$2 hwcheck=$3 parport=$4 library=$5 gpiocheck=$6 gpioplug=$7 released=${8:-input}
here=$(cd "$(dirname "$0")" && pwd)
qemu=$here/../qemu

for tool in qemu-system-x86_64 busybox cpio dpkg-deb apt-get make; do
    command -v "$tool" >/dev/null || { echo "qemu_gpio: $tool is missing: run scripts/setup.sh test"; exit 1; }
done
mkdir -p "$work"
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

# --- the kernel, and the module built for it
kernel=$(bash "$qemu/kernel.sh" "$kernels")
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)
bash "$here/build-module.sh" "$work/module" "${kernel##*/linux-image-}"

# --- the initramfs: our programs, the port library and its keeper where their run path finds
# them (as in the build tree), the module, /init
root=$work/root
rm -rf "$root"
guest_lib="$root/opt/pp/bin/$(realpath --relative-to="$(dirname "$hwcheck")" "$(dirname "$library")")"
mkdir -p "$root"/{etc,lib/modules,opt/pp/bin} "$guest_lib"
cp "$hwcheck" "$parport" "$gpiocheck" "$root/opt/pp/bin/"
cp "$library" "$(dirname "$library")/inpout32-keeper" "$guest_lib/"
cp "$work/module/testgpio.ko" "$root/lib/modules/"
# Group gpio exists, as the package makes it; the chips are root's until the guest gives them.
printf 'root:x:0:\ngpio:x:997:\n' >"$root/etc/group"
install -m 755 "$here/init.sh" "$root/init"
bash "$qemu/initramfs.sh" "$root" "$work/initramfs.gz"

# --- the register file, and the host's loopback plug on it: data lines 3 to 7 to the five
# inputs, on the port's own chip (testgpio1) and in the Raspberry Pi's wiring on testgpio0
file=$work/registers
rm -f "$file"
truncate -s 4096 "$file"
"$gpioplug" "$file" 1:3\>8 1:4\>9 1:5\>10 1:6\>11 1:7\>12 \
    0:22\>23 0:5\>24 0:6\>25 0:13\>12 0:26\>16 >"$work/host.log" 2>&1 &
plug=$!
trap 'kill "$plug" 2>/dev/null || true' EXIT
prepared=$(ms)
echo "qemu_gpio: kernel ${kernel##*/}; preparing $((prepared - start)) ms"

# --- the machine: two processors, as two programs of ours share the lines
set +e
bash "$qemu/boot.sh" --append "testgpio.released=$released" qemu_gpio "$work/console.log" "$vmlinuz" "$work/initramfs.gz" -smp 2 -m 512 \
    -object "memory-backend-file,id=lines,share=on,size=4096,mem-path=${file//,/,,}" \
    -device ivshmem-plain,memdev=lines
status=$?
set -e
kill "$plug" 2>/dev/null || true
wait "$plug" || true
cat "$work/host.log"

# The guest's last write, seen in the file after the machine has ended: the lines keep it.
word() { od -An -tu4 -j "$(($1))" -N 4 "$file" | tr -d ' '; }
final=$(sed -n 's/^final write: //p' "$work/console.log" | tr -d '\r')
if [ "$status" -eq 0 ]; then
    if [ -n "$final" ] && [ $(($(word 0x60) & 0xff)) -eq $((final)) ] && [ $(($(word 0x64) & 0xff)) -eq 255 ]; then
        echo "qemu_gpio: the host's file shows testgpio1's data lines at $final, outputs, after the machine ended"
    else
        echo "qemu_gpio: fail: the host's file shows testgpio1 at value $(word 0x60), directions $(word 0x64), not the guest's last write '$final'"
        status=1
    fi
fi
exit "$status"

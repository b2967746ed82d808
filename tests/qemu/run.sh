#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a Debian kernel under QEMU (software emulation) and runs the port library, through ppdev
# and through direct I/O, and the parport tool against QEMU's emulated parallel ports at 0x378 and
# 0xd010.
# Usage: run.sh KERNEL_DIR WORK_DIR HWCHECK PARPORT LIBINPOUT32
#
# The kernel is Debian's, with the parport, parport_pc and ppdev modules (kernel.sh fetches it
# into KERNEL_DIR); boot.sh boots it and reads the verdict the guest's /init (init.sh) gives.
set -euo pipefail
kernels=$1 work=$2 hwcheck=$3 parport=$4 library=$5
here=$(cd "$(dirname "$0")" && pwd)

for tool in qemu-system-x86_64 busybox cpio dpkg-deb apt-get; do
    command -v "$tool" >/dev/null || { echo "qemu_parport: $tool is missing: run scripts/setup.sh"; exit 1; }
done
mkdir -p "$work"
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

# --- the kernel, once per kernel folder
kernel=$(bash "$here/kernel.sh" "$kernels" parport parport_pc ppdev)
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)

# --- the initramfs: our programs, the port library and its keeper where their run path finds
# them (as in the build tree), the modules, /init; initramfs.sh adds busybox and the libraries
# they load
root=$work/root
rm -rf "$root"
guest_lib="$root/opt/pp/bin/$(realpath --relative-to="$(dirname "$hwcheck")" "$(dirname "$library")")"
mkdir -p "$root"/{etc,lib/modules,opt/pp/bin} "$guest_lib"
cp "$hwcheck" "$parport" "$root/opt/pp/bin/"
cp "$library" "$(dirname "$library")/inpout32-keeper" "$guest_lib/"
cp "$kernel"/modules/{parport,parport_pc,ppdev}.ko "$root/lib/modules/"
printf 'root:x:0:\nlp:x:7:\n' >"$root/etc/group"
install -m 755 "$here/init.sh" "$root/init"
bash "$here/initramfs.sh" "$root" "$work/initramfs.gz"
prepared=$(ms)

# --- the machine: the default PC places its first parallel port at 0x378; a second one sits at
# 0xd010, where PCIe cards are found. Two processors, since one would hide races between the
# programs sharing the port.
echo "qemu_parport: kernel ${kernel##*/}; preparing $((prepared - start)) ms"
exec bash "$here/boot.sh" qemu_parport "$work/console.log" "$vmlinuz" "$work/initramfs.gz" \
    -smp 2 -m 512 -parallel null \
    -chardev null,id=card -device isa-parallel,chardev=card,index=1,iobase=0xd010,irq=5

#!/usr/bin/env bash
# Boots a Debian kernel under QEMU (software emulation) and runs the port library, through ppdev
# and through direct I/O, and the parport tool against QEMU's emulated parallel ports at 0x378 and
# 0xd010.
# Usage: run.sh WORK_DIR HWCHECK PARPORT LIBINPOUT32
#
# The kernel is the one Debian's linux-image-amd64 depends on, fetched with apt-get download and
# unpacked here (vmlinuz and the parport, parport_pc and ppdev modules only: installing it would
# pull in dozens of packages). The guest's /init (init.sh) gives its verdict through QEMU's
# isa-debug-exit device: writing V ends QEMU with status 2V+1.
set -euo pipefail
work=$1 hwcheck=$2 parport=$3 library=$4
here=$(cd "$(dirname "$0")" && pwd)
readonly pass_status=85 fail_status=43 # 0x2a and 0x15 written by the guest
readonly time_limit=300

for tool in qemu-system-x86_64 busybox cpio dpkg-deb apt-get; do
    command -v "$tool" >/dev/null || { echo "qemu_parport: $tool is missing: run scripts/setup.sh"; exit 1; }
done
mkdir -p "$work"
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

# --- the kernel, once per work folder
package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
if [ -z "$package" ]; then
    echo "qemu_parport: no package list knows linux-image-amd64: updating it"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
fi
kernel=$work/kernel/$package
if [ ! -e "$kernel/ready" ]; then
    rm -rf "$work/kernel"
    mkdir -p "$kernel"
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd "$work/kernel" && apt-get download -q "${sandbox[@]}" "$package") >"$work/download.log" 2>&1 ||
        { cat "$work/download.log"; echo "qemu_parport: cannot download $package"; exit 1; }
    deb=$(ls "$work/kernel"/"$package"_*.deb)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" --wildcards \
        './boot/vmlinuz-*' '*/drivers/parport/parport.ko*' '*/drivers/parport/parport_pc.ko*' \
        '*/drivers/char/ppdev.ko*'
    rm -f "$deb"
    touch "$kernel/ready"
fi
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)

# --- the initramfs: busybox, our programs with the libraries they load, the modules, /init
root=$work/root
rm -rf "$root"
# The port library where the programs' run path finds it, as in the build tree.
guest_lib="$root/opt/pp/bin/$(realpath --relative-to="$(dirname "$hwcheck")" "$(dirname "$library")")"
mkdir -p "$root"/{bin,dev,proc,sys,etc,lib/modules,opt/pp/bin} "$guest_lib"
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$hwcheck" "$parport" "$root/opt/pp/bin/"
cp "$library" "$guest_lib/"
for binary in "$root/bin/busybox" "$hwcheck" "$parport" "$library"; do
    # Each library the loader would use, at the same path in the guest.
    ldd "$binary" 2>/dev/null | grep -o '/[^ ]*' | while read -r needed; do
        case $needed in "$(dirname "$library")"/*) continue ;; esac
        mkdir -p "$root$(dirname "$needed")"
        cp -L "$needed" "$root$needed"
    done || true # a static busybox needs none
done
for module in parport parport_pc ppdev; do
    file=$(find "$kernel" -name "$module.ko*" | head -n 1)
    case $file in # busybox insmod reads plain modules only
        *.ko.xz) xz -dc "$file" >"$root/lib/modules/$module.ko" ;;
        *.ko.zst) zstd -qdc "$file" >"$root/lib/modules/$module.ko" ;;
        *.ko.gz) gzip -dc "$file" >"$root/lib/modules/$module.ko" ;;
        *) cp "$file" "$root/lib/modules/$module.ko" ;;
    esac
done
printf 'root:x:0:\nlp:x:7:\n' >"$root/etc/group"
install -m 755 "$here/init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"
prepared=$(ms)

# --- the machine: the default PC places its first parallel port at 0x378; a second one sits at
# 0xd010, where PCIe cards are found. Two processors, since one would hide races between the
# programs sharing the port.
console=$work/console.log
set +e
timeout --kill-after=10 "$time_limit" qemu-system-x86_64 \
    -machine pc -accel tcg -smp 2 -m 512 \
    -display none -monitor none -serial "file:$console" -parallel null -no-reboot \
    -chardev null,id=card -device isa-parallel,chardev=card,index=1,iobase=0xd010,irq=5 \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet" </dev/null
status=$?
set -e
finished=$(ms)

tr -d '\r' <"$console" | grep -v '^\s*$' || true
echo "qemu_parport: kernel $package; preparing $((prepared - start)) ms, machine $((finished - prepared)) ms"
case $status in
    "$pass_status") echo "qemu_parport: every check passed in the guest"; exit 0 ;;
    "$fail_status") echo "qemu_parport: checks failed in the guest (see above)" ;;
    0) echo "qemu_parport: the guest stopped without a verdict (a panic or an /init that ended early)" ;;
    124 | 137) echo "qemu_parport: the guest did not finish within $time_limit s" ;;
    *) echo "qemu_parport: QEMU failed with status $status" ;;
esac
exit 1

#!/usr/bin/env bash
# Shows the test GPIO chip at work: boots Debian's kernel under QEMU (software emulation) with an
# ivshmem-plain device whose shared memory is a file of the host's, loads the chip's module
# (testgpio.c) there, and drives and reads its lines inside the guest (init.sh) while this script
# watches the lines in that file and drives the guest's inputs through it (layout: testgpio.h).
# Usage: demo.sh WORK_DIR
#
# The kernel is the one Debian's linux-image-amd64 depends on, the one build-module.sh builds
# for, fetched with apt-get download and unpacked in WORK_DIR. The guest gives its verdict
# through QEMU's isa-debug-exit device: writing V ends QEMU with status 2V+1.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: demo.sh WORK_DIR" >&2; exit 2; }
work=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
readonly pass_status=85 fail_status=43 # 0x2a and 0x15 written by the guest
readonly time_limit=120

for tool in qemu-system-x86_64 busybox cpio dpkg-deb apt-get g++ gpiodetect gpioset; do
    command -v "$tool" >/dev/null || { echo "gpio_demo: $tool is missing: run scripts/setup.sh test"; exit 1; }
done
mkdir -p "$work"
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

# --- the module, and the kernel it is built for, once per work folder
"$here/build-module.sh" "$work/module"
package=linux-image-$(cat "$work/module/kernel-release")
kernel=$work/kernel/$package
if [ ! -e "$kernel/ready" ]; then
    rm -rf "$work/kernel"
    mkdir -p "$kernel"
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
    (cd "$work/kernel" && apt-get download -q "${sandbox[@]}" "$package") >"$work/download.log" 2>&1 ||
        { cat "$work/download.log"; echo "gpio_demo: cannot download $package"; exit 1; }
    dpkg-deb --fsys-tarfile "$work/kernel/${package}"_*.deb | tar -x -C "$kernel" --wildcards './boot/vmlinuz-*'
    rm -f "$work/kernel/${package}"_*.deb
    touch "$kernel/ready"
fi
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)
built=$(ms)

# --- the guest's program, with libgpiod linked in
if [ ! "$work/gpiocheck" -nt "$here/gpiocheck.cpp" ]; then
    g++ -std=c++20 -O1 -Wall -Wextra -Werror -o "$work/gpiocheck" "$here/gpiocheck.cpp" \
        -Wl,-Bstatic -lgpiod -Wl,-Bdynamic
fi

# --- the initramfs: busybox, gpiod's tools and our program with the libraries they load, the
# module, /init
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,usr/bin,lib/modules,opt/gpio}
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$work/module/testgpio.ko" "$root/lib/modules/"
cp "$work/gpiocheck" "$root/opt/gpio/"
binaries=("$work/gpiocheck")
for tool in gpiodetect gpioinfo gpiofind gpioget gpioset; do
    cp "$(command -v "$tool")" "$root/usr/bin/"
    binaries+=("$(command -v "$tool")")
done
for binary in "${binaries[@]}"; do
    # Each library the loader would use, at the same path in the guest.
    ldd "$binary" | grep -o '/[^ ]*' | while read -r needed; do
        mkdir -p "$root$(dirname "$needed")"
        cp -L "$needed" "$root$needed"
    done
done
install -m 755 "$here/init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# --- the shared register file, the host's side of the chip
file=$work/registers
rm -f "$file"
truncate -s 4096 "$file"
readonly magic=$((0x6f697067)) value=0x00 dir=0x04 input=0x08 sets=0x0c held=0x10
# word OFFSET: the register file's 32-bit word at byte OFFSET, in decimal.
word() { od -An -tu4 -j "$(($1))" -N 4 "$file" | tr -d ' '; }
# chip_word CHIP REGISTER: a word of the chip's block.
chip_word() { word $((0x40 + 0x20 * $1 + $2)); }
# drive CHIP LEVELS: the host drives the chip's input levels, in one aligned 4-byte write.
drive() {
    local v=$(($2))
    printf '%b' "$(printf '\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24)))" |
        dd of="$file" bs=4 seek=$(((0x40 + 0x20 * $1 + input) / 4)) count=1 conv=notrunc \
            iflag=fullblock status=none
}
prepared=$(ms)

# --- the machine, with the host watching its lines while it runs
console=$work/console.log
host_log=$work/host.log
rm -f "$console"
: >"$host_log"
timeout --kill-after=10 "$time_limit" qemu-system-x86_64 \
    -machine pc -accel tcg -smp 1 -m 256 \
    -display none -monitor none -serial "file:$console" -no-reboot \
    -object "memory-backend-file,id=lines,share=on,size=4096,mem-path=${file//,/,,}" \
    -device ivshmem-plain,memdev=lines \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet" </dev/null &
qemu=$!
host_failures=0
say() { echo "host: +$(($(ms) - prepared)) ms: $*" >>"$host_log"; }
host_fail() {
    say "FAIL: $*"
    host_failures=$((host_failures + 1))
}
# await WHAT COMMAND...: polls COMMAND every 20 ms until it succeeds, while the machine runs.
await() {
    local what=$1
    shift
    until "$@"; do
        kill -0 "$qemu" 2>/dev/null || { host_fail "the machine ended before $what"; return 1; }
        sleep 0.02
    done
    say "saw $what"
}
loaded() { [ "$(word 0)" = "$magic" ]; }
# bits CHIP REGISTER MASK VALUE: the register's bits of MASK have VALUE.
bits() { [ $(($(chip_word "$1" "$2") & $3)) = $(($4)) ]; }
pattern_a5() { bits 0 "$value" 0xff 0xa5 && bits 0 "$dir" 0xff 0xff; }
port_lines() { bits 1 "$value" 0xff 0x5a && bits 1 "$dir" 0x1fff 0xff && bits 1 "$held" 0x1fff 0x1fff; }
booted() { grep -q 'init started' "$console"; }
await "the guest's /init start on the console" booted || true
if await "the module's magic" loaded; then
    say "chips $(word 0x08), lines $(word 0x0c)"
    if await "gpiochip0 lines 0..7 driven to 0xa5 as outputs" pattern_a5; then
        drive 0 0x80000000
        say "drove GPIO31 high"
    fi
    if await "D0..D7 at 0x5a held as outputs, S3..S7 held as inputs" port_lines; then
        say "testgpio1 sets $(chip_word 1 "$sets")"
        [ "$(chip_word 1 "$sets")" = 1 ] || host_fail "not one set for the eight lines"
        drive 1 0x1600
        say "drove S4, S5 and S7 high (status 0xb0)"
    fi
fi
set +e
wait "$qemu"
status=$?
set -e
finished=$(ms)
# The guest unloads the module last, and ends right after: the file outlives the machine.
[ "$(word 0)" = 0 ] && say "the module was unloaded: magic cleared" ||
    host_fail "the magic is still set after the machine ended"

tr -d '\r' <"$console" | grep -v '^\s*$' || true
cat "$host_log"
echo "gpio_demo: kernel $package; module and kernel $((built - start)) ms, initramfs $((prepared - built)) ms," \
    "machine $((finished - prepared)) ms"
[ "$host_failures" -eq 0 ] || { echo "gpio_demo: the host's checks failed (see above)"; exit 1; }
case $status in
    "$pass_status") echo "gpio_demo: every check passed in the guest and on the host"; exit 0 ;;
    "$fail_status") echo "gpio_demo: checks failed in the guest (see above)" ;;
    0) echo "gpio_demo: the guest stopped without a verdict (a panic or an /init that ended early)" ;;
    124 | 137) echo "gpio_demo: the guest did not finish within $time_limit s" ;;
    *) echo "gpio_demo: QEMU failed with status $status" ;;
esac
exit 1

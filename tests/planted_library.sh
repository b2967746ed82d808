#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A C program loads the port library through its C entry points from a folder where someone has
# planted a libstdc++.so.6 of their own. A C program has no C++ runtime loaded yet, so the
# library's run path decides where its libstdc++.so.6 comes from: never from the current folder.
# The planted library passes everything on to the system's one, as an attacker's would, and
# leaves a mark when its code runs.
# Usage: planted_library.sh LIBINPOUT32 C_COMPILER
set -euo pipefail
library=$(realpath "$1")
cc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../scripts/lib.sh"

cat >"$work/loader.c" <<'EOF'
#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char **argv) {
    void *library = dlopen(argv[1], RTLD_NOW);
    short (*inp32)(short) = library ? (short (*)(short))dlsym(library, "Inp32") : NULL;
    if (!inp32) {
        fprintf(stderr, "loader: %s\n", dlerror());
        return 1;
    }
    printf("%d\n", inp32(888));
    return 0;
}
EOF
cat >"$work/planted.c" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void planted(void) {
    close(open("planted-code-ran", O_WRONLY | O_CREAT, 0644));
}
EOF
mkdir "$work/folder"
"$cc" -o "$work/loader" "$work/loader.c" -ldl
# The planted library needs the system's libstdc++.so.6 by its full path, so that every symbol
# the port library wants is still found: linked against a stand-in at that path, which the real
# library then replaces.
: >"$work/empty.c"
"$cc" -shared -fPIC -o "$work/system-libstdc++" "$work/empty.c"
"$cc" -shared -fPIC -Wl,-soname,libstdc++.so.6 -o "$work/folder/libstdc++.so.6" "$work/planted.c" \
    -Wl,--no-as-needed "$work/system-libstdc++"
system=$("$cc" -print-file-name=libstdc++.so.6)
ln -sf "$(realpath "$system")" "$work/system-libstdc++"

# The register reads back what the simulated port holds: the library was loaded and works.
head -c 65536 /dev/zero >"$work/space"
printf '\052' | dd of="$work/space" bs=1 seek=888 conv=notrunc status=none
read=$(cd "$work/folder" && INPOUT32_DEVICE="sim:$work/space" "$work/loader" "$library") ||
    fail "the C loader could not use the port library"
[ ! -e "$work/folder/planted-code-ran" ] ||
    fail "the port library loaded the libstdc++.so.6 planted in the current folder, and its code ran"
[ "$read" = 42 ] || fail "Inp32(888) read $read, not 42"
echo "ok: a C program loading the port library takes the system's libstdc++.so.6, not the one in its folder"
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: made by cpack from the build, clean for lintian, unpacked
# into a scratch root, its menu entries valid, its manual pages readable, and every program in it
# started from there under Xvfb on a simulated port: it finds the installed port library by
# itself, shows the window its menu entry names and zeroes the register.
# Usage: package.sh BUILD_DIR [TOOL...]  (the command-line tools that are installed when built)
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
build=$(cd "$1" && pwd)
shift
tools=("$@")
top=$(cd "$(dirname "$0")/../.." && pwd)
unset LD_LIBRARY_PATH

# Made as under umask 002, with the maintainer scripts as a tree checked out or unpacked under it
# has them: group-writable copies, in the place of the build's own. The package must carry its
# folders and scripts 0755 all the same.
umask 002
mapfile -t scripts < <(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "\(.*\)")$/\1/p' \
    "$build/CPackConfig.cmake" | tr ';' '\n')
[ ${#scripts[@]} -gt 0 ] || fail "the build's CPackConfig.cmake names no maintainer scripts"
mkdir "$e2e_work/scripts"
for script in "${scripts[@]}"; do
    cp "$script" "$e2e_work/scripts/" && chmod 0775 "$e2e_work/scripts/${script##*/}" ||
        fail "cannot copy the maintainer script $script"
done
loose=$(printf '%s;' "$e2e_work"/scripts/*)
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$e2e_work/package" \
    -D CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA="${loose%;}" >"$e2e_work/cpack.log" 2>&1; then
    cat "$e2e_work/cpack.log" >&2
    fail "cpack could not make the package"
fi
packages=("$e2e_work"/package/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made ${packages[*]}"
package=${packages[0]}
modes=$(dpkg-deb --ctrl-tarfile "$package" | tar -tvf - | awk '$NF ~ /post|pre/ { print $1, $NF }')
[ "$(awk '$1 != "-rwxr-xr-x"' <<<"$modes")" = "" ] && [ -n "$modes" ] ||
    fail "the package's maintainer scripts do not have mode 0755: $modes"
# As a Debian packager checks it: no error and no warning from lintian.
lintian --fail-on error,warning "$package" >"$e2e_work/lintian.log" 2>&1 ||
    fail "lintian finds errors or warnings in the package: $(cat "$e2e_work/lintian.log")"
depends=$(dpkg-deb --field "$package" Depends)
# (Debian 13 renamed some libraries for its 64-bit time_t: libqt6core6 is libqt6core6t64 there.)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins passwd; do
    [[ $depends =~ (^|, )$needed(t64)?( |,|$) ]] || fail "the package does not depend on $needed: $depends"
done
recommends=$(dpkg-deb --field "$package" Recommends)
[[ $recommends =~ (^|, )qt6-wayland( |,|$) ]] ||
    fail "the package does not recommend qt6-wayland: ${recommends:-nothing}"
# The GPIO lines speak to the kernel itself: no GPIO library, which one release has and another not.
[[ ! $depends =~ libgpiod ]] || fail "the package depends on a GPIO library: $depends"
root="$e2e_work/root"
dpkg-deb -x "$package" "$root"

desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "a menu entry is not valid"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$e2e_work/appstream.log" 2>&1 ||
    fail "the AppStream metadata is not valid: $(cat "$e2e_work/appstream.log")"

# The README and its topics in docs/, installed, with every link between them leading somewhere.
doc="$root/usr/share/doc/puerto-paralelo"
[ -f "$doc/README.md" ] && [ -f "$doc/copyright" ] && [ -f "$doc/changelog.gz" ] ||
    fail "the package has no README.md, copyright or changelog.gz in $doc"
links=$(bash "$top/tests/doc_links.sh" "$doc") || fail "the installed documentation has links that lead nowhere: $links"

# Every program in the package has its manual page, which renders without a warning.
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    page="$root/usr/share/man/man1/$name.1.gz"
    [ -f "$page" ] || fail "$name has no manual page"
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page of $name renders with warnings: $warnings"
    lexgrog "$page" >/dev/null || fail "the manual page of $name has no NAME line for whatis"
    echo "ok: the manual page of $name"
done
bash "$top/tests/runpath.sh" "$root" || fail "a program or library in the package has an empty or relative run path entry"
grep -qx 'd /run/inpout32 2770 root lp -' "$root/usr/lib/tmpfiles.d/puerto-paralelo.conf" ||
    fail "the package does not make /run/inpout32"
# The port's keeper beside the port library, which starts it from there.
library=$(find "$root/usr/lib" -name libinpout32.so | head -n 1)
[ -n "$library" ] || fail "the package has no libinpout32.so"
[ -x "$(dirname "$library")/inpout32-keeper" ] || fail "the package has no inpout32-keeper beside $library"
echo "ok: the port's keeper beside the port library"
# The control files in a folder, not through a pipe: grep -q ending early would cut off its writer.
control="$e2e_work/control"
dpkg-deb --control "$package" "$control" || fail "dpkg-deb cannot take the control files from the package"
[ -f "$control/postinst" ] || fail "the package has no postinst to make /run/inpout32 at once"
rules=$(find "$root" -name '*.rules')
[ -z "$rules" ] || fail "the package gives devices away by itself: $rules"

# The postinst against stand-ins for the system's commands, which note how they were called:
# group gpio is made where the system has none, and left alone where it has one.
stubs="$e2e_work/stubs"
mkdir -p "$stubs"
for command in getent groupadd udevadm systemd-tmpfiles; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$stubs" >"$stubs/$command"
    chmod 755 "$stubs/$command"
done
echo 'exit "$GETENT_STATUS"' >>"$stubs/getent"
for status in 2 0; do
    : >"$stubs/calls"
    GETENT_STATUS=$status PATH="$stubs:$PATH" sh "$control/postinst" configure ||
        fail "the postinst failed (getent status $status)"
    made=$(grep -c '^groupadd --system gpio$' "$stubs/calls" || true)
    [ "$made" -eq $((status == 2 ? 1 : 0)) ] ||
        fail "the postinst, group gpio $([ "$status" = 0 ] && echo present || echo missing): $(cat "$stubs/calls")"
done

# The postrm, on a root of its own (DPKG_ROOT): on remove and purge the rules that parport
# gpio-group wrote go, and udev, where it runs, applies the rest to the GPIO chips; where it does
# not run (a container, a chroot) nothing is asked of it and nothing is said. An upgrade keeps the
# rules.
[ -f "$control/postrm" ] || fail "the package has no postrm"
system="$e2e_work/system"
for case in "remove udev" "purge udev" "remove none" "upgrade udev"; do
    read -r action udev <<<"$case"
    rm -rf "$system" && mkdir -p "$system/etc/udev/rules.d"
    [ "$udev" = none ] || mkdir -p "$system/run/udev"
    echo 'SUBSYSTEM=="gpio", GROUP="gpio"' >"$system/etc/udev/rules.d/60-puerto-paralelo-gpio.rules"
    : >"$stubs/calls"
    said=$(DPKG_ROOT=$system PATH="$stubs:$PATH" sh "$control/postrm" "$action" 2>&1) ||
        fail "the postrm failed ($case): $said"
    [ -z "$said" ] || fail "the postrm said something ($case): $said"
    kept=$([ -e "$system/etc/udev/rules.d/60-puerto-paralelo-gpio.rules" ] && echo yes || echo no)
    [ "$kept" = "$([ "$action" = upgrade ] && echo yes || echo no)" ] ||
        fail "the postrm $action: rules kept: $kept"
    expected=""
    [ "$udev $action" != "udev remove" ] && [ "$udev $action" != "udev purge" ] ||
        expected=$'udevadm control --reload-rules\nudevadm trigger --subsystem-match=gpio --action=change'
    [ "$(cat "$stubs/calls")" = "$expected" ] ||
        fail "the postrm ($case) asked: $(cat "$stubs/calls"), not: $expected"
done
echo "ok: the postrm takes the rules of parport gpio-group away and has udev apply the rest"

# Every program that has a menu entry and is built must be in the package, and start from it.
programs=()
for entry in "$top"/packaging/desktop/*.desktop; do
    program=$(basename "$entry" .desktop)
    if [ -x "$build/bin/$program" ]; then programs+=("$program"); fi
done
[ ${#programs[@]} -gt 0 ] || fail "no program with a menu entry is built in $build"

# A tool must find the port library installed beside it, if it links it.
for tool in "${tools[@]}"; do
    [ -x "$build/bin/$tool" ] || continue
    [ -x "$root/usr/bin/$tool" ] || fail "the tool $tool is not in the package"
    libraries=$(ldd "$root/usr/bin/$tool")
    ! grep -q "not found" <<<"$libraries" || fail "$tool misses a library: $libraries"
    found=$(sed -n 's/.*libinpout32\.so => \([^ ]*\) .*/\1/p' <<<"$libraries")
    if [ -n "$found" ] && [[ $(realpath "$found") != "$root"/usr/lib/* ]]; then
        fail "$tool does not take the installed port library: $libraries"
    fi
    echo "ok: $tool"
done

# The installed parport tool writes and reads the simulated port through the installed library.
if [ -x "$build/bin/parport" ]; then
    head -c 65536 /dev/zero >"$sim"
    "$root/usr/bin/parport" write 888 0x55 || fail "the installed parport cannot write"
    register_is 888 85 || fail "parport wrote $(register 888), not 85"
    set_register 888 170
    read=$("$root/usr/bin/parport" read 888) || fail "the installed parport cannot read"
    [ "$read" = 170 ] || fail "parport read \"$read\", not 170"
    echo "ok: parport on the simulated port"
fi

start_xvfb
window_or_end() {
    [ -n "$(windows_named "$1")" ] || process_gone "$2"
}
for program in "${programs[@]}"; do
    entry="$root/usr/share/applications/$program.desktop"
    [ -f "$entry" ] || fail "$program has no menu entry in the package"
    key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
    [ "$(key Exec)" = "$program" ] || fail "$program.desktop starts \"$(key Exec)\""

    icon=$(key Icon)
    if [ -f "$top/packaging/icons/$program.svg" ]; then
        [ "$icon" = "$program" ] || fail "$program.desktop shows the icon \"$icon\", not its own"
        theme="$root/usr/share/icons/hicolor"
        [ -f "$theme/scalable/apps/$icon.svg" ] || fail "no scalable icon for $program"
        sizes=0
        for picture in "$theme"/*x*/apps/"$icon".png; do
            [ -f "$picture" ] || continue
            folder=$(basename "$(dirname "$(dirname "$picture")")")
            size=$(identify -format '%wx%h' "$picture")
            [ "$size" = "$folder" ] || fail "$picture is $size"
            sizes=$((sizes + 1))
        done
        [ "$sizes" -gt 0 ] || fail "no PNG icon for $program"
    else
        [ -n "$icon" ] || fail "$program.desktop has no icon"
    fi

    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    # What the program under test says on stderr goes with any failure.
    context_file="$e2e_work/$program.err"
    (cd / && exec "$root/usr/bin/$program") 2>"$context_file" &
    pid=$!
    e2e_pids+=("$pid")
    wait_until "$program to show its window" window_or_end "$(key Name)" "$pid"
    process_gone "$pid" && fail "$program ended"
    find_window "$(key Name)"
    wait_until "$program to zero the port" register_is 888 0
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "ok: $program"
done
echo "1 passed, 0 failed"

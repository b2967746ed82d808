#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The normal build and its tests on Debian 13, from a Debian 12 machine: in a Debian 13 root
# made with debootstrap from the host's own archives (as scripts/fresh-check.sh makes its roots),
# the tree is copied (a git checkout's committed HEAD; a plain tree, such as a source archive's,
# as it is, without its build folders), set up with scripts/setup.sh test, built with warnings as errors
# and tested as scripts/test.sh's first build is: unit, window, end-to-end (the package, clean for
# that release's lintian, among them) and emulated-machine tests.
#
#   scripts/debian13.sh [BUILD_DIR]          (default: build-debian13 in the repository)
#
# The root is kept between runs in DEBIAN13_CACHE (default /var/cache/puerto-paralelo/debian-13),
# with its packages, brought up to date at each run, and a compiler cache: the first run takes
# the time of debootstrap and of installing the test set, later ones that of a build. Remove the
# folder with rm -rf --one-file-system to start again. Runs as root (it enters the root with
# chroot); on an i386 machine (Debian 13 has no kernel and no installer for i386: no 32-bit PC
# runs it), as another user, on Debian 13 itself (where the normal build is that release's) or
# without debootstrap it says so in one line and exits with status 3.
#
# Ends with ctest's summary of the tests in the root; the status is 0 when the build and every
# test passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
fail_label=debian13
project=/root/puerto-paralelo

host_release=$(. /etc/os-release && echo "${VERSION_ID:-}")
if [ "$(dpkg --print-architecture)" = i386 ]; then
    echo "Debian 13 part skipped: Debian 13 has no kernel and no installer for i386 (it keeps i386" \
        "for 32-bit programs on 64-bit machines), so no 32-bit PC runs it"
    exit 3
elif [ "$(id -u)" -ne 0 ]; then
    echo "Debian 13 part skipped: it enters a Debian 13 root with chroot, which needs root"
    exit 3
elif [ "$host_release" = 13 ]; then
    echo "Debian 13 part skipped: this machine is Debian 13, and the normal build above is its own"
    exit 3
elif ! command -v debootstrap >/dev/null; then
    echo "Debian 13 part skipped: no debootstrap; scripts/setup.sh test installs it"
    exit 3
fi
build=$(mkdir -p "${1:-$top/build-debian13}" && cd "${1:-$top/build-debian13}" && pwd)

# The cache: a folder only root can change, as whatever lies in it is run as root. One run at a
# time uses it.
cache=${DEBIAN13_CACHE:-/var/cache/puerto-paralelo/debian-13}
mkdir -p -m 0700 "$(dirname "$cache")"
private_folder "$cache" || fail "$why"
cache=$private
exec 9>"$cache/lock"
flock 9
root=$cache/root
debian_root_sources 13 || fail "$why"
trap debian_root_leave EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
# A root that was not made to the end (its mark is written last) is made again.
if [ ! -e "$cache/made" ]; then
    echo "debian13: making a Debian 13 root in $root (once; log: $build/debootstrap.log)"
    rm -rf --one-file-system "$root"
    debian_root_make "$build/debootstrap.log" --include=git
    touch "$cache/made"
fi
debian_root_enter
DEBIAN_FRONTEND=noninteractive in_root apt-get -y -qq -o Dpkg::Use-Pty=0 upgrade >"$build/upgrade.log" 2>&1 ||
    fail "bringing the root's packages up to date failed (log: $build/upgrade.log)"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends ccache \
    >>"$build/upgrade.log" 2>&1 || fail "installing ccache in the root failed (log: $build/upgrade.log)"
echo "debian13: root ready in $((SECONDS - started)) s"

rm -rf --one-file-system "$root$project"
mkdir -m 0700 "$root$project"
tree_copy "$top" "$root$project" || fail "$why"
echo "debian13: testing $tree_what"

# The same steps as scripts/test.sh's first build; the compiler cache lives in the root.
in_root bash -c "cd $project && scripts/setup.sh test >/dev/null &&
    scripts/build.sh build -DBUILD_TESTING=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
    cd build && ctest --output-on-failure -j $(nproc) --timeout 300" </dev/null

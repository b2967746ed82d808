# SPDX-License-Identifier: MIT
# The shell helpers that the scripts, the tests and the benchmarks source, one part a job in
# scripts/lib/; each part defines functions and variables only, until one of them is called.
#   checks.sh      fail, the counted check and checks_done, and the counts (passed, failed,
#                  skipped) that scripts/test.sh adds its stages to
#   simport.sh     the simulated port's register
#   panels.sh      the three windows as the programs describe them
#   xsession.sh    a private X session that starts panels on a simulated port (e2e_session)
#   wayland.sh     a private Wayland compositor (weston) that panels are started under
#   host.sh        the host's archives for Debian 12 or 13, and private folders
#   debianroot.sh  a Debian root made with debootstrap and entered with chroot
#   tree.sh        this tree's own files, from a git checkout or a plain copy (a source archive)
#   sshd.sh        an OpenSSH server of our own, for the link's tests and benchmark
for lib_part in checks simport panels xsession wayland host debianroot tree sshd; do
    source "$(dirname "${BASH_SOURCE[0]}")/lib/$lib_part.sh"
done
unset lib_part

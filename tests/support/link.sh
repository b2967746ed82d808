# SPDX-License-Identifier: MIT
# What the tests of a port on another machine share (tests/ssh, tests/wine), sourced after
# scripts/lib.sh: the far side is a simulated port file $sim that the test reads and writes, and
# each script defines run ARG..., which runs its parport with ARG and sets status, out and err.

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# until_true COMMAND...: polls COMMAND for up to e2e_patience seconds of the clock; sets waited
# (milliseconds). Returns 1, without failing the test, when COMMAND never succeeded.
until_true() {
    local start
    start=$(now_ms)
    while ! "$@"; do
        [ $(($(now_ms) - start)) -lt $((e2e_patience * 1000)) ] || return 1
        sleep 0.02
    done
    waited=$(($(now_ms) - start))
}

says() { grep -qF -- "$1" <<<"$err"; }          # the last run's stderr holds TEXT
succeeded() { [ "$status" -eq 0 ] && "$@"; }   # the last run ended with 0, and COMMAND holds

# round_trips: after run write 0x378 0xA5, that write reached the far register, and reads through
# the link give back the far registers.
round_trips() {
    check "a write through the link reaches the far register" succeeded register_is 888 165
    set_register 888 77
    set_register 889 120
    run read 888
    check "a read through the link gives the far register" succeeded [ "$out" = 77 ]
    run read 0x379
    check "a read of another register" succeeded [ "$out" = 120 ]
}

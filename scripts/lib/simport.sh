# SPDX-License-Identifier: MIT
# The simulated port's register, read and written as another program would.
# Part of scripts/lib.sh, which sources it: functions and variables only.

# register ADDRESS: the byte at ADDRESS of the simulated I/O space $sim, in decimal.
register() { od -An -tu1 -j "$1" -N1 "$sim" | tr -d ' \n'; }

register_is() { [ "$(register "$1")" = "$2" ]; }

# set_register ADDRESS VALUE: writes the register as another program would.
set_register() {
    printf "\\$(printf '%03o' "$2")" | dd of="$sim" bs=1 seek="$1" conv=notrunc status=none
}

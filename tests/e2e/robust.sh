#!/usr/bin/env bash
# The programs as the system around them treats them: ended by signals (Ctrl+C, kill, logging
# out), with their simulated port taken away by another process, and sharing one port.
# Usage: robust.sh PROGRAM...  (any of the built botones, datos, efecto)
source "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || fail "usage: robust.sh PROGRAM..."
blue="0,0,255" white="255,255,255"
cases=0

# start_watched PROGRAM: starts PROGRAM as a terminal would (SIGINT at its default action, which a
# background job of a script would ignore) and sets pid; when the program ends, $pid.status holds
# "exit N" or "signal N".
start_watched() {
    local started="$e2e_work/started"
    rm -f "$started"
    perl -e '
        my ($started, @command) = @ARGV;
        my $pid = fork() // die "fork: $!";
        if ($pid == 0) {
            $SIG{INT} = "DEFAULT";
            exec { $command[0] } @command or die "exec $command[0]: $!";
        }
        open(my $out, ">", "$started.tmp") or die; print $out "$pid\n"; close $out;
        rename("$started.tmp", $started);
        waitpid($pid, 0);
        my $status = $?;
        open($out, ">", "$started.$pid.tmp") or die;
        print $out (($status & 127) ? "signal " . ($status & 127) : "exit " . ($status >> 8)), "\n";
        close $out;
        rename("$started.$pid.tmp", "$started.$pid");
    ' "$started" "$@" 2>"$e2e_work/stderr" &
    e2e_pids+=($!)
    wait_until "the program to start" test -s "$started"
    pid=$(cat "$started")
    e2e_pids+=("$pid")
    status_file="$started.$pid"
}

# wait_gone: waits up to 10 s for the watched program to end; sets gone_ms to how long it took.
wait_gone() {
    local start now
    start=$(date +%s%N)
    while [ ! -s "$status_file" ]; do
        now=$(date +%s%N)
        [ $(((now - start) / 1000000)) -lt 10000 ] || fail "$name still runs 10 s later"
        sleep 0.01
    done
    gone_ms=$((($(date +%s%N) - start) / 1000000))
}

caption_of() {
    case $1 in
        botones) echo "Control Del Puerto Paralelo: Botones" ;;
        datos) echo "Control del puerto paraleo: Datos" ;;
        efecto) echo "Control del puerto paralelo: Efecto" ;;
        *) fail "unknown program $1" ;;
    esac
}

# start_program PROGRAM: a fresh port with a value left over in the register, the program
# started on it and its window found, and the load step done.
start_program() {
    local program=$1
    name=$(basename "$program")
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    start_watched "$program"
    find_window "$(caption_of "$name")"
    wait_until "$name to zero the port" register_is 888 0
}

# drive: makes the program drive the port as a user would, and waits until it shows.
drive() {
    local menu
    case $name in
        botones)
            menu=$((win_height - 219))
            xdotool mousemove $((win_x + 84 + 48 * 3)) $((win_y + menu + 76)) click 1
            wait_until "bit 3 on the port" register_is 888 8
            ;;
        *) fail "no way to drive $name" ;;
    esac
}

for program in "$@"; do
    [ -x "$program" ] || fail "$program is not a program"
done
start_xvfb

# Every ending signal: the port is zeroed, the program is gone, its status names the signal, and
# nothing is written afterwards.
for program in "$@"; do
    for signal in TERM INT HUP; do
        start_program "$program"
        drive
        kill -s "$signal" "$pid"
        wait_gone
        expected="signal $(kill -l "$signal")"
        [ "$(cat "$status_file")" = "$expected" ] ||
            fail "$name on SIG$signal ended with $(cat "$status_file"), not $expected"
        register_is 888 0 || fail "$name on SIG$signal left the register at $(register 888)"
        set_register 888 42
        sleep 0.2
        register_is 888 42 || fail "the register changed to $(register 888) after $name ended"
        echo "$name SIG$signal: register 0, gone in $gone_ms ms"
        cases=$((cases + 1))
    done
done

# The port taken away while the program runs: cut to nothing, then removed. The program reports
# it (on standard error and in a box, which a user closes) and ends with a failure status.
for program in "$@"; do
    start_program "$program"
    drive
    truncate -s 0 "$sim"
    rm "$sim"
    wait_until "$name to report the lost port" \
        grep -qE "^$name: .*the simulated port $sim (now holds 0 bytes|has been removed)" \
        "$e2e_work/stderr"
    box=""
    find_box() {
        box=$(xdotool search --onlyvisible --name "^$(caption_of "$name")\$" | grep -vx "$window" |
            head -n 1)
        [ -n "$box" ]
    }
    wait_until "the report's box" find_box
    xdotool windowfocus --sync "$box" key Return
    wait_gone
    [ "$(cat "$status_file")" = "exit 1" ] ||
        fail "$name ended with $(cat "$status_file") when its port was taken away, not exit 1"
    [ ! -e "$sim" ] || fail "$name brought the removed port back"
    echo "$name, port taken away: $(grep -m1 "^$name: " "$e2e_work/stderr")"
    cases=$((cases + 1))
done

# Two programs on one port: each one's lamps follow what the other writes.
if [ $# -ge 1 ]; then
    first=$1 second=${2:-$1}
    start_program "$first"
    first_name=$name first_pid=$pid first_window=$window first_status=$status_file
    start_watched "$second"
    second_name=$(basename "$second")
    xdotool windowmove "$first_window" 0 0
    # The second window: the visible one with its caption that is not the first.
    find_second() {
        window=$(xdotool search --onlyvisible --name "^$(caption_of "$second_name")\$" |
            grep -vx "$first_window" | head -n 1)
        [ -n "$window" ]
    }
    wait_until "the second window" find_second
    xdotool windowmove "$window" 0 400
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$window" |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/win_\L\1=/p')"
    name=$second_name
    drive
    # botones: lamp n of the first window sits under its button n.
    eval "$(xdotool getwindowgeometry --shell "$first_window" |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/first_\L\1=/p')"
    lamp_y=$((first_y + first_height - 219 + 116))
    wait_until "$first_name's lamp 3 to follow $second_name" \
        pixel_is $((first_x + 84 + 48 * 3)) "$lamp_y" "$blue"
    pixel_is $((first_x + 84 + 48 * 2)) "$lamp_y" "$white" ||
        fail "lamp 2 of $first_name is $(pixel $((first_x + 84 + 48 * 2)) "$lamp_y")"
    echo "$first_name's lamps follow $second_name"
    cases=$((cases + 1))
fi

echo "$cases passed, 0 failed"

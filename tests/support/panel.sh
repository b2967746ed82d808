# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the shell tests that drive a running panel share, sourced after scripts/lib.sh by scripts
# that have called e2e_session: where botones' lamps and buttons are on the screen, and how a
# panel's end is waited for and checked.

# place_botones: where botones' controls are, once find_window has placed its window: menu (the
# menu bar's height), lamp_y, button_y (each button 40 pixels above its lamp, centred over it),
# and lamp_x N, the x of lamp N and of its button.
place_botones() {
    menu=$((win_height - $(client_height_of botones)))
    lamp_y=$((win_y + menu + $(lamp_of botones 0 | cut -d" " -f2)))
    button_y=$((lamp_y - 40))
    lamp_x() {
        local xy
        xy=($(lamp_of botones "$1"))
        echo $((win_x + xy[0]))
    }
}

# panel_ended NAME: waits for the panel $pid, NAME, to end; sets status to its exit status.
panel_ended() {
    wait_until "$1 to end" process_gone "$pid"
    status=0
    wait "$pid" || status=$?
}

# ends_at_zero NAME [HOW]: the panel $pid, NAME, ends with status 0 and leaves the port at 0; a
# failure names HOW it was asked to end (by default, that NAME ended).
ends_at_zero() {
    panel_ended "$1"
    [ "$status" -eq 0 ] || fail "$1 ended with status $status"
    register_is 888 0 || fail "register is $(register 888) after ${2:-$1 ended}"
}

# start_clicked BIT COMMAND...: botones started by COMMAND (its standard error in $e2e_work/err)
# on a port whose register holds 170, its load step's 0 seen there, then a click on Bit BIT seen
# there too; sets pid and window, and places the controls (place_botones).
start_clicked() {
    local bit=$1
    shift
    set_register 888 170
    "$@" 2>"$e2e_work/err" &
    pid=$!
    e2e_pids+=("$pid")
    find_window "$(caption_of botones)"
    wait_until "the load step to zero the far port" register_is 888 0
    place_botones
    xdotool mousemove "$(lamp_x "$bit")" "$button_y" click 1
    wait_until "bit $bit on the far port" register_is 888 $((1 << bit))
}

# chaser_gap PAUSE_TIME: sets chaser_gap to the longest span, in milliseconds, in which efecto's
# chaser, started at its slowest (the slider's place when it opens), cannot take seven steps. Seven
# steps unseen turn the lit bit one line back: a watcher that lost sight of the register for longer
# cannot tell a step forward from a step back. PAUSE_TIME gives the least processor time of one
# pause on this machine; a step takes at least that on the clock however busy the machine is, and
# half of it is taken, for a processor that may run faster at times. Six such halves cannot hold
# seven steps.
chaser_gap() {
    local pause_us
    pause_us=$("$1" 100) || fail "could not time efecto's pause"
    [[ $pause_us =~ ^[0-9]+$ ]] && [ "$pause_us" -gt 0 ] || fail "efecto's pause timed at '$pause_us'"
    chaser_gap=$(printf '%d.%03d' $((pause_us * 3 / 1000)) $((pause_us * 3 % 1000)))
}

# Panels started under a watcher (start_watched), as a terminal or a desktop starts them: they are
# not children of the script, and what their end was is kept in a file. Each is kept in watched
# as "PID START", START being its start time, so that a number that has since gone to a process
# of another test is never killed: a script that starts them ends them at exit with
# trap 'stop_watched; e2e_cleanup' EXIT.
watched=()
# still_runs PID START: the process PID that started at START (started_at) still runs.
still_runs() { [ "$(started_at "$1")" = "$2" ]; }
started_at() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }
stop_watched() {
    local entry pid start
    for entry in "${watched[@]}"; do
        read -r pid start <<<"$entry"
        if [ -n "$start" ] && still_runs "$pid" "$start"; then
            kill "$pid" 2>/dev/null || true
        fi
    done
}

# start_watched PROGRAM: starts PROGRAM as a terminal would (SIGINT and SIGQUIT at their default
# action, which a background job of a script would ignore) and sets pid; when the program ends, the file
# $status_file holds "exit N" or "signal N". With broken_stderr=1 the program's standard error is
# a pipe whose reading end is already closed, as a terminal or a session's log that has gone;
# else it is the file $e2e_work/stderr.
start_watched() {
    local started="$e2e_work/started"
    rm -f "$started"
    BROKEN_STDERR=${broken_stderr:-0} perl -e '
        my ($started, @command) = @ARGV;
        my $pid = fork() // die "fork: $!";
        if ($pid == 0) {
            $SIG{INT} = "DEFAULT";
            $SIG{QUIT} = "DEFAULT";
            if ($ENV{BROKEN_STDERR}) {
                pipe(my $reader, my $writer) or die "pipe: $!";
                close $reader;
                open(STDERR, ">&", $writer) or die "stderr: $!";
            }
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
    watched+=("$pid $(started_at "$pid")")
    status_file="$started.$pid"
}

# wait_gone: waits for the watched program $pid, named $name, to end, for up to e2e_patience
# seconds; sets gone_ms to how long it took.
wait_gone() {
    local start now
    start=$(date +%s%N)
    while [ ! -s "$status_file" ]; do
        now=$(date +%s%N)
        [ $(((now - start) / 1000000)) -lt $((e2e_patience * 1000)) ] ||
            fail "$name still runs $e2e_patience s later"
        sleep 0.01
    done
    gone_ms=$((($(date +%s%N) - start) / 1000000))
}

# start_program PROGRAM [NAME=VALUE...]: a fresh port $sim with a value left over in the register,
# the program started on it (start_watched, INPOUT32_DEVICE=sim:$sim) with those variables added to
# its environment and its window found (find_window), and the load step done; sets name, pid and
# window.
start_program() {
    local program=$1
    shift
    name=$(basename "$program")
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    start_watched env INPOUT32_DEVICE="sim:$sim" "$@" "$program"
    find_window "$(caption_of "$name")"
    wait_until "$name to zero the port" register_is 888 0
}

# click NAME X Y: clicks at X, Y of the client area of the window of NAME found last.
click() {
    xdotool mousemove $((win_x + $2)) $((win_y + win_height - $(client_height_of "$1") + $3)) \
        click 1
}

# drive: makes the program $name drive the port as a user would, through its window found last,
# and waits until the port shows it: botones sets bit 3, datos writes 8, efecto runs a sequence.
drive() {
    case $name in
        botones)
            click botones $((84 + 48 * 3)) 76
            wait_until "bit 3 on the port" register_is 888 8
            ;;
        datos)
            click datos 160 113  # escribirdatos
            xdotool windowfocus --sync "$window" key ctrl+a type 8
            wait_until "the typed 8 on the port" register_is 888 8
            ;;
        efecto)
            click efecto 340 100  # "Rotar a la Izquierda"
            wait_until "a sequence on the port" register_nonzero
            ;;
        *) fail "no way to drive $name" ;;
    esac
}
register_nonzero() { ! register_is 888 0; }

# zero_within SECONDS: the register reads 0 within SECONDS of ended_at (from date +%s%N, taken as
# the program was ended); a read counts only when it was over before that time. Sets zero_ms to
# when the 0 was seen, in milliseconds after ended_at; else sets context to what it held then.
zero_within() {
    local zero now held
    while :; do
        zero=false
        held=$(register 888)
        [ "$held" = 0 ] && zero=true
        now=$(date +%s%N)
        if ((now - ended_at > $1 * 1000000000)); then
            context="the register held $held $1 s later"
            return 1
        fi
        if $zero; then
            zero_ms=$(((now - ended_at) / 1000000))
            return 0
        fi
        sleep 0.02
    done
}

# tied_to PORT: the processes that name the simulated port PORT in their environment or command
# line, or hold it open or mapped, one "PID NAME" a line: a panel on that port and whatever it
# started (a keeper of the port among them), however far from this script they have moved.
tied_to() {
    perl -e '
        my $port = shift;
        for my $dir (glob "/proc/[0-9]*") {
            my ($pid) = $dir =~ m{(\d+)$};
            next if $pid == $$;
            my $tied = 0;
            for my $file ("environ", "cmdline") {
                open(my $in, "<", "$dir/$file") or next;
                local $/;
                my $text = <$in> // "";
                # An entry PORT, sim:PORT or NAME=sim:PORT.
                $tied ||= "\0$text" =~ /\0(?:[^\0=]*=)?(?:sim:)?\Q$port\E\0/;
            }
            if (!$tied && opendir(my $fds, "$dir/fd")) {
                for my $fd (readdir $fds) {
                    my $target = readlink("$dir/fd/$fd") // next;
                    $tied ||= $target eq $port;
                }
            }
            if (!$tied && open(my $maps, "<", "$dir/maps")) {
                while (<$maps>) { $tied ||= m{ \Q$port\E( \(deleted\))?$} }
            }
            next unless $tied;
            open(my $comm, "<", "$dir/comm") or next;
            my $name = <$comm> // "";
            chomp $name;
            print "$pid $name\n";
        }
    ' "$1"
}

# before_end: sets ended_at (date +%s%N) just before the watched panel $pid, on the port $sim, is
# ended; first checks that the panel is seen tied to its port (tied_to), so that what
# check_pending looks for afterwards is there to be seen before the end.
before_end() {
    tied_to "$sim" | grep -q "^$pid " || fail "$name running on $sim is not seen tied to it"
    ended_at=$(date +%s%N)
}

# after_end LABEL WHAT STATUS: the checks of the end of the watched panel $pid: its port at 0 within
# 3 s of ended_at, and once it has ended, its status ("exit N" or "signal N") matching the extended
# regular expression STATUS (the check called WHAT). Adds the panel to pending, for check_pending.
after_end() {
    local start
    check "$1: port at 0 within 3 s" zero_within 3
    context=""
    if [ -n "${zero_ms:-}" ]; then echo "  ($1: 0 after $zero_ms ms)"; fi
    zero_ms=""
    wait_gone
    context="it ended with $(cat "$status_file")"
    check "$1: $2" grep -qxE "$3" "$status_file"
    context=""
    read -r _ start <<<"${watched[-1]}"
    pending+=("$ended_at $pid $start $sim $1")
}

# Panels that were ended, to be checked 5 s later (check_pending): each "ENDED_AT PID START PORT
# LABEL" (ended_at, the panel's pid and start time, its port, what the checks are called). A script
# checks them as soon as their time has come, while it goes on with the next.
pending=()

# check_pending [all]: checks that nothing of ours runs for each pending panel whose 5 s have
# passed: neither the panel nor anything tied to its port (tied_to). With all, waits for each.
check_pending() {
    local row ended pid start port label left rest=()
    for row in "${pending[@]}"; do
        read -r ended pid start port label <<<"$row"
        if [ "${1:-}" = all ]; then
            while (($(date +%s%N) - ended < 5000000000)); do sleep 0.05; done
        elif (($(date +%s%N) - ended < 5000000000)); then
            rest+=("$row")
            continue
        fi
        left=$(tied_to "$port")
        still_runs "$pid" "$start" && left="$pid (the panel) $left"
        context="still running 5 s after: ${left:-nothing}"
        check "$label: nothing of ours left 5 s later" test -z "$left"
        context=""
    done
    pending=("${rest[@]}")
}

# in_accessibility_session SCRIPT [ARG...]: unless this script already runs on a session bus of its
# own, runs SCRIPT with ARG... in its place on one (dbus-run-session); says why and exits 77
# (skipped) where dbus or python3-pyatspi is missing.
in_accessibility_session() {
    [ -z "${ACCESSIBILITY_SESSION:-}" ] || return 0
    command -v dbus-run-session >/dev/null || { echo "skipped: no dbus-run-session (dbus)"; exit 77; }
    /usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: no python3-pyatspi"; exit 77; }
    ACCESSIBILITY_SESSION=1 exec dbus-run-session -- bash "$@"
}

# start_accessibility: the AT-SPI bus and registry (at-spi2-core) on the session bus, and Qt told to
# speak to it whether or not a desktop setting asks for a screen reader, in the programs' own
# language (the names tests/e2e/accessibility.py looks for).
start_accessibility() {
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || fail "no $launcher (at-spi2-core)"
    "$launcher" --launch-immediately &
    e2e_pids+=($!)
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=C LANGUAGE=
}

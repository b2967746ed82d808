# SPDX-License-Identifier: MIT
# An OpenSSH server of the test's own, for the tests and benchmarks of INPOUT32_DEVICE=ssh:... Part
# of scripts/lib.sh, which sources it; sshd_start starts it. Nothing of the system's ssh set-up is
# used or changed: the server runs from a private configuration on a free port of 127.0.0.1, with a
# fresh host key and fresh user keys in a private folder, and the client reads only the
# configuration made here, where the server's host key is pinned (no question about an unknown
# host). The server logs in the user who runs the test, with parport's folder first on the remote
# PATH.
#
# sshd_start BIN_DIR: starts the server (BIN_DIR holds the parport the remote runs) and exports
# INPOUT32_SSH_COMMAND="ssh -F CLIENT_CONFIG". Host aliases of that configuration:
#   remote       logs in with a key that may run anything, parport on PATH
#   forced       a key whose authorized_keys line forces "parport serve sim:$sshd_forced_port"
#   noparport    a key whose PATH holds no parport
#   chatty       a key whose forced command prints a greeting before parport serve
#   newer        a key whose forced command answers as a parport of a newer protocol version
#   refused      a key the server does not know
#   stranger     the server, whose host key the client does not know
#   closed       a port of 127.0.0.1 where nothing listens
# sshd_stop: stops the server (an EXIT trap of the caller should call it); sshd_log: its log.

sshd_dir="" sshd_pid=""

# sshd_safe_folder FOLDER: whether FOLDER and every folder above it belong to root or to this
# user and no other may write them, as sshd's StrictModes wants for a file it trusts.
sshd_safe_folder() {
    local folder uid owner mode
    folder=$(realpath -e -- "$1") || return 1
    uid=$(id -u)
    while :; do
        read -r owner mode < <(stat -c '%u %a' -- "$folder")
        { [ "$owner" = 0 ] || [ "$owner" = "$uid" ]; } && (((8#$mode & 8#022) == 0)) || return 1
        [ "$folder" = / ] && return 0
        folder=$(dirname -- "$folder")
    done
}

sshd_start() {
    local bin=$1 parent port attempt user strict=yes
    [ -x /usr/sbin/sshd ] || {
        echo "no /usr/sbin/sshd: install openssh-server (scripts/setup.sh test)" >&2
        return 1
    }
    # The keys' folder: a fresh private one in the temporary folder, never in the tree the test
    # runs from. sshd's StrictModes refuses keys below a folder that others may write, as /tmp
    # is; there it is off, for this server of 127.0.0.1 alone: the folder is ours, mode 0700,
    # and /tmp's sticky bit keeps other users from renaming or replacing it.
    parent=${TMPDIR:-/tmp}
    sshd_safe_folder "$parent" || strict=no
    sshd_dir=$(mktemp -d "$parent/sshd-test.XXXXXX") || return 1
    chmod 700 "$sshd_dir"
    user=$(id -un)
    sshd_forced_port="$sshd_dir/forced-io-space"
    ssh-keygen -q -t ed25519 -N '' -C test-host -f "$sshd_dir/host_key"
    local key
    for key in remote forced noparport chatty newer refused; do
        ssh-keygen -q -t ed25519 -N '' -C "test-$key" -f "$sshd_dir/$key"
    done
    local path="PATH=$bin:/usr/bin:/bin"
    {
        echo "environment=\"$path\" $(cat "$sshd_dir/remote.pub")"
        echo "restrict,environment=\"$path\",command=\"parport serve sim:$sshd_forced_port\" $(cat "$sshd_dir/forced.pub")"
        echo "environment=\"PATH=/nonexistent\" $(cat "$sshd_dir/noparport.pub")"
        echo "restrict,environment=\"$path\",command=\"echo Welcome to the lab; parport serve\" $(cat "$sshd_dir/chatty.pub")"
        # A Hello of version 2 only, then whatever comes is read and dropped.
        echo "restrict,command=\"printf 'H\\014\\000\\211parport\\002\\000\\002\\000'; cat >/dev/null\" $(cat "$sshd_dir/newer.pub")"
    } >"$sshd_dir/authorized_keys"
    chmod 600 "$sshd_dir/authorized_keys"

    # Privilege separation: sshd started by root needs this empty folder. It is left in place
    # when the server stops (as Debian's own sshd leaves it): another server of the tests', or of
    # another test run on the machine, may still need it for its next connection.
    if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
        mkdir -p -m 0755 /run/sshd
    fi
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 30000))
        cat >"$sshd_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $sshd_dir/host_key
AuthorizedKeysFile $sshd_dir/authorized_keys
PidFile none
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowUsers $user
PermitUserEnvironment PATH
StrictModes $strict
MaxStartups 50
EOF
        : >"$sshd_dir/log"
        /usr/sbin/sshd -D -f "$sshd_dir/sshd_config" -E "$sshd_dir/log" &
        sshd_pid=$!
        local tries
        for ((tries = 0; tries < 600; tries++)); do
            grep -q "Server listening" "$sshd_dir/log" && break
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.05
        done
        grep -q "Server listening" "$sshd_dir/log" && break
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=""
        grep -q "Address already in use" "$sshd_dir/log" || break
    done
    if [ -z "$sshd_pid" ]; then
        echo "sshd did not start:" >&2
        cat "$sshd_dir/log" >&2
        return 1
    fi

    # A port where nothing listens: one that sshd's own port number is not, bound by nobody now.
    local closed=$((port + 1))
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$sshd_dir/host_key.pub")" >"$sshd_dir/known_hosts"
    local aliases="remote forced noparport chatty newer refused stranger closed"
    {
        for key in $aliases; do
            echo "Host $key"
            echo "    IdentityFile $sshd_dir/${key/stranger/remote}"
            [ "$key" = closed ] && echo "    Port $closed" || echo "    Port $port"
            [ "$key" = stranger ] && echo "    UserKnownHostsFile /dev/null"
        done
        # These aliases only: any other name is looked up as ssh would (nohost.invalid fails).
        echo "Host $aliases"
        echo "    HostName 127.0.0.1"
        echo "    User $user"
        echo "    IdentitiesOnly yes"
        echo "    UserKnownHostsFile $sshd_dir/known_hosts"
        echo "    GlobalKnownHostsFile /dev/null"
        echo "    StrictHostKeyChecking yes"
        echo "    UpdateHostKeys no"
    } >"$sshd_dir/client_config"
    export INPOUT32_SSH_COMMAND="ssh -F $sshd_dir/client_config"
}

sshd_log() { cat "$sshd_dir/log" 2>/dev/null; }

sshd_stop() {
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=""
    fi
    [ -n "$sshd_dir" ] && rm -rf "$sshd_dir"
    sshd_dir=""
}

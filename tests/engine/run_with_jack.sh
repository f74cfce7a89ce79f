#!/usr/bin/env bash
# Runs a test program against a JACK server of its own: jackd with the dummy
# back end at 44100 Hz and 512 frames, under a server name private to this
# run so that parallel runs never share a server (its process id is in
# VEXADAW_JACK_PID; with VEXADAW_JACK_MAY_DIE=1 a test may end it). The server runs in real-time
# mode (jackd's default) so that a busy machine does not make it miss its
# periods; where real-time scheduling is not allowed it runs without. With VEXADAW_JACK_SERVER
# set, that running server is used instead. Exits 77 (skipped) with a message
# only when no server can be started.
set -u
program="$1"
shift

if [ -n "${VEXADAW_JACK_SERVER:-}" ]; then
    export JACK_DEFAULT_SERVER="$VEXADAW_JACK_SERVER"
    exec "$program" "$@"
fi

if ! command -v jackd >/dev/null 2>&1 || ! command -v jack_wait >/dev/null 2>&1; then
    echo "SKIPPED: jackd is not installed (scripts/setup.sh installs jackd2)"
    exit 77
fi

# A few servers at a time: many real-time servers at once on a loaded machine
# make clients fail to connect and devices miss their start. Each run holds
# one of the slot files locked until it ends.
slots="${VEXADAW_JACK_SLOTS:-4}"
slotDir="${TMPDIR:-/tmp}/vexadaw-jack-slots-$(id -u)"
mkdir -p "$slotDir"
haveSlot=false
waited=false
for _ in $(seq 600); do
    for i in $(seq "$slots"); do
        exec {slotFd}>"$slotDir/$i"
        if flock -n "$slotFd"; then
            haveSlot=true
            break 2
        fi
        exec {slotFd}>&-
    done
    # The wait counts against the test's own time limit: say so.
    $waited || echo "[jack] every server slot is taken; waiting for one"
    waited=true
    sleep 1
done
$haveSlot || echo "[jack] no free server slot after 10 minutes; starting anyway"

# The server is named after its slot: JACK keeps a machine-wide table of at
# most eight servers and frees a dead server's entry only when a server of the
# same name starts, so names that never come back (a killed server, a test
# that timed out) would fill the table until no server can start at all.
if $haveSlot; then
    name="vexadaw-test-$(id -u)-slot$i"
    # Holding the slot means no live run of ours owns this name: a server
    # still running under it was left behind by a run that was killed.
    pkill -f "^jackd .*-n $name( |$)" 2>/dev/null && sleep 0.5
else
    name="vexadaw-test-$$"
fi
log="$(mktemp)"
export JACK_DEFAULT_SERVER="$name"
server=""

stop_server() {
    [ -n "$server" ] || return 0
    if kill -0 "$server" 2>/dev/null; then
        kill "$server"
        for _ in $(seq 50); do
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$server" 2>/dev/null
    fi
    wait "$server" 2>/dev/null
    rm -f "$log"
}
trap stop_server EXIT

# The port table is kept small: every client's port lookup (jack_get_ports,
# which the audio device makes each time it is scanned or opened) walks the
# whole table, about 33 KB an entry, and at jackd's default size that walk
# was a sixth of a window test's CPU time. A test run registers a few ports.
portMax=256

start_server() {
    # The server must not hold the slot's lock: a server outliving its run
    # would keep the slot taken for good.
    if $haveSlot; then
        jackd "$@" --port-max "$portMax" -n "$name" -d dummy -r 44100 -p 512 >"$log" 2>&1 {slotFd}>&- &
    else
        jackd "$@" --port-max "$portMax" -n "$name" -d dummy -r 44100 -p 512 >"$log" 2>&1 &
    fi
    server=$!
    # A client name of its own: libjack names client sockets without the
    # server, so parallel runs waiting under one name would collide.
    jack_wait -w -t 15 -n "vexadaw-wait-$$" >/dev/null 2>&1 && kill -0 "$server" 2>/dev/null
}

# JACK runs at most a handful of servers on one machine: when a parallel test
# run holds them all, wait for one to end rather than skip.
started=false
for _ in $(seq 120); do
    if start_server; then
        started=true
        break
    fi
    grep -q "Too many servers" "$log" || break
    stop_server
    log="$(mktemp)"
    sleep 2
done

if ! $started; then
    stop_server
    log="$(mktemp)"
    if ! start_server --no-realtime; then
        echo "SKIPPED: the JACK server could not start:"
        cat "$log"
        exit 77
    fi
    echo "[jack] real-time scheduling refused; the server runs without it"
fi

export VEXADAW_JACK_PID="$server"
"$program" "$@"
status=$?

if [ "${VEXADAW_JACK_MAY_DIE:-0}" != 1 ] && ! kill -0 "$server" 2>/dev/null; then
    echo "the JACK server died during the test:"
    cat "$log"
    exit 1
fi

# What the server said is often the only clue to a refused client.
if [ "$status" != 0 ] && [ "$status" != 77 ]; then
    echo "[jack] the server's log:"
    cat "$log"
fi

exit $status

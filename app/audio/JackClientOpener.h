#pragma once

#include <juce_core/juce_core.h>

#include <jack/types.h>

namespace vexadaw::audio
{
/** Opens a JACK client on the running server (never starting one), one open
    or close at a time among all of this user's programs on the machine.

    libjack names the socket on which the server reaches a new client after
    the client's name and the user alone, not after the server: two programs
    opening clients of one name at once (two of our programs on one server,
    or on two servers) replace each other's socket, and the server refuses
    one of them, or both. Every client of ours is opened through here, so
    that the name the server hands out and the socket behind it belong to
    one program before the next asks. libjack's notification thread removes
    that socket only once it runs, which on a busy machine can be after
    jack_client_open() has returned: the lock is held until it is gone, so
    that the removal never takes the next program's socket instead.

    The lock is a file under /dev/shm (where libjack keeps its sockets) held
    with flock(), so a program that dies lets it go. A holder that makes no
    progress for `lockWaitMs` (a hung server) is not waited for longer: the
    client is opened without it. Programs queued behind holders that do make
    progress wait their turn however long the queue. Any thread; returns
    nullptr with `status` set as jack_client_open() sets it. */
jack_client_t* openJackClient (const juce::String& name, jack_status_t& status, int lockWaitMs = 10000);

/** Closes a client opened by openJackClient() under the same lock, and
    returns what jack_client_close() returned (0 for a null client).

    jack_client_close() cancels libjack's notification thread wherever it is;
    when that thread is inside its handling of a client coming or going on
    the server it dies holding libjack's lock, and the close then waits for
    that lock forever. Our own clients come and go only under the lock, and
    the server has had every client's answer to such a notice before the
    open or close that caused it returns, so no notice of ours is in flight
    while a close runs. */
int closeJackClient (jack_client_t* client, int lockWaitMs = 10000);

/** Closes a client whose server has gone, and says whether the close
    returned within `waitMs`.

    The server's shutdown reaches each client on libjack's own threads, and
    the close cancels those threads wherever they are. It can then wait for
    one of libjack's locks forever. The close runs on a thread of its own: one
    that has not returned after `waitMs` is left to finish there, and the
    caller goes on. It takes no open lock: no live server's socket is
    involved, and a close stuck under that lock would stall every JACK
    program of the machine. Until a close left behind returns, libjack holds
    its own lock for opening and closing clients, so openJackClient() fails
    at once (JackFailure | JackServerError) instead of waiting for it. */
bool closeClientOfLostServer (jack_client_t* client, int waitMs = 2000);
} // namespace vexadaw::audio

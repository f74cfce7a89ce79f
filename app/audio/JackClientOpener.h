#pragma once

#include <juce_core/juce_core.h>

#include <jack/types.h>

namespace vexadaw::audio
{
/** Opens a JACK client on the running server (never starting one), one open
    at a time among all of this user's programs on the machine.

    libjack names the socket on which the server reaches a new client after
    the client's name and the user alone, not after the server: two programs
    opening clients of one name at once (two of our programs on one server,
    or on two servers) replace each other's socket, and the server refuses
    one of them, or both. Every client of ours is opened through here, so
    that the name the server hands out and the socket behind it belong to
    one program before the next asks.

    The lock is a file under /dev/shm (where libjack keeps its sockets) held
    with flock(), so a program that dies lets it go. A program that holds it
    for more than `lockWaitMs` (a hung server) is not waited for longer: the
    client is opened without it. Any thread; returns nullptr with `status`
    set as jack_client_open() sets it. */
jack_client_t* openJackClient (const juce::String& name, jack_status_t& status, int lockWaitMs = 10000);
} // namespace vexadaw::audio

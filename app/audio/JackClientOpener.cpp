#include "JackClientOpener.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

namespace vexadaw::audio
{
namespace
{
using Clock = std::chrono::steady_clock;

// Closes of a lost server's clients that libjack has not returned from yet.
// While one is stuck it holds libjack's process-wide open and close lock, so
// a new open would wait for it forever.
std::atomic<int> stuckClosers{ 0 };

/** Holds the machine-wide open lock for its lifetime, when it can be had.

    The lock file holds a count of the turns taken so far: each holder adds
    one as it takes the lock, so a waiter can tell a queue that moves from a
    holder that is stuck, and only stops waiting for the latter. */
class OpenLock
{
public:
    explicit OpenLock (int waitMs)
        : patience (std::chrono::milliseconds (juce::jmax (0, waitMs)))
    {
        const auto path = "/dev/shm/vexadaw-jack-open-" + juce::String ((int)::getuid()) + ".lock";
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (fd < 0)
            return;

        auto lastTurn = turnsTaken();
        auto deadline = Clock::now() + patience;

        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;

            if (const auto turn = turnsTaken(); turn != lastTurn)
            {
                lastTurn = turn;
                deadline = Clock::now() + patience;
            }
            else if (Clock::now() > deadline)
            {
                std::fprintf (stderr,
                              "[audio] another program has held the JACK open lock for %d ms; "
                              "going ahead without it\n",
                              waitMs);
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        held = true;
        const auto next = turnsTaken() + 1;
        [[maybe_unused]] const auto written = ::pwrite (fd, &next, sizeof (next), 0);
    }

    ~OpenLock()
    {
        if (fd >= 0)
            ::close (fd); // also lets the lock go
    }

    bool isHeld() const { return held; }
    Clock::duration getPatience() const { return patience; }

private:
    std::uint64_t turnsTaken() const
    {
        std::uint64_t turns = 0;
        return ::pread (fd, &turns, sizeof (turns), 0) == (ssize_t)sizeof (turns) ? turns : 0;
    }

    Clock::duration patience;
    int fd = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (OpenLock)
};

/** Waits until libjack's notification thread has taken the server's
    connection to `client` and removed the socket it came through. Until
    then that thread would remove whatever socket has the path by the time
    it runs, the next program's included. */
void waitForNotificationSocketRemoval (jack_client_t* client, const OpenLock& lock)
{
    const auto path = "/dev/shm/jack_" + juce::String::fromUTF8 (jack_get_client_name (client)) + "_" +
                      juce::String ((int)::getuid()) + "_0";
    const auto deadline = Clock::now() + lock.getPatience();

    while (::access (path.toRawUTF8(), F_OK) == 0)
    {
        if (Clock::now() > deadline)
        {
            std::fprintf (stderr, "[audio] libjack has not taken its socket %s yet; going ahead\n", path.toRawUTF8());
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace

jack_client_t* openJackClient (const juce::String& name, jack_status_t& status, int lockWaitMs)
{
    if (stuckClosers.load (std::memory_order_acquire) > 0)
    {
        std::fprintf (stderr, "[audio] libjack is still closing a client of a lost JACK server; "
                              "no new client until it has\n");
        status = (jack_status_t)(JackFailure | JackServerError);
        return nullptr;
    }

    const OpenLock lock (lockWaitMs);
    status = {};
    auto* client = jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);

    if (client != nullptr && lock.isHeld())
        waitForNotificationSocketRemoval (client, lock);

    return client;
}

int closeJackClient (jack_client_t* client, int lockWaitMs)
{
    if (client == nullptr)
        return 0;

    const OpenLock lock (lockWaitMs);
    return jack_client_close (client);
}

bool closeClientOfLostServer (jack_client_t* client, int waitMs)
{
    if (client == nullptr)
        return true;

    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    // Set by whichever comes second of the close returning and the caller
    // giving up on it; the later one settles the count of stuck closes.
    auto settled = std::make_shared<std::atomic<bool>> (false);
    std::thread closer (
        [client, closed, settled]
        {
            jack_client_close (client);
            closed->set_value();

            if (settled->exchange (true))
                stuckClosers.fetch_sub (1, std::memory_order_acq_rel);
        });

    if (done.wait_for (std::chrono::milliseconds (juce::jmax (0, waitMs))) == std::future_status::ready)
    {
        closer.join();
        return true;
    }

    stuckClosers.fetch_add (1, std::memory_order_acq_rel);

    if (settled->exchange (true))
        stuckClosers.fetch_sub (1, std::memory_order_acq_rel); // it returned just now

    closer.detach();
    std::fprintf (stderr,
                  "[audio] libjack has not closed a client of the lost server after %d ms; going on without it\n",
                  waitMs);
    return false;
}
} // namespace vexadaw::audio

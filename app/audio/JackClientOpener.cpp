#include "JackClientOpener.h"

#include <jack/jack.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace vexadaw::audio
{
namespace
{
/** Holds the machine-wide open lock for its lifetime, when it can be had. */
class OpenLock
{
public:
    explicit OpenLock (int waitMs)
    {
        const auto path = "/dev/shm/vexadaw-jack-open-" + juce::String ((int)::getuid()) + ".lock";
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (fd < 0)
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, waitMs);

        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                std::fprintf (stderr,
                              "[audio] another program has been opening a JACK client for %d ms; "
                              "opening ours without waiting\n",
                              waitMs);
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    ~OpenLock()
    {
        if (fd >= 0)
            ::close (fd); // also lets the lock go
    }

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (OpenLock)
};
} // namespace

jack_client_t* openJackClient (const juce::String& name, jack_status_t& status, int lockWaitMs)
{
    const OpenLock lock (lockWaitMs);
    status = {};
    return jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);
}
} // namespace vexadaw::audio

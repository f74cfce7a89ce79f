/*
 * Turns SIGTERM and SIGINT into bytes in a non-blocking pipe that ordinary code can poll. The
 * handler and the readers share only the two atomic descriptors, which are -1 until the pipe
 * exists and are stored before the handlers are installed.
 */
#include "program/QuitSignals.h"

#include <atomic>
#include <initializer_list>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace vexadaw
{
namespace
{
std::atomic<int> readEnd{ -1 };
std::atomic<int> writeEnd{ -1 };

void quitSignalHandler (int signalNumber)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const auto fd = writeEnd.load();
    if (fd >= 0)
    {
        // A full pipe already holds a request: dropping this byte is fine.
        const auto byte = (unsigned char)signalNumber;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

bool watchQuitSignals()
{
    if (readEnd.load() >= 0)
        return true;

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readEnd.store (fds[0]);
    writeEnd.store (fds[1]);

    for (int signalNumber : { SIGTERM, SIGINT })
    {
        struct sigaction action
        {
        };
        action.sa_handler = quitSignalHandler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (signalNumber, &action, nullptr);
    }
    return true;
}

int quitSignalFd() noexcept
{
    return readEnd.load();
}

int takeQuitSignal() noexcept
{
    const auto fd = readEnd.load();
    if (fd < 0)
        return 0;
    int last = 0;
    unsigned char bytes[64];
    for (;;)
    {
        const auto got = ::read (fd, bytes, sizeof (bytes));
        if (got <= 0)
            return last;
        // Bytes leave the pipe in arrival order, so the last one read is the newest. Once it is
        // empty, read returns -1 instead of blocking and the loop ends.
        last = bytes[got - 1];
    }
}

} // namespace vexadaw

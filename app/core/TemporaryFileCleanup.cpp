/*
 * Keeps the paths of unfinished files in a fixed table that a signal handler can walk, deleting
 * them before the program ends. Registering and unregistering move a slot through its states with
 * atomic operations and no lock, and the handler acts only on slots in the holding state.
 */
#include "core/TemporaryFileCleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace vexadaw
{
namespace
{
enum SlotState : int
{
    freeSlot,
    // Claims a slot while its path is being written or cleared, so that the handler skips a
    // half-written name.
    changing,
    holding
};

struct Slot
{
    std::atomic<int> state{ freeSlot };
    char path[4096]{};
};

// Fixed storage: the signal handler may only read memory that is never
// allocated or freed.
std::array<Slot, 64> slots;

void removeAndReraise (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.state.load() == holding)
            ::unlink (slot.path);

    // Restoring the default action lets the raised signal end the program.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void registerTemporaryFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Equal length is refused as well, since the terminating zero needs a byte: 4095 bytes fit,
    // 4096 do not.
    if ((size_t)path.getNumBytesAsUTF8() >= sizeof (Slot::path))
        return;

    for (auto& slot : slots)
    {
        int expected = freeSlot;
        if (slot.state.compare_exchange_strong (expected, changing))
        {
            std::strcpy (slot.path, path.toRawUTF8());
            slot.state.store (holding);
            return;
        }
    }
}

void unregisterTemporaryFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (auto& slot : slots)
    {
        int expected = holding;
        if (slot.state.load() == holding && std::strcmp (slot.path, path.toRawUTF8()) == 0 &&
            slot.state.compare_exchange_strong (expected, changing))
        {
            slot.path[0] = 0;
            slot.state.store (freeSlot);
            return;
        }
    }
}

void removeTemporaryFilesOnSignals()
{
    for (int signalNumber : { SIGTERM, SIGHUP, SIGINT })
    {
        struct sigaction action
        {
        };
        action.sa_handler = removeAndReraise;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction (signalNumber, &action, nullptr);
    }
}

} // namespace vexadaw

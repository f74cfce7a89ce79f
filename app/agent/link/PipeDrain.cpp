#include "PipeDrain.h"

#include <cstring>

namespace vexadaw
{

PipeDrain::PipeDrain (size_t maxBytesToKeep)
    : juce::Thread ("pipe-drain")
    , maxBytes (juce::jmax ((size_t)1, maxBytesToKeep))
{
}

PipeDrain::~PipeDrain()
{
    stop (2000);
}

void PipeDrain::stop (int timeoutMs)
{
    // The body never waits longer than one 50 ms poll, so it always sees the
    // signal in time; the thread is never killed.
    signalThreadShouldExit();
    waitForThreadToExit (juce::jmax (timeoutMs, 100));
}

bool PipeDrain::start (ChildProcess* newProcess)
{
    stop (2000);
    {
        const juce::ScopedLock sl (lock);
        process = newProcess;
        output.reset();
        bytesDropped = 0;
    }
    if (newProcess == nullptr)
        return false;
    // A short job can end, and its thread with it, before we could ask
    // whether the thread runs: only the start itself can fail here.
    return startThread();
}

juce::String PipeDrain::takeOutput()
{
    stop (4000);
    juce::MemoryBlock bytes;
    {
        const juce::ScopedLock sl (lock);
        bytes.swapWith (output);
        process = nullptr;
    }
    auto* data = static_cast<const char*> (bytes.getData());
    size_t size = bytes.getSize();
    // After a cut the kept tail may begin inside a character.
    if (getBytesDropped() > 0)
        while (size > 0 && (static_cast<unsigned char> (*data) & 0xc0) == 0x80)
            ++data, --size;
    return decodeUtf8Lossy (data, size);
}

juce::String PipeDrain::getTail (size_t maxTailBytes) const
{
    juce::MemoryBlock bytes;
    {
        const juce::ScopedLock sl (lock);
        const size_t size = output.getSize();
        const size_t from = size > maxTailBytes ? size - maxTailBytes : 0;
        bytes.append (static_cast<const char*> (output.getData()) + from, size - from);
    }
    auto* data = static_cast<const char*> (bytes.getData());
    size_t size = bytes.getSize();
    while (size > 0 && (static_cast<unsigned char> (*data) & 0xc0) == 0x80)
        ++data, --size;
    return decodeUtf8Lossy (data, size);
}

juce::int64 PipeDrain::getBytesDropped() const
{
    const juce::ScopedLock sl (lock);
    return bytesDropped;
}

void PipeDrain::append (const char* data, size_t numBytes)
{
    const juce::ScopedLock sl (lock);
    if (numBytes >= maxBytes)
    {
        bytesDropped += (juce::int64) (output.getSize() + numBytes - maxBytes);
        output.replaceAll (data + (numBytes - maxBytes), maxBytes);
        return;
    }
    const size_t total = output.getSize() + numBytes;
    if (total > maxBytes)
    {
        // Drop at least a quarter of the cap at once, so a flooding child
        // costs one move per quarter instead of one per read.
        const size_t cut = juce::jmin (output.getSize(), juce::jmax (total - maxBytes, maxBytes / 4));
        output.removeSection (0, cut);
        bytesDropped += (juce::int64)cut;
    }
    output.append (data, numBytes);
}

void PipeDrain::run()
{
    char buffer[16384];
    while (! threadShouldExit())
    {
        ChildProcess* p = nullptr;
        {
            const juce::ScopedLock sl (lock);
            p = process;
        }
        if (p == nullptr)
            return;

        const int n = p->readOutput (buffer, (int)sizeof (buffer));
        if (n > 0)
        {
            append (buffer, (size_t)n);
            continue;
        }
        if (n < 0)
            return; // every writer closed the pipe, or it was never open

        // Asked before looking at the pipe: once the child has exited all it
        // wrote is already there, and a silent grandchild holding the pipe
        // open must not keep us.
        const bool exited = ! p->isRunning();
        if (! p->waitForOutput (exited ? 0 : 50) && exited)
            return;
    }
}

} // namespace vexadaw

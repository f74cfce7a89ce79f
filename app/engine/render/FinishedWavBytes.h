#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vexadaw::engine
{

/** Hands on the bytes of a WAV file as the finished file will hold them,
    while the file is still being written.

    A WAV writer writes its header first with the sizes still zero, then the
    samples, and at the end goes back and writes the header again with the
    real sizes. Whoever reads the whole file (a digest) would otherwise have
    to wait for that end. Told beforehand how many sample bytes will follow,
    this class foresees the final header: the RIFF size grows by those bytes
    (and a pad byte when their count is odd), the data chunk's size becomes
    their count. It passes that header on once the data chunk starts, then
    every sample byte in order.

    Whether the foresight held is known only at the end: the header written
    again must be byte for byte the one foreseen, and every byte of the file
    must have been passed on in order. Anything else (a writer that moves
    things around, a header that changes its layout for a very large file, a
    write out of order) marks the bytes passed on as not the file's: the
    reader must then read the file itself. Fed by one thread at a time. */
class FinishedWavBytes
{
public:
    using Consumer = std::function<void (const void* data, size_t size)>;

    FinishedWavBytes (juce::int64 sampleBytes, Consumer consumer);

    /** Every write to the file, with the position it is written at. */
    void wrote (juce::int64 position, const void* data, size_t size);

    /** After the last write: true when every byte passed on is the file's,
        in order, and nothing of the file was left out. */
    bool matchesFile() const noexcept;

private:
    void takeHeaderBytes (const char* data, size_t size);
    void compareRewrite (juce::int64 position, const char* data, size_t size);
    void pass (const void* data, size_t size);

    const juce::int64 sampleBytes;
    Consumer consumer;
    std::vector<char> header;        ///< as written at first, then as foreseen
    juce::int64 dataStart = -1;      ///< where the samples start, once the header is read
    juce::int64 passedOn = 0;        ///< bytes handed on so far (the file's first ones)
    juce::int64 furthestWritten = 0; ///< the file's length as far as writes reached
    juce::int64 rewrittenBytes = 0;  ///< bytes of the header written again, as foreseen
    bool broken = false;

    static constexpr size_t longestHeader = 1 << 16;
};

} // namespace vexadaw::engine

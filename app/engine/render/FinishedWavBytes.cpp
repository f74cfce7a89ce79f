/*
 * Collects the writes at the start of a WAV file until the data chunk appears, patches the two
 * size fields to their expected final values, and hands header and samples to the consumer in file
 * order. From then on, a write at the passed-on position is new data, and one anywhere else must
 * be the header written again. The first mismatch sets a flag that is not reset, which stops the
 * hand-on and makes the final check fail.
 */
#include "FinishedWavBytes.h"

#include <cstring>

namespace vexadaw::engine
{
namespace
{
juce::uint32 readLittleEndian32 (const char* p) noexcept
{
    juce::uint32 v;
    std::memcpy (&v, p, 4);
    return juce::ByteOrder::swapIfBigEndian (v);
}

void writeLittleEndian32 (char* p, juce::uint32 v) noexcept
{
    v = juce::ByteOrder::swapIfBigEndian (v);
    std::memcpy (p, &v, 4);
}
} // namespace

FinishedWavBytes::FinishedWavBytes (juce::int64 bytes, Consumer c)
    : sampleBytes (bytes)
    , consumer (std::move (c))
{
    broken = sampleBytes < 0 || consumer == nullptr;
}

void FinishedWavBytes::wrote (juce::int64 position, const void* data, size_t size)
{
    // Counted even once broken, so that a write past the passed-on bytes shows up in matchesFile.
    furthestWritten = juce::jmax (furthestWritten, position + (juce::int64)size);

    if (broken || size == 0)
        return;

    const auto* bytes = static_cast<const char*> (data);

    if (dataStart < 0)
    {
        if (position == (juce::int64)header.size())
            takeHeaderBytes (bytes, size);
        else
            broken = true;
    }
    else if (position == passedOn)
    {
        pass (bytes, size);
    }
    else
    {
        compareRewrite (position, bytes, size);
    }
}

void FinishedWavBytes::takeHeaderBytes (const char* data, size_t size)
{
    header.insert (header.end(), data, data + size);

    if (header.size() > longestHeader)
    {
        broken = true;
        return;
    }

    if (header.size() < 12)
        return;

    if (std::memcmp (header.data(), "RIFF", 4) != 0 || std::memcmp (header.data() + 8, "WAVE", 4) != 0)
    {
        broken = true; // not a plain RIFF header (an RF64 file, say)
        return;
    }

    // The chunks before the samples, up to the data chunk's own header.
    size_t at = 12;

    while (at + 8 <= header.size())
    {
        if (std::memcmp (header.data() + at, "data", 4) == 0)
        {
            dataStart = (juce::int64) (at + 8);
            break;
        }

        const auto chunkSize = (size_t)readLittleEndian32 (header.data() + at + 4);
        // Chunks are padded to an even length: a chunk size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + chunkSize + (chunkSize & 1);
    }

    if (dataStart < 0)
        return;

    // The sizes the writer will put in once it knows them.
    const auto pad = sampleBytes & 1;
    // With 36 in the field and 3 sample bytes, this gives 36 + 3 + 1 = 40.
    const auto riffSize = (juce::int64)readLittleEndian32 (header.data() + 4) + sampleBytes + pad;

    if (riffSize > 0xffffffffLL || sampleBytes > 0xffffffffLL)
    {
        broken = true; // too large for a plain header: the writer will change its layout
        return;
    }

    writeLittleEndian32 (header.data() + 4, (juce::uint32)riffSize);
    writeLittleEndian32 (header.data() + dataStart - 4, (juce::uint32)sampleBytes);

    // One write may hold the end of the header and the first samples, so these are copied out
    // before the resize drops them.
    const std::vector<char> samplesAlready (header.begin() + dataStart, header.end());
    header.resize ((size_t)dataStart);
    pass (header.data(), header.size());

    if (! samplesAlready.empty())
        pass (samplesAlready.data(), samplesAlready.size());
}

void FinishedWavBytes::compareRewrite (juce::int64 position, const char* data, size_t size)
{
    // The header again, from its first byte on, as foreseen.
    if (position != rewrittenBytes || position + (juce::int64)size > dataStart ||
        std::memcmp (header.data() + position, data, size) != 0)
    {
        broken = true;
        return;
    }

    rewrittenBytes += (juce::int64)size;
}

void FinishedWavBytes::pass (const void* data, size_t size)
{
    consumer (data, size);
    passedOn += (juce::int64)size;
}

bool FinishedWavBytes::matchesFile() const noexcept
{
    // With a 44-byte header and 3 sample bytes, 44 + 3 + 1 = 48 bytes must have gone out, pad
    // included.
    return ! broken && dataStart >= 0 && rewrittenBytes == dataStart && passedOn == furthestWritten &&
           passedOn == dataStart + sampleBytes + (sampleBytes & 1);
}

} // namespace vexadaw::engine

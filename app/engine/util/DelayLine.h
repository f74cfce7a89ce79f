#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace vexadaw::engine
{

/** A fixed delay of whole samples for up to two channels, used to line up
    signal paths of different latency.

    prepare() allocates (message thread); process(), copyStateFrom() and
    takeStateFrom() never allocate (audio thread). A line with a delay of 0 passes audio untouched.

    A line prepared with a history keeps at least that many past samples
    whatever its delay, so a line of another delay that takes it over (a live
    plan whose latencies changed) goes on from the same signal: it glides from
    the old delay to its own over fadeSamples instead of starting silent.

    Memory: a line starts as zeros the system has not handed out yet (a large
    one is mapped on its own), and while it holds nothing but silence and
    takes silence it writes nothing; so a track that has not sounded costs
    its half second of history no resident memory, and taking such a line
    over copies nothing. (A line that only keeps history counts zeros of
    either sign as silence: it may glide from a positive zero where the
    track played a negative one.) */
class DelayLine
{
public:
    DelayLine() = default;
    DelayLine (DelayLine&& other) noexcept { swap (other); }

    DelayLine& operator= (DelayLine&& other) noexcept
    {
        DelayLine moved (std::move (other));
        swap (moved);
        return *this;
    }

    ~DelayLine() { release(); }

    /** Sizes the line for delaySamples (>= 0) and blocks of up to maxBlock
        frames, silent, keeping at least historySamples past samples. */
    void prepare (int delaySamples, int maxBlock, int historySamples = 0)
    {
        release();
        delay = juce::jmax (0, delaySamples);
        writePos = 0;
        fadeLeft = 0;
        const int kept = juce::jmax (delay, historySamples);
        length = kept > 0 ? kept + juce::jmax (1, maxBlock) : 0;
        silentRun = length;
        allocate();
    }

    int getDelay() const noexcept { return delay; }

    /** Silences what the line holds, as prepare() leaves it. Audio thread. */
    void clear() noexcept
    {
        if (silentRun < length)
            for (auto* line : lines)
                std::memset (line, 0, sizeof (float) * (size_t)length);

        silentRun = length;
        fadeLeft = 0;
    }

    /** True when process() does nothing at all: no delay and no history kept. */
    bool isEmpty() const noexcept { return length == 0; }

    /** Delays channels 0 and 1 of buffer over [start, start + n) in place;
        n may not exceed the block size given to prepare(). */
    void process (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
    {
        if (length == 0 || n <= 0)
            return;

        const int channels = juce::jmin (2, buffer.getNumChannels());
        // A line that only keeps history gives nothing back but through a
        // glide, so for it a zero of either sign is silence; a line that
        // delays gives back the very bits it took.
        const bool historyOnly = delay == 0 && fadeLeft == 0;
        const bool silentInput =
            buffer.hasBeenCleared() || channels == 0 || holdsOnlyZeros (buffer, channels, start, n, historyOnly);

        if (silentInput && silentRun >= length)
        {
            // Silence into silence: every sample it would give back is a zero
            // the buffer holds already. The buffer's flags go as they would.
            for (int ch = 0; ch < channels; ++ch)
                buffer.getWritePointer (ch, start);

            fadeLeft = juce::jmax (0, fadeLeft - n);
            writePos = (writePos + n) % length;
            return;
        }

        const bool reads = delay > 0 || fadeLeft > 0;

        if (! reads)
        {
            // A line that only keeps history (every live track's, block
            // after block): the block goes into the ring in at most two
            // copies instead of sample by sample.
            const int first = juce::jmin (n, length - writePos);

            for (int ch = 0; ch < 2; ++ch)
            {
                // Taken for writing, as the sample loop does: the buffer's flags go the same.
                const float* in = ch < channels ? buffer.getWritePointer (ch, start) : nullptr;

                if (in != nullptr)
                {
                    std::memcpy (lines[ch] + writePos, in, sizeof (float) * (size_t)first);
                    std::memcpy (lines[ch], in + first, sizeof (float) * (size_t)(n - first));
                }
                else
                {
                    std::memset (lines[ch] + writePos, 0, sizeof (float) * (size_t)first);
                    std::memset (lines[ch], 0, sizeof (float) * (size_t)(n - first));
                }
            }

            writePos = (writePos + n) % length;
            silentRun = silentInput ? juce::jmin (length, silentRun + n) : 0;
            return;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono buffer still advances both lanes so their positions agree.
            float* io = ch < channels ? buffer.getWritePointer (ch, start) : nullptr;
            auto* line = lines[ch];
            int w = writePos, left = fadeLeft;

            for (int i = 0; i < n; ++i)
            {
                line[w] = io != nullptr ? io[i] : 0.0f;

                if (io != nullptr && reads)
                {
                    const int r = w - delay;
                    float out = line[r < 0 ? r + length : r];

                    if (left > 0)
                    {
                        const int f = w - fadeFrom;
                        const float old = line[f < 0 ? f + length : f];
                        const float toNew = 1.0f - (float)left / (float)fadeSamples;
                        out = old + (out - old) * toNew;
                        --left;
                    }

                    io[i] = out;
                }
                else if (left > 0)
                {
                    --left;
                }

                if (++w == length)
                    w = 0;
            }
        }

        fadeLeft = juce::jmax (0, fadeLeft - n);
        writePos = (writePos + n) % length;
        silentRun = silentInput ? juce::jmin (length, silentRun + n) : 0;
    }

    /** Takes over another line's contents: all of them when both have the
        same size and delay; else the past samples both can hold, gliding from
        the other line's delay to this one's. False when either line keeps
        nothing. */
    bool copyStateFrom (const DelayLine& other) noexcept
    {
        const bool wasSilent = silentRun >= length;

        if (other.delay == delay && other.length == length)
        {
            if (! (wasSilent && other.silentRun >= other.length))
                for (int ch = 0; ch < 2 && length > 0; ++ch)
                    std::memcpy (lines[ch], other.lines[ch], sizeof (float) * (size_t)length);

            writePos = other.writePos;
            fadeLeft = other.fadeLeft;
            fadeFrom = other.fadeFrom;
            silentRun = other.silentRun;
            return true;
        }

        if (length == 0 || other.length == 0)
            return false;

        // The newest samples of the other line end where this one writes next.
        const int kept = juce::jmin (length, other.length);

        if (! (wasSilent && other.silentRun >= kept))
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* line = lines[ch];
                const auto* from = other.lines[ch];

                for (int k = 1; k <= kept; ++k)
                    line[(writePos - k + length * 2) % length] =
                        from[(other.writePos - k + other.length * 2) % other.length];
            }

        silentRun = wasSilent && other.silentRun >= kept ? length : juce::jmin (other.silentRun, kept);

        // What the other line was playing, as far as this one can reach back.
        fadeFrom = juce::jmin (other.delay, length - 1);
        fadeLeft = fadeFrom != delay ? fadeSamples : 0;
        return true;
    }

    /** As copyStateFrom, but where both lines have the same size and delay
        and this one is fresh (silent, as prepare() leaves it) the two lines
        exchange their memory instead: nothing is copied and no page is
        touched for the first time (the half second of history of every
        track of a big song, on the audio thread at a plan swap). The other
        line is left holding this one's silence. Audio thread. */
    bool takeStateFrom (DelayLine& other) noexcept
    {
        if (other.delay != delay || other.length != length || silentRun < length || fadeLeft != 0)
            return copyStateFrom (other);

        swap (other);
        return true;
    }

    static constexpr int fadeSamples = 1024;

private:
    /** Lines of at least this many bytes are mapped on their own: their
        pages stay the system's zeros until written. */
    static constexpr size_t mappedBytes = (size_t)64 << 10;

    float* lines[2]{};
    void* memory = nullptr;
    size_t memoryBytes = 0;
    bool mapped = false;
    int length = 0; // samples per channel
    int delay = 0, writePos = 0;
    int fadeFrom = 0, fadeLeft = 0;
    // The newest samples taken that were silence (see process()), up to
    // length: all of them, the line holds silence.
    int silentRun = 0;

    /** Whether channels [0, channels) of buffer hold zeros over [start,
        start + n): positive zeros, or with eitherSign negative ones too. */
    static bool holdsOnlyZeros (const juce::AudioBuffer<float>& buffer, int channels, int start, int n,
                                bool eitherSign) noexcept
    {
        const juce::uint32 mask = eitherSign ? 0x7fffffffu : 0xffffffffu;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch, start);

            // A block of sound shows it within its first few samples.
            for (int i = 0; i < n; i += 16)
            {
                juce::uint32 bits = 0;

                for (int j = i; j < juce::jmin (n, i + 16); ++j)
                {
                    juce::uint32 sample;
                    std::memcpy (&sample, samples + j, sizeof sample);
                    bits |= sample & mask;
                }

                if (bits != 0)
                    return false;
            }
        }

        return true;
    }

    void allocate()
    {
        if (length == 0)
            return;

        // Channel 1 starts a cache line after channel 0 ends.
        const auto stride = ((size_t)length + 15) & ~(size_t)15;
        memoryBytes = 2 * stride * sizeof (float);

#if JUCE_LINUX
        if (memoryBytes >= mappedBytes)
        {
            memory = ::mmap (nullptr, memoryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

            if (memory == MAP_FAILED)
            {
                memory = nullptr;
                throw std::bad_alloc();
            }

            mapped = true;
        }
#endif

        if (memory == nullptr && (memory = std::calloc (1, memoryBytes)) == nullptr)
            throw std::bad_alloc();

        lines[0] = static_cast<float*> (memory);
        lines[1] = lines[0] + stride;
    }

    void release() noexcept
    {
#if JUCE_LINUX
        if (mapped)
            ::munmap (memory, memoryBytes);
        else
#endif
            std::free (memory);

        memory = nullptr;
        memoryBytes = 0;
        mapped = false;
        lines[0] = lines[1] = nullptr;
    }

    void swap (DelayLine& other) noexcept
    {
        std::swap (lines, other.lines);
        std::swap (memory, other.memory);
        std::swap (memoryBytes, other.memoryBytes);
        std::swap (mapped, other.mapped);
        std::swap (length, other.length);
        std::swap (delay, other.delay);
        std::swap (writePos, other.writePos);
        std::swap (fadeFrom, other.fadeFrom);
        std::swap (fadeLeft, other.fadeLeft);
        std::swap (silentRun, other.silentRun);
    }
};

} // namespace vexadaw::engine

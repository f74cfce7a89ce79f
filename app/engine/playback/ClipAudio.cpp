#include "ClipAudio.h"
#include "../model/TempoMap.h"
#include "../model/WaveAudioClip.h"
#include "../util/EngineTime.h"

#include <rubberband/RubberBandStretcher.h>
#include <SoundTouch.h>
#include <samplerate.h>

#include <array>
#include <atomic>
#include <cmath>

namespace vexadaw::engine
{

/** What the loader makes of a clip: its samples in memory, a stream, or
    silence with the reason. */
class ClipAudioSource::Material
{
public:
    virtual ~Material() = default;

    /** As ClipAudioSource::read. Audio thread. */
    virtual void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept = 0;

    virtual juce::int64 getUnderrunSamples() const noexcept { return 0; }
    virtual juce::int64 getSamplesReadAhead() const noexcept { return 0; }

    juce::String error;
    bool silent = false;
};

namespace
{
std::atomic<juce::int64> fullLoadLimit{ (juce::int64)256 * 1024 * 1024 };

bool isStretched (double ratio) noexcept
{
    return std::abs (ratio - 1.0) > 1.0e-9;
}

/** Where a clip's source position lands in the file, in file samples. */
struct FileMapping
{
    juce::int64 offset = 0, loopStart = 0, loopLength = 0;

    FileMapping (const PlannedAudioClip& c, double fileRate)
        : offset ((juce::int64)std::llround (c.offsetSeconds * fileRate))
        , loopStart ((juce::int64)std::llround (c.loopStartSeconds * fileRate))
        , loopLength ((juce::int64)std::llround (c.loopLengthSeconds * fileRate))
    {
    }

    juce::int64 fileSampleAt (juce::int64 sourceSample) const noexcept
    {
        if (loopLength <= 0)
            return offset + sourceSample;

        return loopStart + (offset + sourceSample) % loopLength;
    }

    /** Samples from sourceSample that map contiguously. */
    juce::int64 contiguousFrom (juce::int64 sourceSample) const noexcept
    {
        if (loopLength <= 0)
            return std::numeric_limits<juce::int64>::max();

        return loopLength - (offset + sourceSample) % loopLength;
    }
};

void readMapped (juce::AudioFormatReader& reader, const FileMapping& map, juce::AudioBuffer<float>& dest, int destStart,
                 int num, juce::int64 sourceSample)
{
    while (num > 0)
    {
        const int n = (int)juce::jmin ((juce::int64)num, map.contiguousFrom (sourceSample));
        const auto filePos = map.fileSampleAt (sourceSample);

        // Only what lies inside the file is read; the rest is silence. The
        // reader itself must not be asked far past the end: its own padding
        // narrows the distance to an int and can then write out of bounds.
        const auto inFrom = juce::jlimit ((juce::int64)0, reader.lengthInSamples, filePos);
        const auto inTo = juce::jlimit ((juce::int64)0, reader.lengthInSamples, filePos + n);

        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.clear (ch, destStart, n);

        if (inTo > inFrom)
        {
            const int at = destStart + (int)(inFrom - filePos);
            const int count = (int)(inTo - inFrom);

            if (! reader.read (&dest, at, count, inFrom, true, true))
                for (int ch = 0; ch < dest.getNumChannels(); ++ch)
                    dest.clear (ch, at, count);
        }

        destStart += n;
        num -= n;
        sourceSample += n;
    }
}

juce::AudioBuffer<float> stretchRubberBand (const juce::AudioBuffer<float>& in, double rate, double ratio)
{
    using RB = RubberBand::RubberBandStretcher;
    // Offline (studies the whole input first): the best quality and, with no
    // threads, the same output on every run. The finer engine keeps
    // transients and pitch of tonal material.
    RB rb ((size_t)rate, 2, RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionThreadingNever, ratio, 1.0);
    const int total = in.getNumSamples();
    constexpr int chunk = 4096;
    rb.setExpectedInputDuration ((size_t)total);
    rb.setMaxProcessSize (chunk);

    for (int pos = 0; pos < total; pos += chunk)
    {
        const int n = juce::jmin (chunk, total - pos);
        const float* ptrs[2] = { in.getReadPointer (0, pos), in.getReadPointer (1, pos) };
        rb.study (ptrs, (size_t)n, pos + n >= total);
    }

    juce::AudioBuffer<float> out (2, (int)std::ceil (total * ratio) + chunk);
    out.clear();
    int written = 0;

    auto drain = [&]
    {
        for (int avail = rb.available(); avail > 0; avail = rb.available())
        {
            const int n = juce::jmin (avail, out.getNumSamples() - written);

            if (n <= 0)
            {
                juce::AudioBuffer<float> discard (2, avail);
                float* d[2] = { discard.getWritePointer (0), discard.getWritePointer (1) };
                rb.retrieve (d, (size_t)avail);
                continue;
            }

            float* d[2] = { out.getWritePointer (0, written), out.getWritePointer (1, written) };
            written += (int)rb.retrieve (d, (size_t)n);
        }
    };

    for (int pos = 0; pos < total; pos += chunk)
    {
        const int n = juce::jmin (chunk, total - pos);
        const float* ptrs[2] = { in.getReadPointer (0, pos), in.getReadPointer (1, pos) };
        rb.process (ptrs, (size_t)n, pos + n >= total);
        drain();
    }

    drain();
    out.setSize (2, written, true);
    return out;
}

juce::AudioBuffer<float> stretchSoundTouch (const juce::AudioBuffer<float>& in, double rate, double ratio)
{
    soundtouch::SoundTouch st;
    st.setSampleRate ((unsigned int)rate);
    st.setChannels (2);
    st.setTempo (1.0 / ratio);
    // The better of its two qualities: full search and the anti-alias filter.
    st.setSetting (SETTING_USE_QUICKSEEK, 0);
    st.setSetting (SETTING_USE_AA_FILTER, 1);

    const int total = in.getNumSamples();
    constexpr int chunk = 4096;
    std::vector<float> interleaved ((size_t)chunk * 2);
    std::vector<float> collected;
    collected.reserve ((size_t)(std::ceil (total * ratio) + chunk) * 2);

    auto receive = [&]
    {
        for (;;)
        {
            const auto got = st.receiveSamples (interleaved.data(), (unsigned int)chunk);

            if (got == 0)
                break;

            collected.insert (collected.end(), interleaved.begin(), interleaved.begin() + (long)got * 2);
        }
    };

    for (int pos = 0; pos < total; pos += chunk)
    {
        const int n = juce::jmin (chunk, total - pos);

        for (int i = 0; i < n; ++i)
        {
            interleaved[(size_t)i * 2] = in.getSample (0, pos + i);
            interleaved[(size_t)i * 2 + 1] = in.getSample (1, pos + i);
        }

        st.putSamples (interleaved.data(), (unsigned int)n);
        receive();
    }

    st.flush();
    receive();

    const int frames = (int)(collected.size() / 2);
    juce::AudioBuffer<float> out (2, juce::jmax (1, frames));
    out.clear();

    for (int i = 0; i < frames; ++i)
    {
        out.setSample (0, i, collected[(size_t)i * 2]);
        out.setSample (1, i, collected[(size_t)i * 2 + 1]);
    }

    return out;
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate,
                                   juce::String& error)
{
    const int frames = in.getNumSamples();
    const double ratio = toRate / fromRate;
    std::vector<float> src ((size_t)frames * 2), dst ((size_t)(std::ceil (frames * ratio) + 16) * 2);

    for (int i = 0; i < frames; ++i)
    {
        src[(size_t)i * 2] = in.getSample (0, i);
        src[(size_t)i * 2 + 1] = in.getSample (1, i);
    }

    SRC_DATA data{};
    data.data_in = src.data();
    data.data_out = dst.data();
    data.input_frames = frames;
    data.output_frames = (long)(dst.size() / 2);
    data.src_ratio = ratio;

    juce::AudioBuffer<float> out (2, (int)(dst.size() / 2));
    out.clear();

    if (const int err = src_simple (&data, SRC_SINC_MEDIUM_QUALITY, 2); err != 0)
    {
        error = juce::String ("Sample-rate conversion failed: ") + src_strerror (err);
        return out;
    }

    for (long i = 0; i < data.output_frames_gen; ++i)
    {
        out.setSample (0, (int)i, dst[(size_t)i * 2]);
        out.setSample (1, (int)i, dst[(size_t)i * 2 + 1]);
    }

    out.setSize (2, (int)data.output_frames_gen, true);
    return out;
}

//==============================================================================
class SilentMaterial final : public ClipAudioSource::Material
{
public:
    explicit SilentMaterial (const juce::String& message)
    {
        error = message;
        silent = true;
    }

    void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64) noexcept override
    {
        for (int ch = 0; ch < juce::jmin (2, dest.getNumChannels()); ++ch)
            dest.clear (ch, destStart, num);
    }
};

/** The whole clip decoded, converted and stretched up front. */
class LoadedMaterial final : public ClipAudioSource::Material
{
public:
    explicit LoadedMaterial (juce::AudioBuffer<float> b)
        : samples (std::move (b))
    {
    }

    void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept override
    {
        const auto available = (juce::int64)samples.getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
            dest.clear (ch, destStart, num);

        if (clipSample >= available || clipSample + num <= 0)
            return;

        const int skip = clipSample < 0 ? (int)-clipSample : 0;
        const int n = (int)juce::jmin ((juce::int64)num - skip, available - (clipSample + skip));

        for (int ch = 0; ch < 2; ++ch)
            dest.copyFrom (ch, destStart + skip, samples, ch, (int)(clipSample + skip), n);
    }

    juce::AudioBuffer<float> samples;
};

juce::TimeSliceThread& readAheadThread()
{
    static juce::TimeSliceThread thread ("clip read-ahead");

    if (! thread.isThreadRunning())
        thread.startThread();

    return thread;
}

/** Reads the file synchronously as the render plays it. */
class SynchronousStreamedMaterial final : public ClipAudioSource::Material
{
public:
    SynchronousStreamedMaterial (std::unique_ptr<juce::AudioFormatReader> r, const PlannedAudioClip& c,
                                 double sampleRate)
        : mapping (c, sampleRate)
        , reader (std::move (r))
    {
    }

    void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept override
    {
        for (int ch = 0; ch < 2; ++ch)
            dest.clear (ch, destStart, num);

        if (clipSample < 0)
        {
            destStart += (int)-clipSample;
            num += (int)clipSample;
            clipSample = 0;
        }

        if (num > 0)
            readMapped (*reader, mapping, dest, destStart, num, clipSample);
    }

private:
    FileMapping mapping;
    std::unique_ptr<juce::AudioFormatReader> reader;
};

/** Live streaming: the read-ahead thread keeps a ring of the clip's samples
    filled ahead of the position the audio thread reads.

    The ring holds clip sample p at slot p % capacity. The audio thread owns
    readPosition (where it reads next) and the request count; the read-ahead
    thread owns filledEnd (the ring is valid for [readPosition, filledEnd))
    and acknowledges each request after restarting its fill from the
    requested position. Between a request and its acknowledgement the audio
    thread reads nothing, so it never sees samples of the position it left. */
class RingStreamedMaterial final : public ClipAudioSource::Material, private juce::TimeSliceClient
{
public:
    RingStreamedMaterial (std::unique_ptr<juce::AudioFormatReader> r, const PlannedAudioClip& c, double sampleRate,
                          int blockSize)
        : mapping (c, sampleRate)
        , reader (std::move (r))
        , clipLength (c.endSample - c.startSample)
        , capacity (juce::jmax ((int)(sampleRate * 2.0), 4 * juce::jmax (1, blockSize) + 2 * chunk))
        , chunkBuffer (2, chunk)
    {
        for (auto& channel : ring)
            channel.assign ((size_t)capacity, 0.0f);

        readAheadThread().addTimeSliceClient (this);
    }

    ~RingStreamedMaterial() override { readAheadThread().removeTimeSliceClient (this); }

    void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept override
    {
        for (int ch = 0; ch < 2; ++ch)
            dest.clear (ch, destStart, num);

        if (num <= 0)
            return;

        if (clipSample != nextClipSample)
        {
            // A jump: the ring holds other samples. Play silence and have the
            // read-ahead restart where the next block will read.
            nextClipSample = clipSample + num;
            readPosition.store (nextClipSample, std::memory_order_release);
            requested.store (++requestCount, std::memory_order_release);
            underrunSamples.fetch_add (num, std::memory_order_relaxed);
            return;
        }

        nextClipSample = clipSample + num;
        int copied = 0;

        if (acknowledged.load (std::memory_order_acquire) == requestCount)
        {
            const auto end = filledEnd.load (std::memory_order_acquire);
            copied = (int)juce::jlimit ((juce::int64)0, (juce::int64)num, end - clipSample);
            int done = 0;

            while (done < copied)
            {
                const int slot = (int)((clipSample + done) % capacity);
                const int n = juce::jmin (copied - done, capacity - slot);

                for (int ch = 0; ch < 2; ++ch)
                    dest.copyFrom (ch, destStart + done, ring[(size_t)ch].data() + slot, n);

                done += n;
            }
        }

        // Published after the copy: the read-ahead may now overwrite these slots.
        readPosition.store (nextClipSample, std::memory_order_release);

        if (copied < num)
            underrunSamples.fetch_add (num - copied, std::memory_order_relaxed);
    }

    juce::int64 getUnderrunSamples() const noexcept override
    {
        return underrunSamples.load (std::memory_order_relaxed);
    }

    juce::int64 getSamplesReadAhead() const noexcept override
    {
        if (acknowledged.load (std::memory_order_acquire) != requested.load (std::memory_order_acquire))
            return 0;

        return juce::jmax ((juce::int64)0,
                           filledEnd.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire));
    }

private:
    static constexpr int chunk = 8192;

    int useTimeSlice() override
    {
        const auto request = requested.load (std::memory_order_acquire);

        if (request != served)
        {
            served = request;
            writePosition = readPosition.load (std::memory_order_acquire);
            filledEnd.store (writePosition, std::memory_order_release);
            acknowledged.store (request, std::memory_order_release);
        }

        const auto reading = readPosition.load (std::memory_order_acquire);

        // The audio thread ran past what was filled (an underrun): what lies
        // behind it will never be read.
        if (writePosition < reading)
            writePosition = reading;

        const auto limit = juce::jmin (reading + capacity, clipLength);

        if (writePosition >= limit)
            return 2;

        const int n = (int)juce::jmin ((juce::int64)chunk, limit - writePosition);
        readMapped (*reader, mapping, chunkBuffer, 0, n, writePosition);
        int done = 0;

        while (done < n)
        {
            const int slot = (int)((writePosition + done) % capacity);
            const int m = juce::jmin (n - done, capacity - slot);

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (ring[(size_t)ch].data() + slot,
                                                   chunkBuffer.getReadPointer (ch, done), m);

            done += m;
        }

        writePosition += n;
        filledEnd.store (writePosition, std::memory_order_release);
        return 0;
    }

    FileMapping mapping;
    std::unique_ptr<juce::AudioFormatReader> reader; // read-ahead thread only
    const juce::int64 clipLength;
    const int capacity;
    // Plain arrays: both threads touch the ring, and an AudioBuffer would
    // write its "is clear" flag on every copy.
    std::array<std::vector<float>, 2> ring;
    juce::AudioBuffer<float> chunkBuffer; // read-ahead thread only

    // Audio thread.
    juce::int64 nextClipSample = 0;
    juce::uint32 requestCount = 0;

    // Read-ahead thread.
    juce::int64 writePosition = 0;
    juce::uint32 served = 0;

    std::atomic<juce::int64> readPosition{ 0 }, filledEnd{ 0 }, underrunSamples{ 0 };
    std::atomic<juce::uint32> requested{ 0 }, acknowledged{ 0 };
};

/** A message when an uncompressed file holds fewer bytes of samples than its header claims. */
juce::String truncationError (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // Compressed formats report a shortfall by failing to decode, which reads as silence.
    if (! file.hasFileExtension ("wav;aif;aiff;bwf"))
        return {};

    const auto dataBytes = reader.lengthInSamples * (juce::int64)reader.numChannels * (reader.bitsPerSample / 8);

    if (dataBytes > file.getSize())
        return "Audio file is truncated: " + file.getFullPathName();

    return {};
}
} // namespace

//==============================================================================
PlannedAudioClip PlannedAudioClip::compile (const WaveAudioClip& clip, const TempoMap& map, double sampleRate)
{
    PlannedAudioClip p;
    p.itemID = clip.getItemID();
    p.file = clip.getSourceFile();

    const auto range = clip.getEditTimeRange();
    p.startSample = timeToSample (range.getStart(), sampleRate);
    p.endSample = juce::jmax (p.startSample, timeToSample (range.getEnd(), sampleRate));
    const auto length = p.endSample - p.startSample;

    p.offsetSeconds = clip.getOffset();
    p.gain = dbToGain (clip.getGainDb());
    p.fadeInSamples = juce::jmin (length, timeToSample (clip.getFadeIn(), sampleRate));
    p.fadeOutSamples = juce::jmin (length, timeToSample (clip.getFadeOut(), sampleRate));
    p.fadeInType = clip.getFadeInType();
    p.fadeOutType = clip.getFadeOutType();
    p.stretchMode = clip.getTimeStretchMode();

    const double editBpm = map.getBpmAt (map.timeToBeats (range.getStart()));
    double fileBpm = 0.0;

    if (clip.getLoopInfoBeats() > 0.0)
    {
        const auto info = AudioFileInfo::read (p.file);

        if (info.isValid && info.getLengthInSeconds() > 0.0)
            fileBpm = clip.getLoopInfoBeats() * 60.0 / info.getLengthInSeconds();
    }

    if (clip.getAutoTempo() && fileBpm > 0.0 && editBpm > 0.0)
        p.timeRatio = fileBpm / editBpm;

    const double bpmOfBeats = fileBpm > 0.0 ? fileBpm : editBpm;

    if (clip.getLoopLengthBeats() > 0.0 && bpmOfBeats > 0.0)
    {
        p.loopStartSeconds = clip.getLoopStartBeats() * 60.0 / bpmOfBeats;
        p.loopLengthSeconds = clip.getLoopLengthBeats() * 60.0 / bpmOfBeats;
    }

    return p;
}

juce::String PlannedAudioClip::getSourceKey (double sampleRate) const
{
    return file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds()) + "|" +
           juce::String (file.getSize()) + "|" + juce::String (endSample - startSample) + "|" +
           juce::String (offsetSeconds, 12) + "|" + juce::String (loopStartSeconds, 12) + "|" +
           juce::String (loopLengthSeconds, 12) + "|" + juce::String (timeRatio, 12) + "|" +
           juce::String (stretchMode) + "|" + juce::String (sampleRate, 3);
}

//==============================================================================
void ClipAudioSource::setFullLoadLimitBytes (juce::int64 bytes) noexcept
{
    fullLoadLimit = juce::jmax ((juce::int64)0, bytes);
}

juce::int64 ClipAudioSource::getFullLoadLimitBytes() noexcept
{
    return fullLoadLimit;
}

namespace
{
/** Decodes, converts and stretches a clip, or opens its stream. Loader thread. */
std::unique_ptr<ClipAudioSource::Material> makeMaterial (const PlannedAudioClip& clip, double sampleRate, int blockSize,
                                                         bool forRendering)
{
    const auto info = AudioFileInfo::read (clip.file);

    if (! info.isValid)
        return std::make_unique<SilentMaterial> (info.error);

    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormats().createReaderFor (clip.file));

    if (reader == nullptr)
        return std::make_unique<SilentMaterial> ("Not a readable audio file: " + clip.file.getFullPathName());

    // Beyond these the stretchers no longer keep the sound, and a tiny ratio
    // would decode far more of the file than the clip plays.
    if (isStretched (clip.timeRatio) && (clip.timeRatio < 1.0 / 16.0 || clip.timeRatio > 16.0))
        return std::make_unique<SilentMaterial> ("Tempo of the audio clip is too far from the edit's to stretch: " +
                                                 clip.file.getFullPathName());

    juce::String warning = truncationError (clip.file, *reader);
    const auto length = clip.endSample - clip.startSample;
    const bool sameRate = std::abs (info.sampleRate - sampleRate) < 1.0e-6;

    if (length * 2 * (juce::int64)sizeof (float) > fullLoadLimit.load())
    {
        if (! sameRate || isStretched (clip.timeRatio))
            return std::make_unique<SilentMaterial> ("Audio clip too long to convert or stretch in memory: " +
                                                     clip.file.getFullPathName());

        std::unique_ptr<ClipAudioSource::Material> source;

        if (forRendering)
            source = std::make_unique<SynchronousStreamedMaterial> (std::move (reader), clip, sampleRate);
        else
            source = std::make_unique<RingStreamedMaterial> (std::move (reader), clip, sampleRate, blockSize);

        source->error = warning;
        return source;
    }

    // The file samples the clip needs, at the file's rate, plus a margin for
    // the converters' edges.
    const double filePerOutput = info.sampleRate / sampleRate / clip.timeRatio;
    const bool exact = sameRate && ! isStretched (clip.timeRatio);
    const auto needed = exact ? length : (juce::int64)std::ceil ((double)length * filePerOutput) + 64;

    if (needed > std::numeric_limits<int>::max() / 2)
        return std::make_unique<SilentMaterial> ("Audio clip too long: " + clip.file.getFullPathName());

    const FileMapping mapping (clip, info.sampleRate);
    auto readMaterial = [&]
    {
        juce::AudioBuffer<float> m (2, (int)juce::jmax ((juce::int64)1, needed));
        m.clear();
        readMapped (*reader, mapping, m, 0, (int)needed, 0);
        return m;
    };

    if (exact)
    {
        auto source = std::make_unique<LoadedMaterial> (readMaterial());
        source->error = warning;
        return source;
    }

    const double outputPerFile = clip.timeRatio * sampleRate / info.sampleRate;

    auto convert = [&] (juce::AudioBuffer<float> m)
    {
        if (isStretched (clip.timeRatio))
            m = clip.stretchMode == WaveAudioClip::soundtouchBetter
                    ? stretchSoundTouch (m, info.sampleRate, clip.timeRatio)
                    : stretchRubberBand (m, info.sampleRate, clip.timeRatio);

        if (! sameRate)
            m = resample (m, info.sampleRate, sampleRate, warning);

        return m;
    };

    // A loop shorter than the clip is converted once and repeated, rather
    // than converting every repetition.
    if (mapping.loopLength > 0 && (double)mapping.loopLength * outputPerFile < (double)length)
    {
        juce::AudioBuffer<float> cycle (2, (int)mapping.loopLength);
        cycle.clear();
        const auto entry = mapping.offset % mapping.loopLength;
        readMapped (*reader, mapping, cycle, 0, (int)mapping.loopLength, -entry);
        cycle = convert (std::move (cycle));

        const double cycleLength = (double)mapping.loopLength * outputPerFile;
        const double start = (double)entry * outputPerFile;
        juce::AudioBuffer<float> tiled (2, (int)juce::jmax ((juce::int64)1, length));

        for (int i = 0; i < tiled.getNumSamples(); ++i)
        {
            const int index = juce::jmin (cycle.getNumSamples() - 1, (int)std::fmod (start + i, cycleLength));

            for (int ch = 0; ch < 2; ++ch)
                tiled.setSample (ch, i, index >= 0 ? cycle.getSample (ch, index) : 0.0f);
        }

        auto source = std::make_unique<LoadedMaterial> (std::move (tiled));
        source->error = warning;
        return source;
    }

    auto material = convert (readMaterial());

    material.setSize (2, (int)juce::jmax ((juce::int64)1, length), true, true);
    auto source = std::make_unique<LoadedMaterial> (std::move (material));
    source->error = warning;
    return source;
}

juce::ThreadPool& loaderPool()
{
    // Made after what its jobs use, so that at exit it is destroyed (its
    // jobs finished) before them.
    getAudioFormats();
    readAheadThread();
    static juce::ThreadPool pool (2);
    return pool;
}
} // namespace

ClipAudioSource::~ClipAudioSource() = default;

std::shared_ptr<ClipAudioSource> ClipAudioSource::create (const PlannedAudioClip& clip, double sampleRate,
                                                          int blockSize, bool forRendering)
{
    std::shared_ptr<ClipAudioSource> source (new ClipAudioSource());
    std::weak_ptr<ClipAudioSource> weak = source;

    // The loader holds the source weakly: a clip dropped before its turn is
    // never loaded. Stretching runs without the DSP thread flags, as clip
    // material always has been made, so renders keep their bits.
    loaderPool().addJob (
        [weak, clip, sampleRate, blockSize, forRendering]
        {
            if (weak.expired())
                return;

            auto material = makeMaterial (clip, sampleRate, blockSize, forRendering);

            if (auto s = weak.lock())
            {
                s->material = std::move (material);
                s->published.store (s->material.get(), std::memory_order_release);
                s->loaded.signal();
            }
        });

    return source;
}

void ClipAudioSource::read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept
{
    if (auto* m = published.load (std::memory_order_acquire))
    {
        m->read (dest, destStart, num, clipSample);
        return;
    }

    for (int ch = 0; ch < 2; ++ch)
        dest.clear (ch, destStart, num);
}

bool ClipAudioSource::isReady() const noexcept
{
    return published.load (std::memory_order_acquire) != nullptr;
}

bool ClipAudioSource::waitUntilReady (int timeoutMilliseconds) const
{
    return isReady() || loaded.wait (timeoutMilliseconds);
}

bool ClipAudioSource::isSilent() const noexcept
{
    auto* m = published.load (std::memory_order_acquire);
    return m != nullptr && m->silent;
}

juce::String ClipAudioSource::getError() const
{
    auto* m = published.load (std::memory_order_acquire);
    return m != nullptr ? m->error : juce::String();
}

juce::int64 ClipAudioSource::getUnderrunSamples() const noexcept
{
    auto* m = published.load (std::memory_order_acquire);
    return m != nullptr ? m->getUnderrunSamples() : 0;
}

juce::int64 ClipAudioSource::getSamplesReadAhead() const noexcept
{
    auto* m = published.load (std::memory_order_acquire);
    return m != nullptr ? m->getSamplesReadAhead() : 0;
}

//==============================================================================
std::shared_ptr<ClipAudioSource> ClipAudioStore::get (const PlannedAudioClip& clip, double sampleRate, int blockSize,
                                                      bool forRendering)
{
    const auto key = clip.getSourceKey (sampleRate) + (forRendering ? "|r" : "|l");
    auto& entry = entries[clip.itemID];

    if (entry.source == nullptr || entry.key != key)
    {
        entry.key = key;
        entry.source = ClipAudioSource::create (clip, sampleRate, blockSize, forRendering);
    }

    entry.used = true;
    return entry.source;
}

void ClipAudioStore::purgeUnused()
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (! it->second.used)
        {
            it = entries.erase (it);
        }
        else
        {
            it->second.used = false;
            ++it;
        }
    }
}

juce::StringArray ClipAudioStore::getErrors() const
{
    juce::StringArray errors;

    for (auto& [id, entry] : entries)
        if (entry.source != nullptr && entry.source->getError().isNotEmpty())
            errors.addIfNotAlreadyThere (entry.source->getError());

    return errors;
}

void ClipAudioStore::waitUntilReady() const
{
    for (auto& [id, entry] : entries)
        if (entry.source != nullptr)
            entry.source->waitUntilReady (-1);
}

juce::int64 ClipAudioStore::getUnderrunSamples() const
{
    juce::int64 total = 0;

    for (auto& [id, entry] : entries)
        if (entry.source != nullptr)
            total += entry.source->getUnderrunSamples();

    return total;
}

//==============================================================================
void addClipAudioSpan (const PlannedAudioClip& c, ClipAudioSource& source, juce::AudioBuffer<float>& buffer,
                       juce::AudioBuffer<float>& scratch, int destStart, int num, juce::int64 clipSample) noexcept
{
    const auto length = c.endSample - c.startSample;
    const int n = (int)juce::jmin ((juce::int64)num, length - clipSample);

    if (! source.isReady() || source.isSilent() || n <= 0 || clipSample < 0)
        return;

    source.read (scratch, 0, n, clipSample);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = scratch.getReadPointer (ch);
        float* dst = buffer.getWritePointer (ch, destStart);

        for (int s = 0; s < n; ++s)
        {
            const auto k = clipSample + s;
            double g = c.gain;

            if (k < c.fadeInSamples)
                g *= WaveAudioClip::fadeGain ((WaveAudioClip::FadeType)c.fadeInType,
                                              (double)k / (double)c.fadeInSamples);

            if (length - k < c.fadeOutSamples)
                g *= WaveAudioClip::fadeGain ((WaveAudioClip::FadeType)c.fadeOutType,
                                              (double)(length - k) / (double)c.fadeOutSamples);

            dst[s] += (float)(src[s] * g);
        }
    }
}

void addClipAudio (const std::vector<PlannedAudioClip>& clips,
                   const std::vector<std::shared_ptr<ClipAudioSource>>& sources, juce::AudioBuffer<float>& buffer,
                   juce::AudioBuffer<float>& scratch, juce::int64 blockStart, int num, int bufferOffset) noexcept
{
    const auto blockEnd = blockStart + num;

    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& c = clips[i];
        const auto from = juce::jmax (c.startSample, blockStart);
        const auto to = juce::jmin (c.endSample, blockEnd);

        if (from >= to || sources[i] == nullptr)
            continue;

        addClipAudioSpan (c, *sources[i], buffer, scratch, bufferOffset + (int)(from - blockStart), (int)(to - from),
                          from - c.startSample);
    }
}

} // namespace vexadaw::engine

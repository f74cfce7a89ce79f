#include "ClipAudio.h"

#include "core/FileTimes.h"
#include "../model/TempoMap.h"
#include "../model/WaveAudioClip.h"
#include "../util/EngineTime.h"
#include "StretchLibraries.h"

#include <rubberband/RubberBandStretcher.h>
#include <SoundTouch.h>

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

juce::AudioBuffer<float> stretchSoundTouch (const juce::AudioBuffer<float>& in, double rate, double ratio,
                                            juce::String& error)
{
    SoundTouchStretcher st;

    if (! st.isValid())
    {
        error = "Time stretch failed: " + st.getError();
        juce::AudioBuffer<float> silence (2, juce::jmax (1, (int)std::ceil (in.getNumSamples() * ratio)));
        silence.clear();
        return silence;
    }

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

    if (juce::String why; ! convertSampleRate (data, SRC_SINC_MEDIUM_QUALITY, 2, why))
    {
        error = "Sample-rate conversion failed: " + why;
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
namespace
{
/** The sections of a tempo-matched clip over [start, end) seconds of the
    edit, whose file starts offsetSeconds in: cut at every beat of the file
    and every tempo change inside the clip. The stretchers keep the start of
    what they are given in place but let later material drift (tens of
    milliseconds for the fast mode), so each beat starts a section of its
    own. Each section's ratio follows from the times and file positions of
    its ends, so every cut lies exactly on the edit's grid. Cuts closer than
    a minimum to the one before or to the clip's end are left out. Empty when
    the clip needs no stretching. */
std::vector<PlannedAudioClip::StretchSection> stretchSections (const TempoMap& map, double start, double end,
                                                               double fileBpm, double offsetSeconds, double sampleRate)
{
    constexpr double shortestSection = 0.05; // seconds

    const double firstBeat = map.timeToBeats (start), lastBeat = map.timeToBeats (end);
    std::vector<double> cuts{ firstBeat };

    for (const double beat : map.getPieceStartBeats())
        if (beat > firstBeat && beat < lastBeat)
            cuts.push_back (beat);

    // The file's beats, in edit beats.
    const double fileBeatAtStart = offsetSeconds * fileBpm / 60.0;
    if (lastBeat - firstBeat < 1.0e6) // more is far beyond any ratio that is stretched at all
        for (double k = std::floor (fileBeatAtStart) + 1.0; firstBeat + k - fileBeatAtStart < lastBeat; k += 1.0)
            cuts.push_back (firstBeat + k - fileBeatAtStart);

    std::sort (cuts.begin(), cuts.end());

    std::vector<PlannedAudioClip::StretchSection> sections;
    double lastTime = start;

    for (const double beat : cuts)
    {
        const double time = map.beatsToTime (beat);

        if (! sections.empty() && (time - lastTime < shortestSection || end - time < shortestSection))
            continue;

        PlannedAudioClip::StretchSection s;
        s.clipSample = timeToSample (time, sampleRate) - timeToSample (start, sampleRate);
        s.sourceSeconds = (beat - firstBeat) * 60.0 / fileBpm;
        sections.push_back (s);
        lastTime = time;
    }

    // Ratios from each section's two ends, in seconds.
    bool stretched = false;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const double s0 = sections[i].sourceSeconds;
        const double s1 =
            i + 1 < sections.size() ? sections[i + 1].sourceSeconds : (lastBeat - firstBeat) * 60.0 / fileBpm;
        const double t0 = map.beatsToTime (firstBeat + s0 * fileBpm / 60.0);
        const double t1 = map.beatsToTime (firstBeat + s1 * fileBpm / 60.0);
        sections[i].timeRatio = s1 > s0 ? (t1 - t0) / (s1 - s0) : 1.0;
        stretched = stretched || isStretched (sections[i].timeRatio);
    }

    if (! stretched)
        sections.clear();

    return sections;
}
} // namespace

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

    // A clip that loops (a launcher slot) plays wherever it is launched, so
    // it keeps the one ratio of the tempo at its start.
    if (clip.getAutoTempo() && fileBpm > 0.0 && editBpm > 0.0 && p.loopLengthSeconds <= 0.0)
    {
        p.sections = stretchSections (map, range.getStart(), range.getEnd(), fileBpm, p.offsetSeconds, sampleRate);

        if (! p.sections.empty())
            p.timeRatio = p.sections.front().timeRatio;
    }

    return p;
}

juce::String PlannedAudioClip::getSourceKey (double sampleRate) const
{
    juce::String sectionsKey;

    for (auto& s : sections)
        sectionsKey << "|" << juce::String (s.clipSample) << ":" << juce::String (s.sourceSeconds, 12) << ":"
                    << juce::String (s.timeRatio, 12);

    return file.getFullPathName() + "|" + juce::String (fileModifiedMs (file)) + "|" + juce::String (file.getSize()) +
           "|" + juce::String (endSample - startSample) + "|" + juce::String (offsetSeconds, 12) + "|" +
           juce::String (loopStartSeconds, 12) + "|" + juce::String (loopLengthSeconds, 12) + "|" +
           juce::String (timeRatio, 12) + "|" + juce::String (stretchMode) + "|" + juce::String (sampleRate, 3) +
           sectionsKey;
}

//==============================================================================
void ClipAudioSource::setFullLoadLimitBytes (juce::int64 bytes) noexcept
{
    fullLoadLimit = juce::jmax ((juce::int64)0, bytes);
}

namespace
{
/** Stretches the clip material by ratio (in the clip's stretch mode) at the
    file's rate, then converts it to the engine rate. */
juce::AudioBuffer<float> stretchAndConvert (juce::AudioBuffer<float> m, int stretchMode, double ratio, double fileRate,
                                            double sampleRate, juce::String& warning)
{
    if (isStretched (ratio))
        m = stretchMode == WaveAudioClip::soundtouchBetter ? stretchSoundTouch (m, fileRate, ratio, warning)
                                                           : stretchRubberBand (m, fileRate, ratio);

    if (std::abs (fileRate - sampleRate) >= 1.0e-6)
        m = resample (m, fileRate, sampleRate, warning);

    return m;
}

/** A clip in stretch sections: each section is stretched on its own, from
    exactly its first file sample, and placed so that this sample lands on
    the section's start. Around each join the file itself plays at its own
    speed (a bridge whose sample at the join is the next section's first),
    reached from the section before and left for the section after by short
    crossfades, so the beat at a section's start keeps its place and attack:

    - SoundTouch keeps its first samples exactly but runs up to tens of
      milliseconds ahead of the file later on. It is given nothing past the
      section's end (it would play the next beat early), and the bridge
      covers the last 50 ms before the join, where it may have run dry; the
      next section takes over right at the join.
    - Rubber Band keeps its timing but starts its output softly: the bridge
      spans 10 ms before and 15 ms after the join.

    The crossfades keep the level whatever the two sides' phases: their gains
    are scaled by the two sides' correlation over the fade. */
std::unique_ptr<ClipAudioSource::Material> sectionedMaterial (const PlannedAudioClip& clip,
                                                              juce::AudioFormatReader& reader, double fileRate,
                                                              double sampleRate, juce::String& warning)
{
    constexpr double contextSeconds = 0.1; // file read past a section's end
    constexpr double loudestJoin = 2.0;    // gain limit where the two sides nearly cancel

    const bool soundTouch = clip.stretchMode == WaveAudioClip::soundtouchBetter;
    const double bridgeBefore = soundTouch ? 0.05 : 0.01, bridgeAfter = soundTouch ? 0.0 : 0.015;
    const auto length = clip.endSample - clip.startSample;
    const int fade = juce::jmax (2, (int)std::lround (PlannedAudioClip::sectionCrossfadeSeconds * sampleRate));
    const FileMapping mapping (clip, fileRate);
    const auto& sections = clip.sections;
    const auto context = (juce::int64)std::ceil (contextSeconds * fileRate);

    // Every section needs about its share of the file plus its context.
    double needed = 0.0;

    for (auto& s : sections)
        needed += (double)length / (double)sections.size() * fileRate / sampleRate / s.timeRatio +
                  2.0 * (double)context + fade;

    if (length > std::numeric_limits<int>::max() / 2 || needed > (double)(std::numeric_limits<int>::max() / 2))
        return std::make_unique<SilentMaterial> ("Audio clip too long: " + clip.file.getFullPathName());

    juce::AudioBuffer<float> out (2, (int)juce::jmax ((juce::int64)1, length));
    out.clear();

    // File samples [from, to) (silence from silentFrom on), as the clip maps them.
    auto read = [&] (juce::int64 from, juce::int64 to, juce::int64 silentFrom)
    {
        juce::AudioBuffer<float> m (2, (int)juce::jmax ((juce::int64)1, to - from));
        m.clear();
        const auto n = juce::jlimit ((juce::int64)0, (juce::int64)m.getNumSamples(), silentFrom - from);
        readMapped (reader, mapping, m, 0, (int)n, from);
        return m;
    };

    // Material whose sample j plays at clip sample `at` + j.
    struct Placed
    {
        juce::AudioBuffer<float> m;
        juce::int64 at = 0;

        float sample (int ch, juce::int64 k) const
        {
            const auto j = k - at;
            return j >= 0 && j < m.getNumSamples() ? m.getSample (ch, (int)j) : 0.0f;
        }
    };

    auto stretchSection = [&] (size_t i)
    {
        const auto& s = sections[i];
        const bool hasNext = i + 1 < sections.size();
        const double end = hasNext ? sections[i + 1].sourceSeconds
                                   : s.sourceSeconds + (double)(length - s.clipSample) / sampleRate / s.timeRatio;
        const auto first = (juce::int64)std::llround (s.sourceSeconds * fileRate);
        const auto last = (juce::int64)std::llround (end * fileRate);

        Placed p;
        p.m = stretchAndConvert (read (first, last + context, soundTouch && hasNext ? last : last + context),
                                 clip.stretchMode, s.timeRatio, fileRate, sampleRate, warning);
        p.at = s.clipSample;
        return p;
    };

    // Crossfades from `outgoing` to `incoming` over clip samples [from, to).
    auto crossfade = [&] (const Placed& outgoing, const Placed& incoming, juce::int64 from, juce::int64 to)
    {
        double both = 0.0, a2 = 0.0, b2 = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (auto k = from; k < to; ++k)
            {
                const double a = outgoing.sample (ch, k), b = incoming.sample (ch, k);
                both += a * b;
                a2 += a * a;
                b2 += b * b;
            }

        const double correlation = a2 > 0.0 && b2 > 0.0 ? juce::jlimit (-1.0, 1.0, both / std::sqrt (a2 * b2)) : 0.0;

        for (auto k = juce::jmax ((juce::int64)0, from); k < to; ++k)
        {
            const double x = ((double)(k - from) + 0.5) / (double)(to - from);
            const double in = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * x), gone = 1.0 - in;
            const double power = in * in + gone * gone + 2.0 * correlation * in * gone;
            const double scale = juce::jmin (loudestJoin, 1.0 / std::sqrt (juce::jmax (1.0e-6, power)));

            for (int ch = 0; ch < 2; ++ch)
                out.getWritePointer (ch)[k] +=
                    (float)(scale * (gone * outgoing.sample (ch, k) + in * incoming.sample (ch, k)));
        }
    };

    auto copy = [&] (const Placed& p, juce::int64 from, juce::int64 to)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (auto k = juce::jmax ((juce::int64)0, from); k < juce::jmin (to, length); ++k)
                out.getWritePointer (ch)[k] += p.sample (ch, k);
    };

    auto current = stretchSection (0);
    juce::int64 ownFrom = 0; // where the current section has the clip to itself

    for (size_t i = 0; i + 1 < sections.size(); ++i)
    {
        const auto join = sections[i + 1].clipSample;
        const auto nextEnd = i + 2 < sections.size() ? sections[i + 2].clipSample : length;
        auto next = stretchSection (i + 1);

        // The bridge: the file around the next section's start at its own speed.
        const auto nextFirst = (juce::int64)std::llround (sections[i + 1].sourceSeconds * fileRate);
        Placed bridge;
        bridge.m = stretchAndConvert (read (nextFirst - context, nextFirst + context, nextFirst + context),
                                      clip.stretchMode, 1.0, fileRate, sampleRate, warning);
        bridge.at = join - (juce::int64)std::llround ((double)context * sampleRate / fileRate);

        const auto before =
            juce::jmax ((juce::int64)fade,
                        juce::jmin ((juce::int64)std::llround (bridgeBefore * sampleRate), (join - ownFrom) / 2));
        const auto after =
            bridgeAfter > 0.0
                ? juce::jmax ((juce::int64)fade,
                              juce::jmin ((juce::int64)std::llround (bridgeAfter * sampleRate), (nextEnd - join) / 4))
                : (juce::int64)0;

        copy (current, ownFrom, join - before);
        crossfade (current, bridge, join - before, join - before + fade);

        if (after > 0)
        {
            copy (bridge, join - before + fade, join + after - fade);
            crossfade (bridge, next, join + after - fade, join + after);
        }
        else
        {
            copy (bridge, join - before + fade, join);
        }

        ownFrom = join + after;
        current = std::move (next);
    }

    copy (current, ownFrom, length);
    return std::make_unique<LoadedMaterial> (std::move (out));
}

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
    auto tooFar = [] (double ratio) { return isStretched (ratio) && (ratio < 1.0 / 16.0 || ratio > 16.0); };
    bool anyTooFar = tooFar (clip.timeRatio);

    for (auto& section : clip.sections)
        anyTooFar = anyTooFar || tooFar (section.timeRatio);

    if (anyTooFar)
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

    if (clip.sections.size() > 1)
    {
        auto source = sectionedMaterial (clip, *reader, info.sampleRate, sampleRate, warning);

        if (source->error.isEmpty())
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

    auto convert = [&] (juce::AudioBuffer<float> m) {
        return stretchAndConvert (std::move (m), clip.stretchMode, clip.timeRatio, info.sampleRate, sampleRate,
                                  warning);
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

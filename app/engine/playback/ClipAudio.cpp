#include "ClipAudio.h"
#include "../model/TempoMap.h"
#include "../model/WaveAudioClip.h"
#include "../util/EngineTime.h"

#include <rubberband/RubberBandStretcher.h>
#include <SoundTouch.h>
#include <samplerate.h>

#include <atomic>
#include <cmath>

namespace vexadaw::engine
{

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

        // The reader fills what lies outside the file with silence.
        if (! reader.read (&dest, destStart, n, filePos, true, true))
            for (int ch = 0; ch < dest.getNumChannels(); ++ch)
                dest.clear (ch, destStart, n);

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
class SilentSource final : public ClipAudioSource
{
public:
    explicit SilentSource (const juce::String& message)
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
class LoadedSource final : public ClipAudioSource
{
public:
    explicit LoadedSource (juce::AudioBuffer<float> b)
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

/** Reads the file as it plays: synchronously for renders, through a
    background read-ahead for live playback. */
class StreamedSource final : public ClipAudioSource
{
public:
    StreamedSource (std::unique_ptr<juce::AudioFormatReader> r, const PlannedAudioClip& c, double sampleRate,
                    bool forRendering)
        : mapping (c, sampleRate)
    {
        if (forRendering)
        {
            reader = std::move (r);
        }
        else
        {
            // Two seconds ahead; a read that is not buffered yet plays silence
            // instead of waiting on the disk.
            auto* buffering = new juce::BufferingAudioReader (r.release(), readAheadThread(), (int)(sampleRate * 2.0));
            buffering->setReadTimeout (0);
            reader.reset (buffering);
        }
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

std::shared_ptr<ClipAudioSource> ClipAudioSource::create (const PlannedAudioClip& clip, double sampleRate, int,
                                                          bool forRendering)
{
    const auto info = AudioFileInfo::read (clip.file);

    if (! info.isValid)
        return std::make_shared<SilentSource> (info.error);

    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormats().createReaderFor (clip.file));

    if (reader == nullptr)
        return std::make_shared<SilentSource> ("Not a readable audio file: " + clip.file.getFullPathName());

    // Beyond these the stretchers no longer keep the sound, and a tiny ratio
    // would decode far more of the file than the clip plays.
    if (isStretched (clip.timeRatio) && (clip.timeRatio < 1.0 / 16.0 || clip.timeRatio > 16.0))
        return std::make_shared<SilentSource> ("Tempo of the audio clip is too far from the edit's to stretch: " +
                                               clip.file.getFullPathName());

    juce::String warning = truncationError (clip.file, *reader);
    const auto length = clip.endSample - clip.startSample;
    const bool sameRate = std::abs (info.sampleRate - sampleRate) < 1.0e-6;

    if (length * 2 * (juce::int64)sizeof (float) > fullLoadLimit.load())
    {
        if (! sameRate || isStretched (clip.timeRatio))
            return std::make_shared<SilentSource> ("Audio clip too long to convert or stretch in memory: " +
                                                   clip.file.getFullPathName());

        auto source = std::make_shared<StreamedSource> (std::move (reader), clip, sampleRate, forRendering);
        source->error = warning;
        return source;
    }

    // The file samples the clip needs, at the file's rate, plus a margin for
    // the converters' edges.
    const double filePerOutput = info.sampleRate / sampleRate / clip.timeRatio;
    const bool exact = sameRate && ! isStretched (clip.timeRatio);
    const auto needed = exact ? length : (juce::int64)std::ceil ((double)length * filePerOutput) + 64;

    if (needed > std::numeric_limits<int>::max() / 2)
        return std::make_shared<SilentSource> ("Audio clip too long: " + clip.file.getFullPathName());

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
        auto source = std::make_shared<LoadedSource> (readMaterial());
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

        auto source = std::make_shared<LoadedSource> (std::move (tiled));
        source->error = warning;
        return source;
    }

    auto material = convert (readMaterial());

    material.setSize (2, (int)juce::jmax ((juce::int64)1, length), true, true);
    auto source = std::make_shared<LoadedSource> (std::move (material));
    source->error = warning;
    return source;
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
        if (entry.source != nullptr && entry.source->error.isNotEmpty())
            errors.addIfNotAlreadyThere (entry.source->error);

    return errors;
}

//==============================================================================
void addClipAudioSpan (const PlannedAudioClip& c, ClipAudioSource& source, juce::AudioBuffer<float>& buffer,
                       juce::AudioBuffer<float>& scratch, int destStart, int num, juce::int64 clipSample) noexcept
{
    const auto length = c.endSample - c.startSample;
    const int n = (int)juce::jmin ((juce::int64)num, length - clipSample);

    if (source.silent || n <= 0 || clipSample < 0)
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

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <map>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

class WaveAudioClip;
class TempoMap;

/** A wave clip as the plan holds it: positions in samples of the engine rate. */
struct PlannedAudioClip
{
    juce::int64 itemID = 0;
    juce::File file;
    juce::int64 startSample = 0, endSample = 0; ///< edit timeline, [start, end)
    double offsetSeconds = 0.0;                 ///< into the file, at the clip start (inside the loop when looping)
    double loopStartSeconds = 0.0, loopLengthSeconds = 0.0; ///< file time; length 0: no loop
    double timeRatio = 1.0;                                 ///< played duration / file duration (auto-tempo)
    int stretchMode = 15;
    float gain = 1.0f; ///< linear
    juce::int64 fadeInSamples = 0, fadeOutSamples = 0;
    int fadeInType = 1, fadeOutType = 1;

    /** Compiles a clip of the model; sampleRate is the engine's. Message thread. */
    static PlannedAudioClip compile (const WaveAudioClip&, const TempoMap&, double sampleRate);

    /** What decides the decoded material (not gain or fades). */
    juce::String getSourceKey (double sampleRate) const;
};

/** The decoded audio of one clip at the engine's rate, indexed by samples from
    the clip's start. Made off the audio thread; read on the audio thread
    without allocating. */
class ClipAudioSource
{
public:
    virtual ~ClipAudioSource() = default;

    /** Writes samples [clipSample, clipSample + num) of the clip into channels
        0 and 1 of dest from destStart (silence where the material has none).
        Audio thread. */
    virtual void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept = 0;

    /** Non-empty when the file could not be played fully (a missing or
        unreadable file: the clip is silent; a truncated one: it plays what
        the file holds). */
    juce::String error;
    bool silent = false;

    /** Decoded clips up to this many bytes (2 channels of 32-bit samples at
        the engine rate) are held in memory; auto-tempo stretches by at most
        16 times either way (further, the clip is silent with an error); longer ones are streamed from
        the file with a background read-ahead when they need neither a rate
        change nor stretching. A clip above the limit that needs either is
        silent with an error. Default 256 MB. */
    static void setFullLoadLimitBytes (juce::int64) noexcept;
    static juce::int64 getFullLoadLimitBytes() noexcept;

    /** Makes the source of a clip. Renders (forRendering) stream with
        synchronous reads so they stay deterministic; live playback reads
        ahead on a background thread and plays silence where the read-ahead
        is late. Never fails: a missing, truncated or non-audio file gives a
        silent source with an error message. Message thread. */
    static std::shared_ptr<ClipAudioSource> create (const PlannedAudioClip&, double sampleRate, int blockSize,
                                                    bool forRendering);
};

/** The player's clip sources by clip id, reused while a clip's source key
    stays the same. Message thread. */
class ClipAudioStore
{
public:
    std::shared_ptr<ClipAudioSource> get (const PlannedAudioClip&, double sampleRate, int blockSize, bool forRendering);

    /** Drops sources of clips not used since the last call. */
    void purgeUnused();

    /** The errors of the sources in use, one line each. */
    juce::StringArray getErrors() const;

private:
    struct Entry
    {
        juce::String key;
        std::shared_ptr<ClipAudioSource> source;
        bool used = false;
    };
    std::map<juce::int64, Entry> entries;
};

/** Adds the clips' audio (gain and fades applied) for edit samples
    [blockStart, blockStart + num) to channels 0 and 1 of buffer, from its
    sample bufferOffset. Audio thread. */
void addClipAudio (const std::vector<PlannedAudioClip>& clips,
                   const std::vector<std::shared_ptr<ClipAudioSource>>& sources, juce::AudioBuffer<float>& buffer,
                   juce::AudioBuffer<float>& scratch, juce::int64 blockStart, int num, int bufferOffset = 0) noexcept;

/** Adds num samples of one clip from clipSample (samples from the clip's
    start; gain and fades applied, nothing past the clip's length) to
    channels 0 and 1 of buffer from destStart. Audio thread. */
void addClipAudioSpan (const PlannedAudioClip& clip, ClipAudioSource& source, juce::AudioBuffer<float>& buffer,
                       juce::AudioBuffer<float>& scratch, int destStart, int num, juce::int64 clipSample) noexcept;

} // namespace vexadaw::engine

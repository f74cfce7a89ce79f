#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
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
    /** A tempo-matched clip is cut at each beat of its file and each tempo
        change: each section is stretched at its own ratio from its own first
        sample, so every beat of the file lands on the edit's grid (also where
        the tempo changes inside the clip), and neighbours join through a
        short stretch of the file at its own speed. */
    struct StretchSection
    {
        juce::int64 clipSample = 0; ///< where the section starts, from the clip's start
        double sourceSeconds = 0.0; ///< the file position there, from offsetSeconds
        double timeRatio = 1.0;     ///< played duration / file duration in this section
    };

    juce::int64 itemID = 0;
    juce::File file;
    juce::int64 startSample = 0, endSample = 0; ///< edit timeline, [start, end)
    double offsetSeconds = 0.0;                 ///< into the file, at the clip start (inside the loop when looping)
    double loopStartSeconds = 0.0, loopLengthSeconds = 0.0; ///< file time; length 0: no loop
    double timeRatio = 1.0;                                 ///< played duration / file duration (auto-tempo)
    std::vector<StretchSection> sections;                   ///< empty when the clip is not stretched (or loops)
    int stretchMode = 15;
    float gain = 1.0f; ///< linear
    juce::int64 fadeInSamples = 0, fadeOutSamples = 0;
    int fadeInType = 1, fadeOutType = 1;

    /** Compiles a clip of the model; sampleRate is the engine's. Message thread. */
    static PlannedAudioClip compile (const WaveAudioClip&, const TempoMap&, double sampleRate);

    /** Each crossfade at the joins of stretch sections. */
    static constexpr double sectionCrossfadeSeconds = 0.005;

    /** What decides the decoded material (not gain or fades). */
    juce::String getSourceKey (double sampleRate) const;
};

/** The audio of one clip at the engine's rate, indexed by samples from the
    clip's start: prepared once by a background loader (decoding, sample-rate
    conversion and stretching, or opening a stream) and shared, unchanged,
    by every plan that plays the clip with the same material. Until the
    loader is done it reads as silence. */
class ClipAudioSource
{
public:
    class Material;

    ~ClipAudioSource();

    /** Writes samples [clipSample, clipSample + num) of the clip into channels
        0 and 1 of dest from destStart (silence where the material has none,
        and everywhere while it is being loaded). Never allocates or locks.
        Audio thread. */
    void read (juce::AudioBuffer<float>& dest, int destStart, int num, juce::int64 clipSample) noexcept;

    /** True once the loader has finished (also when it found nothing to
        play). Any thread. */
    bool isReady() const noexcept;

    /** Blocks until the loader has finished or the timeout (milliseconds; -1
        waits for good) has passed; true when ready. Never the audio thread. */
    bool waitUntilReady (int timeoutMilliseconds) const;

    /** Ready, and nothing to play (a missing or unreadable file). */
    bool isSilent() const noexcept;

    /** Empty until ready. Then non-empty when the file could not be played
        fully (a missing or unreadable file: the clip is silent; a truncated
        one: it plays what the file holds). Any thread. */
    juce::String getError() const;

    /** Samples a live stream played as silence because the read-ahead had not
        reached them (after a jump, or a disk slower than playback); 0 for
        clips held in memory and for renders. Any thread. */
    juce::int64 getUnderrunSamples() const noexcept;

    /** How many samples a live stream holds ready from its next read
        position (0 while it restarts after a jump); 0 for other clips.
        Any thread. */
    juce::int64 getSamplesReadAhead() const noexcept;

    /** Decoded clips up to this many bytes (2 channels of 32-bit samples at
        the engine rate) are held in memory; auto-tempo stretches by at most
        16 times either way (further, the clip is silent with an error);
        longer ones are streamed from the file when they need neither a rate
        change nor stretching. A clip above the limit that needs either is
        silent with an error. Default 256 MB. */
    static void setFullLoadLimitBytes (juce::int64) noexcept;

    /** Returns at once a source that a loader thread (one of two shared by
        the program) prepares; a source dropped before its turn is never
        loaded. The material is the same whichever thread loads it, so renders
        that wait for it (see waitUntilReady) stay deterministic.

        Renders (forRendering) stream with synchronous reads. Live playback
        streams through a ring of two seconds (at least four blocks) that a
        shared read-ahead thread fills ahead of the read position; the audio
        thread reads it without locks or allocation, and plays silence
        (counted by getUnderrunSamples) where the ring has nothing yet. A read
        at another position than where the last one ended is a jump: that
        block is silent and the read-ahead restarts from the next block's
        position.

        Never fails: a missing, truncated or non-audio file gives a silent
        source with an error message. Message thread. */
    static std::shared_ptr<ClipAudioSource> create (const PlannedAudioClip&, double sampleRate, int blockSize,
                                                    bool forRendering);

private:
    ClipAudioSource() = default;

    std::unique_ptr<Material> material; // written once by the loader, before `published`
    std::atomic<Material*> published{ nullptr };
    mutable juce::WaitableEvent loaded{ true };

    JUCE_DECLARE_NON_COPYABLE (ClipAudioSource)
};

/** The player's clip sources by clip id, reused across plans while a clip's
    source key stays the same. Message thread. */
class ClipAudioStore
{
public:
    std::shared_ptr<ClipAudioSource> get (const PlannedAudioClip&, double sampleRate, int blockSize, bool forRendering);

    /** Drops sources of clips not used since the last call. */
    void purgeUnused();

    /** Waits until every source in use is loaded (renders, before they play). */
    void waitUntilReady() const;

    /** The errors of the sources in use, one line each (of those loaded). */
    juce::StringArray getErrors() const;

    /** The sum of getUnderrunSamples() over the sources in use. */
    juce::int64 getUnderrunSamples() const;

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

#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The voice button's ear for speech: one tick, 24 times a second, reads the
    level of the newest audio in the take, follows an adaptive noise floor,
    finds where speech starts and ends, cuts the take into slices and watches
    the recorder. It only decides; what it decides is done through Actions
    (the mic button in the program, a recorder of calls in tests).

    The take is raw PCM: 16-bit signed little-endian, mono, 16,000 samples a
    second (32,000 bytes a second); every position is a byte offset into it.

    Message thread only. */
class VoiceActivity
{
public:
    static constexpr juce::int64 preRollBytes = 24000;    ///< 0.75 s before the first loud tick
    static constexpr juce::int64 longCutBytes = 704000;   ///< 22 s: a final cut without a pause
    static constexpr juce::int64 pauseCutBytes = 448000;  ///< 14 s: a final cut at a short pause
    static constexpr juce::int64 recycleBytes = 39845888; ///< 38 MiB: the take starts again
    static constexpr int maxReadBytes = 65536;            ///< a tick reads at most this much
    static constexpr int loudTicksToSpeak = 5, quietTicksToEnd = 26, pauseQuietTicks = 6;
    static constexpr int firstPartialTicks = 8, nextPartialTicks = 12;
    static constexpr juce::uint32 stallMs = 2200, silentMicMs = 3500;

    /** What a tick asks for. Each may change what the next call returns
        (readyForSlice() right after a slice was sent is false). */
    struct Actions
    {
        virtual ~Actions() = default;
        virtual bool readyForSlice() = 0;
        virtual void sendSlice (juce::int64 from, juce::int64 to, bool isFinal) = 0;
        /** Stops the recorder, deletes the take and starts it again. */
        virtual bool recycleRecorder() = 0;
        /** Stops the recorder and starts it again (the take starts empty). */
        virtual bool restartRecorder() = 0;
        /** Voice mode ends at once (capture cancelled); `line` goes to the log. */
        virtual void endVoiceMode (const juce::String& line) = 0;
        virtual void log (const juce::String& line) = 0;
        virtual void stateChanged() = 0;
        /** The recorder's name for messages ("parec <- source", "arecord", ...). */
        virtual juce::String recorderName() = 0;
    };

    /** Voice mode switched on at `nowMs`: every counter back to its start. */
    void start (juce::uint32 nowMs);
    /** Voice mode off: state 0 (the counters stay until the next start). */
    void stop() noexcept { state = 0; }

    /** One tick. `size` is the take's size now, `level` the RMS level of its
        newest bytes (readLevel). `fakeRecorder`: a test feeds the take, so a
        take that does not grow is no stall. */
    void tick (juce::uint32 nowMs, juce::int64 size, float level, bool fakeRecorder, Actions& actions);

    /** The RMS level (full scale 1) of the newest bytes of the take beyond
        `readPosition` (at most 64 KiB of them), and the read position moved
        to `size`. 0 when the take did not grow or cannot be opened. Sets
        `bytesRead` to what was read, for the benchmark. */
    static float readLevel (const juce::File& take, juce::int64& readPosition, juce::int64 size,
                            int* bytesRead = nullptr);

    /** A new recorder writes its take from the start: read it from byte 0,
        no utterance open, its growth timed from `nowMs`. */
    void freshTake (juce::uint32 nowMs) noexcept;

    int state = 0; ///< 0 off, 1 listening, 2 speaking
    juce::int64 readPosition = 0, utteranceStart = -1, largestSize = 0;
    juce::uint32 startTime = 0, lastGrowthTime = 0;
    float displayLevel = 0.0f, noiseFloor = 0.004f, peak = 0.0f;
    int loudTicks = 0, quietTicks = 0, ticksSincePartial = 0, partialCount = 0;
    bool silenceWarned = false, restartTried = false;
};

} // namespace vexadaw

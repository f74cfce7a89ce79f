#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vexadaw::selftest
{

/** Test WAV files of the rigs: 44.1 kHz, two channels, 16-bit, every sample
    of both channels at a constant level. Any older file is deleted first.
    False when the file cannot be written. */
bool writeLevelWav (const juce::File& file, float level, double seconds);
/** The first level for its seconds, then the second level for its seconds
    (frame counts truncated to whole frames). */
bool writeTwoLevelWav (const juce::File& file, float firstLevel, double firstSeconds, float secondLevel,
                       double secondSeconds);

/** Pulls `blocks` blocks of `blockSize` frames (two channels) from a source
    and keeps channel 0. */
std::vector<float> pullChannelZero (juce::AudioSource&, int blocks, int blockSize);

/** What the punch-in probe measures on the first player's output: the mean
    level before the punch (samples 0..17639) and after it (60000..87999),
    the first negative sample (-1 when none) and the largest step between
    neighbours, both over the first 88000 samples. */
struct PunchMeasure
{
    double pre = 0.0, post = 0.0, maxStep = 0.0;
    int crossAt = -1;
};
PunchMeasure measurePunch (const std::vector<float>& samples);

/** The second player's output: the mean over a span [from, from + count),
    stopping early at the end of the samples while the divisor stays. */
double spanMean (const std::vector<float>& samples, int from, int count);

struct TailMeasure
{
    double head = 0.0, mix = 0.0, after = 0.0;
};
/** Head 4410..39689, mix 46305..63944, after 68355..85994. */
TailMeasure measureTail (const std::vector<float>& samples);

/** "[punchplay] armed=.. pre=.. post=.. maxStep=.. crossAt=.. lateDrop=..
    tailHead=.. tailMix=.. tailAfter=..". */
juce::String punchLine (bool armed, const PunchMeasure&, bool lateDrop, const TailMeasure&);

/** The tempo a Link trace value drives: the number after the first ":" of a
    value that starts with "drive:"; none for a value that only observes. */
std::optional<double> linkDriveTempo (const juce::String& value);

/** "[link] t<step> peers=<n> bpm=<1 decimal> playing=<0|1>". */
juce::String linkLine (int step, int peers, double bpm, bool playing);

/** The voice rig's simulated microphone: feeds a raw file into the voice
    take 1600 bytes (50 ms of 16 kHz 16-bit mono) per poll, speaks it again
    after the first final and after the second fold, and pads with silence
    while it waits. */
struct VoiceFeed
{
    juce::int64 position = 0; ///< bytes of the feed file already fed
    int phase = 0;            ///< 0 first pass, 1 second, 2 third
    int promptLengthAtPhase = 0;
    bool realtime = false; ///< the prompt grew by more than 4 characters in phase 1

    static constexpr int chunkBytes = 1600;

    /** What the voice side shows at this poll. */
    struct Observed
    {
        bool listening = false;
        int finals = 0, folds = 0, promptLength = 0;
    };

    /** One poll: 0 fed, 1 waiting (silence or a new pass), 2 done. Appends
        to `take` (created when missing). */
    int step (const juce::File& feed, const juce::File& take, const Observed&);
};

} // namespace vexadaw::selftest

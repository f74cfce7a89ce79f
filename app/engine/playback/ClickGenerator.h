#pragma once

#include "../model/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace vexadaw::engine
{

class Edit;

/** The edit's metronome and count-in settings, stored as properties of the
    edit's node ("clickEnabled", "clickRecordingOnly", "clickEmphasiseBars",
    "clickGain", "countInMode"), so they are saved with it. */
struct ClickSettings
{
    /** Count-in modes (the numbers are stored). */
    enum CountIn
    {
        noCountIn = 0,
        oneBar = 1,
        twoBars = 2,
        twoBeats = 3,
        oneBeat = 4
    };

    bool enabled = false;       ///< the click sounds while playing
    bool recordingOnly = false; ///< ... only while recording
    bool emphasiseBars = true;  ///< the first beat of each bar is accented
    float gain = 0.6f;          ///< 0..1, linear
    int countInMode = noCountIn;

    /** The settings of an edit; values out of range read as the nearest valid one. */
    static ClickSettings read (const Edit&);
    /** Stores the settings in the edit (gain limited to 0..1, an unknown
        count-in mode becomes none). Message thread. */
    void write (Edit&, juce::UndoManager* undoManager = nullptr) const;

    /** Engine beats a count-in lasts under a time signature of `numerator` beats. */
    static int countInBeats (int mode, int numerator) noexcept;
};

/** Renders metronome clicks: a short decaying tone (1.5 kHz accented, 1 kHz
    otherwise, 30 ms), starting at full level on the click's sample, so its
    onset is exact and renders do not depend on the block size.

    Timeline clicks fall on every engine beat of the tempo map: at the start of
    each time signature and every whole beat after it, at the sample nearest
    the beat's time (the engine's one rounding, timeToSample). A beat is
    accented when it starts a bar and emphasiseBars is on.

    Audio thread (render calls); prepare() off it. Never allocates. */
class ClickGenerator
{
public:
    void prepare (double sampleRate);
    void reset() noexcept { remaining = 0; }

    /** Adds the clicks of timeline samples [editStart, editStart + numSamples)
        to channels 0 and 1 of buffer from outStart (and the tail of a click
        already sounding). */
    void renderTimeline (juce::AudioBuffer<float>&, int outStart, int numSamples, juce::int64 editStart,
                         const TempoMap&, float gain, bool emphasiseBars) noexcept;

    /** Adds count-in clicks: beat i of numBeats sounds at round (i * beatSamples)
        samples into the count-in; `elapsed` is how far into the count-in the
        block starts. Beat i is accented when i % beatsPerBar is 0. */
    void renderCountIn (juce::AudioBuffer<float>&, int outStart, int numSamples, juce::int64 elapsed,
                        double beatSamples, int numBeats, int beatsPerBar, float gain) noexcept;

    /** Adds what is left of a sounding click and starts no new one. */
    void renderTail (juce::AudioBuffer<float>&, int outStart, int numSamples) noexcept;

private:
    void renderVoice (juce::AudioBuffer<float>&, int from, int to) noexcept;
    void start (bool accent, float gain) noexcept;

    double sampleRate = 44100.0;
    int clickLength = 1323;
    int remaining = 0;
    double phase = 0.0, phaseDelta = 0.0;
    float level = 0.0f, decay = 1.0f;
};

} // namespace vexadaw::engine

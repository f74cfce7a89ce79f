#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vexadaw
{

/** The thin strip above the live grid that shows a jam: one block per phrase
    along the jam's timeline (green when it follows the human, crossed when it
    repeats), the punch marks and the playhead. Takes no mouse clicks.
    Message thread only. */
class JamStrip : public juce::Component
{
public:
    struct PhraseSlot
    {
        double startBeat = 0.0, lengthBars = 0.0;
        bool repeat = false, follow = false;
    };

    JamStrip();

    std::vector<PhraseSlot> slots;
    juce::BigInteger followSet;
    std::vector<double> punches;
    double playedBeats = 0.0;
    /** The jam runs or is armed. */
    bool active = false;

    void setPhrase (int index, double startBeat, double lengthBars, bool repeat);
    /** Marks a phrase as following the human (also before its slot exists). */
    void markKept (int phrase);
    void addPunch (double beat);
    void setPlayPosition (double phrasePosition);
    void reset();
    juce::String statsText() const;

    void paint (juce::Graphics&) override;
};

} // namespace vexadaw

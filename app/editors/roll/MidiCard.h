#pragma once

#include "editors/roll/PianoRollEditor.h"

#include <functional>
#include <set>
#include <vector>

namespace vexadaw
{

/** A card in the chat flow that shows what a take does to one track: a
    compact, read-only piano roll with the take's added notes in green and
    removed ones struck out in pink, a header with the track's name and
    colour, counts, change labels and sound, and sparklines of changed
    automation.

    The chat creates the cards, binds them (bindTrack) and lays them out;
    the main timer animates live cards (tick). While live, the roll points
    into the pending take's song, which the caller must keep alive until it
    freezes or unbinds the card; a frozen card shows its own copy and never
    changes again. Time is in milliseconds of `clock`. Message thread only.

    The card is its roll's owner: the roll is read-only, so it never edits
    or auditions; a click on a take note goes to onTakeNoteToggle while the
    card is live. */
class MidiCard : public juce::Component, public PianoRollEditor::Host
{
public:
    MidiCard();
    ~MidiCard() override;

    /** Everything a binding gives the card. */
    struct Binding
    {
        Song* song = nullptr;
        const TrackDiff* diff = nullptr;
        int trackIndex = -1;
        juce::String trackName, sourceName;
        juce::Colour colour;
        bool drums = false; ///< fold the roll to the used pitches (step view)
        int phase = 1;      ///< 1 being written, 2 pending, 3 being heard
        juce::StringArray changeLabels;
        std::vector<SongAuto> autoChanges;
    };

    /** Binds (or rebinds) the card to a track of the pending take. Ignored
        once frozen. New take notes (by note key) get an arrival record. */
    void bindTrack (const Binding& binding);
    /** Freezes the card on its own copy of the bound track with a verdict
        (0 neutral, 1 kept, 2 dropped). Only the first call counts. */
    void freeze (int verdict);
    /** One main-timer tick: pulse, drops arrivals older than 520 ms and
        repaints as needed. */
    void tick();

    static juce::String labelText (const juce::String& label);
    bool isFrozen() const noexcept { return state != 0; }

    std::function<void (int)> onOpen;
    std::function<void (const juce::String&, unsigned)> onTakeNoteToggle;
    std::function<juce::int64()> clock;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    PianoRollEditor roll;
    juce::String trackName;
    juce::String sourceName;
    juce::Colour cardColour;
    juce::StringArray changeLabels;
    std::vector<std::pair<SongNote, juce::int64>> arrivals;
    std::set<juce::String> arrivedKeys;
    Song ownSong;
    TrackDiff ownDiff;
    double lastNoteEnd = 0.0;
    int trackIndex = -1;
    int addedCount = 0, removedCount = 0;
    int phase = 0;
    int state = 0; ///< 0 live; 1 neutral, 2 kept, 3 dropped
    std::vector<SongAuto> autoChanges;
    bool empty = false;
    bool viewTouched = false;
    float pulse = 0.0f;

    static constexpr int arrivalMs = 520;

private:
    void rollWillEdit() override {}
    void rollEdited() override {}
    void rollNoteOn (int, int) override {}
    void rollNoteOff() override {}
    void takeNoteClicked (unsigned index) override;
    void rollClipboardChanged() override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCard)
};

} // namespace vexadaw

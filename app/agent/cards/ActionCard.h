#pragma once

#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** One inspector card: a small live view of one thing the producer agent
    changed (a track's effect chain, sound, levels, sends or automation, the
    master chain, the return buses, a listening report), or of what the user
    selected.

    A card keeps its own copy of what it shows (`resync` reads it from a
    song), so it still shows the state of its last read when the song moves
    on or its track is gone. Agent cards are live (state -1) until the take
    they belong to is settled; selection cards (state 3) are read once.
    Message thread only. */
class ActionCard : public juce::Component
{
public:
    enum Kind
    {
        fx = 0,
        sound = 1,
        mix = 2,
        sends = 3,
        motion = 4,
        master = 5,
        busCard = 6,
        ears = 7
    };

    enum State
    {
        live = -1,
        streamEnded = 0,
        accepted = 1,
        passed = 2,
        selection = 3
    };

    /** One thinned note of a SOUND card's sketch. */
    struct SketchNote
    {
        float start = 0.0f;
        int pitch = 60;
        float velocity = 0.8f;
    };

    ActionCard (int kind, const juce::String& tool, const juce::String& target, const juce::String& detail);

    int kind = 0;
    bool isSelection = false;
    juce::String title;  ///< the agent tool that made the change, or "selected"
    juce::String target; ///< the track name, "master" or "buses"
    juce::String detail; ///< the receipt's summary, or what was selected
    int count = 1;       ///< repeats merged into this card
    int state = live;
    float phase = 0.0f; ///< the live border's breathing phase, radians
    juce::uint32 entranceAt = 0;
    float entranceOffset = 0.0f;
    juce::uint32 updatedAt = 0;
    juce::uint32 copiedAt = 0;

    // What the card shows, by kind.
    std::vector<SongFx> chain;        ///< FX: the track's chain; MASTER: the master chain
    std::vector<SongBus> buses;       ///< BUSES
    std::vector<SongSend> sendList;   ///< SENDS
    std::vector<SongAuto> automation; ///< MOTION
    juce::String sourceKind, sourceId, preset;
    SongParams params;              ///< SOUND: the source's parameters
    std::vector<SketchNote> sketch; ///< SOUND: every step-th note
    float sketchLength = 0.0f;      ///< SOUND: end of the last sketched note, beats
    double gainDb = 0.0, pan = 0.0; ///< MIX (MASTER: the master gain)
    bool hasLevels = false;
    juce::String which; ///< EARS: shown in the header instead of the target
    double peakDb = 0.0, lufs = 0.0;
    int clipped = 0;

    /** Re-reads a live card's target from the song (nothing for other states). */
    void resync (const Song& song);

    /** Rows of effect tiles an FX or MASTER card of this width takes: 0 for
        other kinds, 1 for an empty chain, else up to two. */
    int itemRows (int width) const;

    /** The card's height in the rail at this width. */
    int preferredHeight (int width) const;

    bool isLive() const noexcept { return state == live; }

    /** The accent of the frame: violet live, green kept, pink passed,
        accent for a selection, faint once a stream ended. */
    juce::Colour cardColour() const;

    /** One step of the entrance: fade, scale and slide in over 420 ms. */
    void animateEntrance();

    /** Where a click copies to; the system clipboard when unset. */
    std::function<void (const juce::String&)> onCopy;

    /** Milliseconds of the clock that every card time is stamped with. */
    static juce::uint32 now();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Body painters (body area: the card less its header and side margins).
    void paintChain (juce::Graphics&, juce::Rectangle<float> body, juce::Colour colour) const;
    void paintBuses (juce::Graphics&, juce::Rectangle<float> body, juce::Colour colour) const;
    void paintSound (juce::Graphics&, juce::Rectangle<float> body) const;
    void paintLevels (juce::Graphics&, juce::Rectangle<float> body) const;
    void paintSends (juce::Graphics&, juce::Rectangle<float> body) const;
    void paintMotion (juce::Graphics&, juce::Rectangle<float> body, juce::Colour colour) const;
    void paintEars (juce::Graphics&, juce::Rectangle<float> body) const;

    /** Call after changing what the card shows by hand (resync does it). */
    void markChanged();

    static constexpr int sketchBudget = 160;

private:
    bool showsSparkle() const;
    /** Header texts, body and detail: everything but the breathing frame. */
    void paintContent (juce::Graphics&) const;

    bool dragged = false;
    int revision = 0;
    juce::String contentKey;
    juce::Image contentCache;
};

/** The header word of a card kind ("FX" ... "EARS"; empty for others). */
juce::String cardKindLabel (int kind);

/** The short name of an effect: the id without "fx_", else without
    "vst3:", else the part after the last "/". */
juce::String effectShortName (const juce::String& id);

/** The (at most three) parameters a chain tile shows as knobs: the
    preferred names first, in preference order, then the rest by name. */
juce::StringArray chainKnobNames (const SongFx& fx);

/** A chain knob's position 0..1 for a stored value, by parameter name. */
float chainKnobNorm (const juce::String& name, float value);

/** The (at most four) source parameters a SOUND card shows as knobs. */
juce::StringArray soundKnobNames (const SongParams& params);

/** "pan C", "pan L25", "pan R50". */
juce::String panText (double pan);

/** The share of a send row a level fills: 6 % at -30 dB and below, all of
    it at +6 dB. */
float sendBarFraction (double levelDb);

/** The gain position 0..1 of the MIX and MASTER tracks (-24..+6 dB). */
float gainTrackFraction (double gainDb);

} // namespace vexadaw

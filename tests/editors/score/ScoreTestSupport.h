#pragma once

#include "editors/score/ScorePage.h"
#include "look/Palette.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ScoreTest
{
/** The page's owner in the panel tests: each call goes to the function of
    the same role when a test sets it; unset, the owner does nothing, the
    transport stands before the song and every track plays. */
struct FakeHost : vexadaw::ScorePage::Host
{
    std::function<void()> onBeforeEdit, onEdited, onAuditionStop;
    std::function<void (int track, int pitch, float velocity)> onAuditionNote;
    std::function<void (const std::map<int, std::set<juce::uint64>>&)> onNoteSelection;
    std::function<void (const juce::String&)> onCompose, onExport;
    std::function<juce::Colour (int)> staffColour;
    std::function<double()> playheadBeat;
    std::function<bool()> isPlaying;
    std::function<juce::String()> songName;
    std::function<void (double)> onSeek;
    std::function<std::pair<double, double>()> loopRange;
    std::function<void (int, bool)> onMute, onSolo;
    std::function<bool (int)> isMuted, isSoloed;

    void scoreWillEdit() override { call (onBeforeEdit); }
    void scoreEdited() override { call (onEdited); }
    void auditionNote (int t, int p, float v) override { call (onAuditionNote, t, p, v); }
    void stopAudition() override { call (onAuditionStop); }
    void scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>& n) override { call (onNoteSelection, n); }
    void composeFromScore (const juce::String& prompt) override { call (onCompose, prompt); }
    void exportScore (const juce::String& kind) override { call (onExport, kind); }
    double transportBeat() const override { return playheadBeat ? playheadBeat() : -1.0; }
    bool transportPlaying() const override { return isPlaying && isPlaying(); }
    void seekTo (double beat) override { call (onSeek, beat); }
    std::pair<double, double> loopRegion() const override
    {
        return loopRange ? loopRange() : std::make_pair (-1.0, -1.0);
    }
    juce::String songTitle() const override { return songName ? songName() : juce::String(); }
    juce::Colour trackColour (int t) const override { return staffColour ? staffColour (t) : Palette::accent; }
    bool isTrackMuted (int t) const override { return isMuted && isMuted (t); }
    bool isTrackSoloed (int t) const override { return isSoloed && isSoloed (t); }
    void setTrackMuted (int t, bool on) override { call (onMute, t, on); }
    void setTrackSoloed (int t, bool on) override { call (onSolo, t, on); }

private:
    template <typename Function, typename... Args>
    static void call (const Function& f, Args&&... args)
    {
        if (f)
            f (std::forward<Args> (args)...);
    }
};

/** A song from JSON text (fails the test when it does not parse). */
vexadaw::Song songFrom (const juce::String& json);

/** The engraving showcase: ties across bars and systems, triplets, beams
    with sixteenth stubs, ledger lines, accidentals, dots, a kit, lyrics,
    dynamics, chords, sections and a tempo change. */
vexadaw::Song showcase();

/** Paints the page (already sized) into an image. */
juce::Image paint (vexadaw::ScorePage& page);

/** Writes a PNG into the build tree's score gallery; returns the file. */
juce::File writeGallery (const juce::Image& image, const juce::String& name);

/** A fresh temporary folder that is the HOME of the test process. */
juce::File home();

/** Removes the score preferences file, so that a page starts from the defaults. */
void prefsReset();

/** A synthetic mouse event at a point of the page. */
juce::MouseEvent mouse (vexadaw::ScorePage& page, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1);
} // namespace ScoreTest

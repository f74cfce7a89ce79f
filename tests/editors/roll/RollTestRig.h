#pragma once

#include "editors/roll/PianoRollEditor.h"
#include "session/SongSession.h"

#include <gtest/gtest.h>

/** A piano roll bound to track 0 of a song held by a SongSession; the rig
    is the roll's owner: it counts and records the calls, and rollWillEdit
    takes the session's undo snapshot, as the main component does for the
    docked roll. Events are synthetic but go through the component's own
    handlers. */
namespace RollTest
{
using namespace vexadaw;

inline Song songOf (double beats, std::vector<SongNote> notes = {}, const juce::String& key = "C")
{
    Song song;
    song.bpm = 120.0;
    song.lengthBars = beats / 4.0;
    song.key = key;
    SongTrack track;
    track.name = "keys";
    track.notes = std::move (notes);
    song.tracks.push_back (track);
    return song;
}

inline SongNote note (double start, double len, int pitch, double vel = 0.8, double chance = 1.0)
{
    return { start, len, pitch, vel, chance };
}

/** An owner for a roll that is only painted: nothing is edited or heard. */
struct QuietHost : PianoRollEditor::Host
{
    void rollWillEdit() override {}
    void rollEdited() override {}
    void rollNoteOn (int, int) override {}
    void rollNoteOff() override {}
    void takeNoteClicked (unsigned) override {}
    void rollClipboardChanged() override {}
};

struct Rig : PianoRollEditor::Host
{
    explicit Rig (const Song& song, int width = 1400, int height = 600)
        : session (folder.getFolder())
    {
        session.setSong (song, folder.getFolder().getChildFile ("rig.json"));
        roll.isLetterHeld = [this] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c) == held; };
        roll.clock = [this] { return now; };
        roll.setSize (width, height);
        roll.openTrack (&session.song(), 0, false);
        paintOnce();
    }

    /** Paints into an image: fits the view and lays out the chips, as the
        first paint on screen does. */
    juce::Image paintOnce()
    {
        juce::Image image (juce::Image::ARGB, roll.getWidth(), roll.getHeight(), true);
        juce::Graphics g (image);
        roll.paint (g);
        return image;
    }

    std::vector<SongNote>& notes() { return session.song().tracks[0].notes; }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1) const
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, const_cast<PianoRollEditor*> (&roll), const_cast<PianoRollEditor*> (&roll), when,
                                 p, when, clicks, false);
    }

    /** Press, optional drags through the points, release. */
    void gesture (juce::Point<float> from, std::vector<juce::Point<float>> through = {}, juce::ModifierKeys mods = {})
    {
        roll.mouseDown (event (from, mods));
        for (auto p : through)
            roll.mouseDrag (event (p, mods));
        roll.mouseUp (event (through.empty() ? from : through.back(), mods));
    }

    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {}, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails w{};
        w.deltaX = deltaX;
        w.deltaY = deltaY;
        roll.mouseWheelMove (event (at, mods), w);
    }

    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        return roll.keyPressed (juce::KeyPress (code, mods, text));
    }

    /** Centre of the note's painted rectangle. */
    juce::Point<float> centreOf (size_t index) const
    {
        return roll.noteRect (session.song().tracks[0].notes[index]).getCentre();
    }

    juce::Point<float> at (double beat, int pitch) const
    {
        return { (float)roll.beatToX (beat), (float)(roll.rowTop (roll.rowOfPitch (pitch)) + roll.rowHeight() * 0.5) };
    }

    struct Folder
    {
        Folder() { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }
        juce::File getFolder() const { return dir; }
        juce::File dir =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("roll-rig", "", false);
    } folder;
    void rollWillEdit() override
    {
        ++willEdits;
        session.snapshotUndo();
    }
    void rollEdited() override { ++changes; }
    void rollNoteOn (int pitch, int velocity) override { auditions.emplace_back (pitch, velocity); }
    void rollNoteOff() override { ++noteOffs; }
    void takeNoteClicked (unsigned index) override { takeClicks.push_back (index); }
    void rollClipboardChanged() override { ++clipboardChanges; }

    SongSession session;
    PianoRollEditor roll{ *this };
    int willEdits = 0, changes = 0;
    std::vector<std::pair<int, int>> auditions; ///< pitch, velocity
    int noteOffs = 0, clipboardChanges = 0;
    std::vector<unsigned> takeClicks;
    juce::juce_wchar held = 0;
    juce::int64 now = 100000;
};

inline const juce::ModifierKeys ctrl{ juce::ModifierKeys::commandModifier };
inline const juce::ModifierKeys shift{ juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys alt{ juce::ModifierKeys::altModifier };
inline const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };

/** Notes equal field by field, exactly (undo must restore them bit for bit). */
inline void expectSameNotes (const std::vector<SongNote>& a, const std::vector<SongNote>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].start, b[i].start) << "note " << i;
        EXPECT_EQ (a[i].len, b[i].len) << "note " << i;
        EXPECT_EQ (a[i].pitch, b[i].pitch) << "note " << i;
        EXPECT_EQ (a[i].vel, b[i].vel) << "note " << i;
        EXPECT_EQ (a[i].chance, b[i].chance) << "note " << i;
    }
}
} // namespace RollTest

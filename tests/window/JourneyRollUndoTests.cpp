// Journeys through the docked piano roll of the real main component, on the
// (virtual) screen: each edit a user makes in the roll, by a key or a mouse
// gesture delivered through the window's peer, changes the song, and one
// click on the toolbar's Undo brings the track's notes back exactly, with no
// undo step left over that the user never made. Runs in window_hand_tests
// (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "editors/roll/PianoRollEditor.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vexadaw;
using vexadaw::test::findButton;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace roll_undo
{
/** 120 bpm, 4 bars: a keys track whose third note sits off the grid, so a
    quantize has something to do. */
const char* rollSong = R"({"bpm": 120, "lengthBars": 4, "tracks": [
    {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
     "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8},
               {"start": 2, "len": 1, "pitch": 64, "vel": 0.8},
               {"start": 4.1, "len": 0.5, "pitch": 67, "vel": 0.8}]}]})";

juce::String describe (const std::vector<SongNote>& notes)
{
    juce::String text;
    for (const auto& n : notes)
        text << "[" << n.start << " " << n.len << " " << n.pitch << " " << n.vel << " " << n.chance << "] ";
    return text;
}

/** The window on the screen with the keys track open in the docked roll; keys
    and mouse gestures reach it through the window's peer as the user's do. */
struct RollOnScreen : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "rolled" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    bool written = song ("rolled").replaceWithText (rollSong);
    MainComponent mc;
    PianoRollEditor& roll = mc.getPianoRoll();
    juce::int64 clock = juce::Time::currentTimeMillis();

    RollOnScreen()
    {
        mc.setSize (1500, 950);
        mc.addToDesktop (0);
        mc.setVisible (true);
        mc.editTrackInRoll (0, false);
    }

    ~RollOnScreen() { mc.removeFromDesktop(); }

    /** False unless the song was written and the roll shows it, has painted
        its notes and holds the keyboard focus. */
    bool ready()
    {
        if (! written || mc.getPeer() == nullptr || ! roll.isShowing() || mc.getSession().song().tracks.empty())
            return false;
        roll.createComponentSnapshot (roll.getLocalBounds()); // the first paint fits the rows
        return waitFor (
            [&]
            {
                roll.grabKeyboardFocus();
                return roll.hasKeyboardFocus (false);
            },
            10000);
    }

    const std::vector<SongNote>& notes() { return mc.getSession().song().tracks[0].notes; }

    void key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        mc.getPeer()->handleKeyPress (juce::KeyPress (code, mods, text));
    }
    void type (char c) { key (c, {}, (juce::juce_wchar)c); }
    void ctrl (char c) { key (c, juce::ModifierKeys::ctrlModifier); }

    /** A point of the roll in the peer's coordinates. */
    juce::Point<float> inPeer (juce::Point<float> local) { return mc.getLocalPoint (&roll, local); }

    /** True when a mouse event at this roll point reaches the roll itself. */
    bool reachable (juce::Point<float> local) { return mc.getComponentAt (inPeer (local).roundToInt()) == &roll; }

    void mouse (juce::Point<float> local, juce::ModifierKeys mods)
    {
        clock += 50;
        mc.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (local), mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, clock);
    }

    /** Press, move in steps, release: a drag (or a click when to == from). */
    void drag (juce::Point<float> from, juce::Point<float> to, bool right = false)
    {
        clock += 1000; // never a double click with the previous gesture
        const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        mouse (from, juce::ModifierKeys (button));
        for (int step = 1; step <= 4; ++step)
            mouse (from + (to - from) * (float)step / 4.0f, juce::ModifierKeys (button));
        mouse (to, {});
    }
    void click (juce::Point<float> at, bool right = false) { drag (at, at, right); }

    juce::Rectangle<float> noteBox (int index) { return roll.noteRect (notes()[(size_t)index]); }
    juce::Point<float> centreOf (int index) { return noteBox (index).getCentre(); }
    juce::Point<float> pointAt (double beat, int pitch)
    {
        return { (float)roll.beatToX (beat), (float)(roll.rowTop (roll.rowOfPitch (pitch)) + roll.rowHeight() * 0.5) };
    }
};

using Notes = std::vector<SongNote>;

/** One edit: what the user does, and what the track's notes then show. */
struct RollEdit
{
    const char* name;
    std::function<void (RollOnScreen&)> make;
    std::function<bool (const Notes& before, const Notes& after)> shows;
};

bool hasNote (const Notes& notes, int pitch, double from, double to)
{
    return std::any_of (notes.begin(), notes.end(),
                        [&] (const SongNote& n) { return n.pitch == pitch && n.start >= from && n.start < to; });
}

const std::vector<RollEdit> rollEdits = {
    { "Delete removes the selected notes",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.key (juce::KeyPress::deleteKey);
      },
      [] (const Notes&, const Notes& after) { return after.empty(); } },
    { "Up transposes the clicked note a semitone",
      [] (RollOnScreen& r)
      {
          r.click (r.centreOf (1));
          r.key (juce::KeyPress::upKey);
      },
      [] (const Notes& before, const Notes& after) {
          return after.size() == 3 && after[1].pitch == 65 && after[0].pitch == 60 && after[2].pitch == before[2].pitch;
      } },
    { "Shift+Down transposes every note an octave",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier);
      },
      [] (const Notes& before, const Notes& after)
      {
          return after.size() == 3 && after[0].pitch == before[0].pitch - 12 &&
                 after[1].pitch == before[1].pitch - 12 && after[2].pitch == before[2].pitch - 12;
      } },
    { "Right moves every note later",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.key (juce::KeyPress::rightKey);
      },
      [] (const Notes& before, const Notes& after)
      {
          return after.size() == 3 && after[0].start > before[0].start && after[1].start > before[1].start &&
                 after[2].start > before[2].start;
      } },
    { "Left moves the clicked note earlier",
      [] (RollOnScreen& r)
      {
          r.click (r.centreOf (1));
          r.key (juce::KeyPress::leftKey);
      },
      [] (const Notes& before, const Notes& after)
      { return after.size() == 3 && after[1].start < before[1].start && after[0].start == before[0].start; } },
    { "Ctrl+V pastes the copied notes",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.ctrl ('c');
          r.ctrl ('v');
      },
      [] (const Notes&, const Notes& after) { return after.size() == 6; } },
    { "Ctrl+D duplicates the selection",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.ctrl ('d');
      },
      [] (const Notes&, const Notes& after) { return after.size() == 6 && hasNote (after, 60, 4.0, 16.0); } },
    { "Ctrl+B repeats the clicked note to the right",
      [] (RollOnScreen& r)
      {
          r.click (r.centreOf (0));
          r.ctrl ('b');
      },
      [] (const Notes&, const Notes& after) { return after.size() == 4 && hasNote (after, 60, 0.5, 16.0); } },
    { "Ctrl+L makes the notes legato",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.ctrl ('l');
      },
      [] (const Notes& before, const Notes& after)
      { return after.size() == 3 && after[0].len > before[0].len && after[1].len > before[1].len; } },
    { "Q quantizes the off-grid note",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          r.type ('q');
      },
      [] (const Notes&, const Notes& after) { return after.size() == 3 && std::abs (after[2].start - 4.0) < 1e-9; } },
    { "a click on an empty cell draws a note", [] (RollOnScreen& r) { r.click (r.pointAt (8.1, 62)); },
      [] (const Notes&, const Notes& after) { return after.size() == 4 && hasNote (after, 62, 8.0, 8.5); } },
    { "a right click erases a note", [] (RollOnScreen& r) { r.click (r.centreOf (0), true); },
      [] (const Notes&, const Notes& after) { return after.size() == 2 && ! hasNote (after, 60, 0.0, 16.0); } },
    { "a drag moves a note in time and pitch",
      [] (RollOnScreen& r)
      {
          const auto from = r.centreOf (0);
          r.drag (from, from + (r.pointAt (6.0, 62) - r.pointAt (0.0, 60)));
      },
      [] (const Notes&, const Notes& after)
      { return after.size() == 3 && hasNote (after, 62, 5.0, 7.0) && ! hasNote (after, 60, 0.0, 16.0); } },
    { "a drag on a note's right edge lengthens it",
      [] (RollOnScreen& r)
      {
          const auto box = r.noteBox (1);
          const auto edge = juce::Point<float> (box.getRight() - 2.0f, box.getCentreY());
          r.drag (edge, edge.translated ((float)(2.0 * r.roll.pixelsPerBeat()), 0.0f));
      },
      [] (const Notes& before, const Notes& after)
      { return after.size() == 3 && after[1].len > before[1].len + 1.0 && after[1].start == before[1].start; } },
    { "a drag down the velocity lane lowers a note's velocity",
      [] (RollOnScreen& r)
      {
          const auto x = (float)r.roll.beatToX (2.0) + 2.0f;
          const auto laneTop = (float)(r.roll.getHeight() - r.roll.velocityLaneHeight());
          r.drag ({ x, laneTop + 6.0f }, { x, (float)r.roll.getHeight() - 6.0f });
      },
      [] (const Notes& before, const Notes& after)
      { return after.size() == 3 && after[1].vel < before[1].vel && after[0].vel == before[0].vel; } },
    { "Alt+wheel down over the selection lowers its velocity",
      [] (RollOnScreen& r)
      {
          r.ctrl ('a');
          const auto at = r.centreOf (1);
          juce::MouseWheelDetails wheel{};
          wheel.deltaY = -0.5f;
          const auto now = juce::Time::getCurrentTime();
          const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at,
                                        juce::ModifierKeys::altModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &r.roll, &r.roll,
                                        now, at, now, 0, false);
          r.roll.mouseWheelMove (event, wheel);
      },
      [] (const Notes& before, const Notes& after)
      { return after.size() == 3 && after[0].vel < before[0].vel && after[2].vel < before[2].vel; } },
};

/** One row: the roll on the screen, the edit made, then one click on Undo. */
void checkRollEdit (const RollEdit& edit)
{
    RollOnScreen r;
    ASSERT_TRUE (r.ready()) << "the roll is not on the screen with the keyboard focus";
    auto* undo = findButton (r.mc, "Undo");
    ASSERT_NE (undo, nullptr);
    ASSERT_FALSE (undo->isEnabled()) << "opening the roll left an undo step";
    for (int i = 0; i < (int)r.notes().size(); ++i)
        ASSERT_TRUE (r.reachable (r.centreOf (i))) << "note " << i << " is covered";

    const auto before = r.notes();
    edit.make (r);
    ASSERT_TRUE (edit.shows (before, r.notes())) << "the song shows " << describe (r.notes());
    ASSERT_TRUE (undo->isEnabled()) << "the edit left nothing to undo";

    ASSERT_TRUE (vexadaw::test::clickButton (*undo));
    EXPECT_EQ (describe (r.notes()), describe (before)) << "Undo did not bring the notes back";
    EXPECT_FALSE (undo->isEnabled()) << "one edit left more than one undo step";
}
} // namespace roll_undo

using namespace roll_undo;

TEST (JourneyRollUndo, EachRollEditIsOneStepTheWindowsUndoTakesBack)
{
    for (const auto& edit : rollEdits)
    {
        SCOPED_TRACE (edit.name);
        checkRollEdit (edit);
    }
}

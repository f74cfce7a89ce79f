// What you hear follows the song: one table of edits, each made through the
// control a user touches in one editor (the docked roll, the score page, the
// lanes, the mixer, the rack, the take's KEEP), then checked with the window
// still on that editor and again after leaving it each way (the back button,
// Escape, each view segment). After Play, the playing edit's notes, mutes,
// solos, gains, pans, sends and effects must equal those of a fresh build of
// the song the window now holds. A note auditioned by hand in the roll or on
// the score must fall silent when it is let go. Runs in window_hand_tests (Xvfb, JACK dummy).
#include "WindowTestSupport.h"
#include "builder/EditBuilder.h"
#include "editors/roll/PianoRollEditor.h"
#include "editors/score/ScorePage.h"
#include "engine/plugins/AuxPlugins.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "live/LiveEdit.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/MainComponent.h"
#include "window/painting/ViewSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vexadaw::hearTests
{
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** Two organ tracks; A has eight notes, a -12 dB trim and a send to the bus
    "verb"; B one long note. */
const char* hearSong = R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb"}], "tracks": [
    {"name": "A", "source": {"kind": "faust", "id": "organ_soul"},
     "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 2, "len": 1, "pitch": 62, "vel": 0.8},
               {"start": 4, "len": 1, "pitch": 64, "vel": 0.8}, {"start": 6, "len": 1, "pitch": 65, "vel": 0.8},
               {"start": 8, "len": 1, "pitch": 67, "vel": 0.8}, {"start": 10, "len": 1, "pitch": 69, "vel": 0.8},
               {"start": 12, "len": 1, "pitch": 71, "vel": 0.8}, {"start": 14, "len": 1, "pitch": 72, "vel": 0.8}],
     "fx": [{"id": "fx_trim", "params": {"level": -12}}], "sends": [{"bus": "verb", "gainDb": -6}]},
    {"name": "B", "source": {"kind": "faust", "id": "organ_soul"},
     "notes": [{"start": 0, "len": 8, "pitch": 48, "vel": 0.8}]}]})";

// Must be constructed before the MainComponent in each test: the variables and the song file then
// exist when the window starts, and since locals go in reverse order the window is gone before its
// folder is.
struct Desk : FixtureRoot
{
    // The value must be the same name as the song file written in the constructor below.
    ScopedEnv songVariable{ "VEXADAW_SONG", "hear" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    Desk() { song ("hear").replaceWithText (hearSong); }
};

// Rounds to a fixed number of places so that two edits can be compared as text without float
// noise.
juce::String num (double v, int places = 3)
{
    const double scale = std::pow (10.0, places);
    const double r = std::round (v * scale) / scale;
    // Rounding a tiny negative leaves -0.0, which could print with a minus sign: -0.0002 at 3
    // places becomes -0.0 here and is written as plain zero, equal to a true 0.
    return juce::String (r == 0.0 ? 0.0 : r, places);
}

/** What an edit plays: per track its flags, fader, effects, sends and notes
    (song beats from the edit's tempo map, cut at the clip's end). */
juce::String heard (engine::Edit& edit)
{
    // One line of text per track, so that a single string comparison covers the whole edit and a
    // failure prints both versions in full.
    juce::String text;
    const auto& tempo = edit.getTempoSequence();
    const auto tracks = edit.getAudioTracks();
    for (int i = 0; i < tracks.size(); ++i)
    {
        auto* t = tracks[i];
        text << "#" << i << " " << t->getName() << (t->isMuted() ? " M" : "") << (t->isSolo() ? " S" : "");
        if (auto v = t->getVolumePlugin())
            text << " vol " << num (v->getVolumeDb()) << " pan " << num (v->getPan());
        for (auto* plugin : t->getPluginList().getPlugins())
        {
            // The fader is already in the text as vol and pan, and a level meter does not change
            // the sound, so neither is listed as an effect.
            if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) != nullptr ||
                dynamic_cast<engine::LevelMeterPlugin*> (plugin) != nullptr)
                continue;
            // Effects are written in chain order, so a moved effect, a missing one or one switched
            // off each gives a different text.
            text << " [" << plugin->getName() << (plugin->isEnabled() ? "" : " off");
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin))
                text << " " << num (send->getGainDb());
            text << "]";
        }
        juce::StringArray notes;
        for (auto* clip : t->getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
            {
                const auto range = clip->getEditTimeRange();
                // Note starts are relative to the clip, so the clip's own start in beats is added
                // below to get song beats.
                const double from = tempo.timeToBeats (range.getStart()), to = tempo.timeToBeats (range.getEnd());
                for (const auto& n : midi->getSequence().getNotes())
                {
                    const double start = from + n.startBeat;
                    // A note that starts outside its clip is not heard and is left out; the 1e-6
                    // absorbs rounding from the time-to-beat conversion. For a clip over beats 0
                    // to 16, a note at 16 is dropped, while one at 15.5 with length 1 stays and is
                    // written as 0.5 long.
                    if (start < from - 1e-6 || start >= to - 1e-6)
                        continue;
                    notes.add (num (start) + ":" + num (std::min (n.lengthBeats, to - start)) + ":" +
                               juce::String (n.pitch) + ":" + juce::String (n.velocity));
                }
            }
        // Sorting removes the order of clips and notes from the comparison. It is an order of
        // text, with 10.000 before 2.000, which does no harm because both sides are sorted the
        // same way.
        notes.sort (false);
        text << " notes " << notes.joinIntoString (" ") << "\n";
    }
    return text;
}

/** A fresh build of the song the window holds, with the window's solos. */
juce::String heardFresh (MainComponent& mc)
{
    // The song goes through its text form and back, so the fresh edit is built from what a saved
    // song would hold, and the window's own song is not touched.
    Song copy;
    const auto text = songToText (mc.getSession().song());
    EXPECT_TRUE (parseSongText (text, copy));
    auto fresh = buildEdit (mc.getLiveEdit()->getEngine(), copy, 0);
    // This string cannot match a track listing, which starts with "#", so a failed build shows up
    // as a failed comparison instead of a crash.
    if (fresh == nullptr)
        return "no fresh edit";
    // Solos are read from the live edit by track index and not from the song text. Without this
    // copy the mixer's S row would see no change, and a soloed track would differ from the fresh
    // build.
    const auto soloed = mc.getLiveEdit()->getSoloSet();
    const auto tracks = fresh->getAudioTracks();
    for (int i = 0; i < tracks.size(); ++i)
        tracks[i]->setSolo (soloed.count (i) > 0);
    return heard (*fresh);
}

// The point is in c's own coordinates. It is also given as the press position, so each event
// reports no distance from the drag's start; a component under test has to remember the mouseDown
// itself.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, clicks, false);
}

// Calls the handlers directly, with no hit test and no search for a child under the point. So c
// must be the very component whose handler is to act, not a parent of it.
void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    c.mouseDown (mouseAt (c, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    c.mouseUp (mouseAt (c, at, mods));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseAt (c, from, left));
    // Four moves at a quarter, half, three quarters and the whole of the way: from x 100 to 200
    // they land at 125, 150, 175 and 200. The last one is exactly on the target, where the button
    // is then released.
    for (int step = 1; step <= 4; ++step)
        c.mouseDrag (mouseAt (c, from + (to - from) * (float)step / 4.0f, left));
    c.mouseUp (mouseAt (c, to));
}

// Goes straight to c, so keyboard focus plays no part. The result says whether c used the key.
bool key (juce::Component& c, int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
{
    return c.keyPressed (juce::KeyPress (code, mods, text));
}

bool ctrl (juce::Component& c, char letter)
{
    return key (c, letter, juce::ModifierKeys::ctrlModifier);
}

// Searches depth first, testing each child before its descendants, and returns the first match, or
// null when there is none.
ViewSwitch* findViewSwitch (juce::Component& parent)
{
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
    {
        auto* child = parent.getChildComponent (i);
        if (auto* views = dynamic_cast<ViewSwitch*> (child))
            return views;
        if (auto* found = findViewSwitch (*child))
            return found;
    }
    return nullptr;
}

void clickView (MainComponent& mc, int segment)
{
    if (auto* views = findViewSwitch (mc))
    {
        const float w = (float)views->getWidth();
        // Aims at the middle of the segment, taking all segments as equally wide. With five
        // segments over 500 pixels, segment 1 would be pressed at 500 * 1.5 / 5 = 150.
        const float x = w * ((float)segment + 0.5f) / (float)ViewSwitch::numSegments;
        press (*views, { x, (float)views->getHeight() / 2.0f });
        return;
    }
    ADD_FAILURE() << "no view switch";
}

// Zero-based positions in the view switch, used by clickView to work out x. They must follow the
// order in which ViewSwitch lays out its segments.
constexpr int arrange = 1, scoreView = 2, mixView = 3, liveView = 4;

/** The editors, each entered the way a user does. */
enum class Editor
{
    roll,
    score,
    lanes,
    mixer,
    rack,
    take
};

// ASSERT_* needs a function that returns void, and a failure here ends only this function: the
// caller goes on with its next step.
void enter (MainComponent& mc, Editor editor)
{
    switch (editor)
    {
        case Editor::roll:
            // After the "still on the editor" exit the roll is still open, and the next repetition
            // carries on in it without opening it again.
            if (! mc.getPianoRoll().isVisible())
            {
                clickView (mc, arrange);
                mc.editTrackInRoll (0, false); // a double-click on the lane
            }
            ASSERT_TRUE (mc.getPianoRoll().isVisible());
            mc.getPianoRoll().createComponentSnapshot ({ 0, 0, 4, 4 }); // the first paint fits the rows
            break;
        case Editor::score:
            clickView (mc, scoreView);
            ASSERT_TRUE (mc.getScorePage().isVisible());
            mc.getScorePage().ensureLayout();
            break;
        case Editor::lanes:
        // No row of the table uses Editor::take; it serves exitsOf, where the kept-take test asks
        // for its ways out.
        case Editor::take:
            clickView (mc, arrange);
            break;
        case Editor::mixer:
            clickView (mc, mixView);
            ASSERT_TRUE (mc.getMixer().isVisible());
            break;
        case Editor::rack:
            clickView (mc, arrange);
            mc.openRack (0, 0); // the lane's FX chip
            ASSERT_TRUE (mc.getRack().isVisible());
            mc.getRack().createComponentSnapshot ({ 0, 0, 4, 4 });
            break;
    }
}

/** One way of leaving an editor. */
struct Exit
{
    const char* name;
    // Returns void so that the functions stored here can use ASSERT_*.
    std::function<void (MainComponent&)> leave;
};

// Comes first in each list of exitsOf, so the first check of a row is made before any view has
// been left.
const Exit stay{ "still on the editor", [] (MainComponent&) {} };
const Exit backButton{ "the back button", [] (MainComponent& mc)
                       {
                           auto* back = vexadaw::test::findButton (mc, "< A");
                           ASSERT_NE (back, nullptr);
                           ASSERT_TRUE (vexadaw::test::clickButton (*back));
                       } };
const Exit escape{ "Escape", [] (MainComponent& mc) { mc.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } };
Exit segment (const char* name, int view)
{
    return { name, [view] (MainComponent& mc) { clickView (mc, view); } };
}

// A segment that leads back to the editor's own view is not listed as a way out. The length of the
// list is also the number of times a row's edit is made: seven for the roll, four for the others.
std::vector<Exit> exitsOf (Editor editor)
{
    const auto toArrange = segment ("the ARRANGE segment", arrange);
    const auto toScore = segment ("the SCORE segment", scoreView);
    const auto toMix = segment ("the MIX segment", mixView);
    const auto toLive = segment ("the LIVE segment", liveView);
    switch (editor)
    {
        case Editor::roll:
            return { stay, backButton, escape, toArrange, toScore, toMix, toLive };
        case Editor::score:
            return { stay, toArrange, toMix, toLive };
        case Editor::lanes:
        case Editor::rack:
        case Editor::take:
            return { stay, toScore, toMix, toLive };
        case Editor::mixer:
            return { stay, toArrange, toScore, toLive };
    }
    return { stay };
}

/** The roll's point for a beat and pitch. */
juce::Point<float> rollPoint (PianoRollEditor& roll, double beat, int pitch)
{
    // Half a row is added so that the point lies in the middle of the pitch's row and not on the
    // border with its neighbour.
    return { (float)roll.beatToX (beat), (float)(roll.rowTop (roll.rowOfPitch (pitch)) + roll.rowHeight() * 0.5) };
}

// Looks the note up in the song as it is now, so after an earlier repetition the same index may be
// another note or the same one in a new place.
juce::Point<float> rollNote (MainComponent& mc, int index)
{
    auto& roll = mc.getPianoRoll();
    const auto& notes = mc.getSession().song().tracks[0].notes;
    if (! juce::isPositiveAndBelow (index, (int)notes.size()))
    {
        ADD_FAILURE() << "no note " << index;
        return {};
    }
    return roll.noteRect (notes[(size_t)index]).getCentre();
}

juce::Point<float> scoreHead (MainComponent& mc, int note)
{
    auto& page = mc.getScorePage();
    page.ensureLayout();
    // Heads are laid out in page coordinates, so the scroll is taken off to get a point on the
    // component: a head at y 500 with the page scrolled by 120 is pressed at 380.
    for (const auto& box : page.geometry().heads)
        if (box.track == 0 && box.note == note)
            return box.box.getCentre().translated (0.0f, (float)-page.getScroll());
    ADD_FAILURE() << "no head for note " << note;
    return {};
}

/** Ctrl+clicks the middle of the first note of A's lane: it alone is picked. */
void pickLaneNote (MainComponent& mc)
{
    if (! mc.getBlockSelection().empty())
        mc.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // Escape clears the last pick
    auto& lane = *mc.getLanePanel().getLane (0);
    lane.createComponentSnapshot (lane.getLocalBounds());
    const auto body = lane.bodyBounds();
    // Scans columns from the left, so the first one that hits belongs to the earliest note. The
    // point tested and the point pressed are both 3 pixels right of x.
    for (int x = body.getX(); x < body.getRight(); x += 2)
    {
        int top = -1, bottom = -1;
        // The first hit sets both top and bottom, later hits move only bottom. Hits from y 40 to
        // 44 give 40 and 44, and the press lands at 42.
        for (int y = body.getY(); y < body.getBottom(); ++y)
            if (lane.noteAt ({ x + 3, y }) >= 0)
                bottom = top < 0 ? (top = y) : y;
        if (top >= 0)
        {
            press (lane, { (float)x + 3.0f, (float)(top + bottom) / 2.0f }, juce::ModifierKeys::ctrlModifier);
            ASSERT_EQ (mc.getBlockSelection().noteCount(), 1);
            return;
        }
    }
    ADD_FAILURE() << "no note on A's lane";
}

// Worked out anew on each call, because the strip's place depends on the mixer's current
// horizontal scroll.
StripRows stripOf (MainComponent& mc, int track)
{
    auto& mixer = mc.getMixer();
    return stripLayout (mixer.geometry().trackStrip (track, mixer.scrollX), false);
}

juce::Point<float> rowPoint (const juce::Rectangle<int>& row, float fx, float fy)
{
    return { (float)row.getX() + fx * (float)row.getWidth(), (float)row.getY() + fy * (float)row.getHeight() };
}

// The same button starts and stops, so the transport is at rest again for the next edit. Callers
// compare the live edit after this, once Play has had to bring it up to date.
void playAndStop (MainComponent& mc)
{
    auto& play = mc.getPlayButton();
    ASSERT_TRUE (vexadaw::test::clickButton (play));
    ASSERT_TRUE (vexadaw::test::clickButton (play));
}

/** One edit: the editor it is made in and what the user does there (the
    n-th time: each repetition changes the song again). */
struct Row
{
    const char* what;
    Editor editor;
    std::function<void (MainComponent&, int n)> edit;
    bool changesTheSong = true;                        ///< false where the edit is taken back (undo)
    // Runs before checkRow records the song, so what it changes is not mistaken for the effect of
    // the edit.
    std::function<void (MainComponent&)> prepare = {}; ///< on the editor, before the edit
};

const std::vector<Row>& rows()
{
    // Built once, on the first call. In the first row, n runs from 0 to 6 and the clicks fall at
    // beats 1.1, 3.1 up to 13.1. A's notes fill beats 0 to 1, 2 to 3 and so on, so each click
    // finds an empty cell in a gap.
    static const std::vector<Row> table{
        // The docked roll.
        { "roll: a click on an empty cell draws a note", Editor::roll,
          [] (MainComponent& mc, int n)
          { press (mc.getPianoRoll(), rollPoint (mc.getPianoRoll(), 1.1 + 2.0 * n, 55 + n)); } },
        { "roll: Delete removes the clicked note", Editor::roll,
          [] (MainComponent& mc, int)
          {
              // Index 0 is whichever note is first now. Seven repetitions take seven of A's eight
              // notes, so there is still one to click each time.
              press (mc.getPianoRoll(), rollNote (mc, 0));
              key (mc.getPianoRoll(), juce::KeyPress::deleteKey);
          } },
        { "roll: a drag moves a note", Editor::roll,
          [] (MainComponent& mc, int)
          {
              auto& roll = mc.getPianoRoll();
              const auto from = rollNote (mc, 1);
              // The difference of two roll points is a pure offset, here one beat right and one
              // row down, whatever the scroll. The first drag takes the note at beat 2, pitch 62
              // towards beat 3, pitch 61.
              drag (roll, from, from + (rollPoint (roll, 1.0, 59) - rollPoint (roll, 0.0, 60)));
          } },
        { "roll: Alt+wheel lowers the selection's velocity", Editor::roll,
          [] (MainComponent& mc, int)
          {
              auto& roll = mc.getPianoRoll();
              // Selects all notes before the wheel turns. Each of the seven turns must still lower
              // some velocity, or checkRow reports that the edit changed nothing.
              ctrl (roll, 'a');
              juce::MouseWheelDetails wheel{};
              wheel.deltaY = -0.5f;
              roll.mouseWheelMove (mouseAt (roll, rollNote (mc, 1), juce::ModifierKeys::altModifier, 0), wheel);
          } },
        { "roll: Ctrl+C, Ctrl+V pastes a note", Editor::roll,
          [] (MainComponent& mc, int)
          {
              auto& roll = mc.getPianoRoll();
              press (roll, rollNote (mc, 2));
              ctrl (roll, 'c');
              ctrl (roll, 'v');
          } },
        { "roll: Ctrl+Z takes a drawn note back", Editor::roll,
          [] (MainComponent& mc, int n)
          {
              auto& roll = mc.getPianoRoll();
              press (roll, rollPoint (roll, 1.6 + 2.0 * n, 53));
              // Playing here puts the drawn note into the live edit first. The comparison after
              // the undo then fails if the note is still in what plays.
              playAndStop (mc);
              // Sent to the window and not to the roll; the assertion makes sure the window took
              // the key.
              ASSERT_TRUE (mc.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
          },
          false },
        // The score page.
        { "score: N then C inserts a note", Editor::score,
          [] (MainComponent& mc, int)
          {
              auto& page = mc.getScorePage();
              press (page, scoreHead (mc, 1));
              // Letters are passed both as key code and as typed character, as a real key press
              // carries both.
              key (page, 'n', {}, 'n');
              key (page, 'c', {}, 'c');
              key (page, 'n', {}, 'n');
          } },
        { "score: Delete removes the clicked note", Editor::score,
          [] (MainComponent& mc, int)
          {
              press (mc.getScorePage(), scoreHead (mc, 0));
              key (mc.getScorePage(), juce::KeyPress::deleteKey);
          } },
        { "score: Up transposes the clicked note", Editor::score,
          [] (MainComponent& mc, int)
          {
              press (mc.getScorePage(), scoreHead (mc, 1));
              key (mc.getScorePage(), juce::KeyPress::upKey);
          } },
        { "score: Ctrl+Z takes a deletion back", Editor::score,
          [] (MainComponent& mc, int)
          {
              press (mc.getScorePage(), scoreHead (mc, 0));
              key (mc.getScorePage(), juce::KeyPress::deleteKey);
              // As in the roll's undo row, the deletion has to reach the playing edit before it is
              // taken back.
              playAndStop (mc);
              ASSERT_TRUE (mc.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
          },
          false },
        // The lanes.
        { "lanes: Right moves the clicked note", Editor::lanes,
          [] (MainComponent& mc, int)
          {
              pickLaneNote (mc);
              // The key goes to the window, which holds the block selection that pickLaneNote has
              // just made, and not to the lane.
              mc.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
          } },
        { "lanes: Delete removes the clicked note", Editor::lanes,
          [] (MainComponent& mc, int)
          {
              pickLaneNote (mc);
              mc.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
          } },
        { "lanes: Ctrl+D duplicates the clicked note", Editor::lanes,
          [] (MainComponent& mc, int)
          {
              pickLaneNote (mc);
              ctrl (mc, 'd');
          } },
        // The mixer.
        { "mixer: a press on the fader", Editor::mixer,
          [] (MainComponent& mc, int n)
          { press (mc.getMixer(), rowPoint (stripOf (mc, 0)[StripRows::fader], 0.5f, n % 2 == 0 ? 0.6f : 0.1f)); } },
        { "mixer: the strip's M", Editor::mixer,
          [] (MainComponent& mc, int)
          { press (mc.getMixer(), rowPoint (stripOf (mc, 1)[StripRows::muteSolo], 0.25f, 0.5f)); } },
        { "mixer: the strip's S", Editor::mixer,
          [] (MainComponent& mc, int)
          { press (mc.getMixer(), rowPoint (stripOf (mc, 1)[StripRows::muteSolo], 0.75f, 0.5f)); } },
        { "mixer: the pan pill", Editor::mixer,
          [] (MainComponent& mc, int n)
          { press (mc.getMixer(), rowPoint (stripOf (mc, 0)[StripRows::pan], n % 2 == 0 ? 0.0f : 0.99f, 0.5f)); } },
        { "mixer: the send row", Editor::mixer,
          [] (MainComponent& mc, int n)
          {
              // Like the fader and pan rows, this alternates between two far points by the parity
              // of n. Pressing the same point twice would leave the value as it was and fail
              // checkRow's test for a changed song. The 1 pixel offsets keep the press inside the
              // row.
              const auto row = stripOf (mc, 0)[StripRows::sends];
              press (mc.getMixer(), { (float)row.getX() + 2.0f,
                                      n % 2 == 0 ? (float)row.getBottom() - 1.0f : (float)row.getY() + 1.0f });
          } },
        // The rack.
        { "rack: + FX adds an effect", Editor::rack,
          [] (MainComponent& mc, int) {
              mc.getRack().appendFx (SongFx{ "fx_chorus", "faustfx", "", false, {} });
          } }, // the menu's choice
        { "rack: the module's dot bypasses it", Editor::rack,
          [] (MainComponent& mc, int)
          {
              auto* module = mc.getRack().getModule (0);
              ASSERT_NE (module, nullptr);
              // A point in the module's own coordinates, since press hands it straight to the
              // module.
              press (*module, { 13.0f, 10.0f });
          } },
        { "rack: the module's X removes it", Editor::rack,
          [] (MainComponent& mc, int)
          {
              auto& rack = mc.getRack();
              rack.createComponentSnapshot ({ 0, 0, 4, 4 });
              auto* module = rack.getModule (0);
              ASSERT_NE (module, nullptr);
              // Measured from the right edge, so it follows the module's width: 186.5 on a module
              // 200 wide.
              press (*module, { (float)module->getWidth() - 13.5f, 10.0f });
              // Without running the message loop here the song would still hold the effect when
              // checkRow looks for a change.
              juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the removal is posted
          },
          true,
          [] (MainComponent& mc)
          {
              // The first repetition removes the song's own trim. The later ones find the rack
              // empty and need a new effect to remove.
              if (mc.getRack().getNumModules() == 0)
                  mc.getRack().appendFx (SongFx{ "fx_chorus", "faustfx", "", false, {} });
          } },
    };
    return table;
}

// Each row gets a song and a window of its own, so rows cannot affect one another. Within a row
// the edits pile up from one exit to the next.
void checkRow (const Row& row)
{
    Desk desk;
    MainComponent mc;
    mc.setSize (1500, 950);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    int n = 0;
    for (const auto& exit : exitsOf (row.editor))
    {
        SCOPED_TRACE (exit.name);
        enter (mc, row.editor);
        if (row.prepare)
            row.prepare (mc);
        const auto before = heardFresh (mc);
        row.edit (mc, n++);
        // Guards against a click that missed: the song and the playing edit would then agree, and
        // the check below would pass without having tested anything.
        if (row.changesTheSong)
            ASSERT_NE (heardFresh (mc), before) << "the edit changed nothing";
        exit.leave (mc);
        playAndStop (mc);
        // The live edit is fetched only now, after Play, so an edit that was replaced on the way
        // is not compared by mistake.
        EXPECT_EQ (heard (*mc.getLiveEdit()->getEdit()), heardFresh (mc)) << "what plays is not the song";
    }
}
} // namespace

TEST (HearFollowsTheSong, EachEditInEachEditorIsHeardOnTheEditorAndAfterLeavingIt)
{
    for (const auto& row : rows())
    {
        // Names the row in a failure message, next to the exit named in checkRow. A failed ASSERT
        // there ends that row only, and the loop goes on with the next.
        SCOPED_TRACE (row.what);
        checkRow (row);
    }
}

// An agent's take kept with KEEP: what plays is the merged song.
TEST (HearFollowsTheSong, AKeptTakeIsHeard)
{
    Desk desk;
    MainComponent mc;
    mc.setSize (1500, 950);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    const auto ipc = desk.root.getChildFile ("agent/ipc");
    ipc.createDirectory();
    // Plays the agent's part: it appends one event line and calls tick() itself instead of waiting
    // for a timer. The assertions after each emit rely on the event having been handled by then.
    const auto emit = [&] (const juce::String& line)
    {
        ipc.getChildFile ("events.jsonl").appendText (line + "\n");
        for (int i = 0; i < 4; ++i)
            mc.tick();
    };

    // The take: A's first note an octave up.
    juce::String take (hearSong);
    // Only A's first note has pitch 60, so this changes that note alone. The 72 is checked again
    // once the take is merged.
    take = take.replaceFirstOccurrenceOf ("\"pitch\": 60", "\"pitch\": 72");
    // The take's file is written before the event that names it, and both must use the same name.
    desk.song ("_prop_hear").replaceWithText (take);
    emit (R"({"kind": "proposal", "song": "hear", "t": 1, "proposal": "_prop_hear"})");
    ASSERT_TRUE (mc.hasPendingTake());
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getTakeDesk().keepButton));

    // The agent merges it and says so.
    desk.song ("hear").replaceWithText (desk.song ("_prop_hear").loadFileAsString());
    desk.song ("_prop_hear").deleteFile();
    // Its answers name the KEEP's request, as an agent's do.
    const auto keepId = juce::String (mc.getAgentLink().requests.getLastId());
    // The id is read after the click on KEEP, so it belongs to that request, and it is joined in
    // without quotes as a JSON number.
    emit (R"({"kind": "accepted", "song": "hear", "t": 1, "id": )" + keepId + "}");
    emit (R"({"kind": "done", "song": "hear", "t": 1, "id": )" + keepId + "}");
    ASSERT_FALSE (mc.hasPendingTake());
    ASSERT_EQ (mc.getSession().song().tracks[0].notes[0].pitch, 72);

    // Nothing is edited or entered again in this loop: the same kept song is checked first in
    // place, then as the window moves on from view to view.
    for (const auto& exit : exitsOf (Editor::take))
    {
        SCOPED_TRACE (exit.name);
        exit.leave (mc);
        playAndStop (mc);
        EXPECT_EQ (heard (*mc.getLiveEdit()->getEdit()), heardFresh (mc)) << "what plays is not the kept take";
    }
}

// A note auditioned by hand sounds through the track while it is held and
// falls silent when it is let go: a key of the roll's keyboard, and a note
// head held on the score page.
TEST (HearFollowsTheSong, AnAuditionHeldInTheRollOrOnTheScoreFallsSilentWhenReleased)
{
    Desk desk;
    MainComponent mc;
    mc.setSize (1500, 950);
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr &&
                                mc.getLiveEdit()->getEdit() != nullptr,
                            "no audio device");

    struct Held
    {
        const char* what;
        Editor editor;
        std::function<juce::Component&(MainComponent&)> component;
        // Called only after the editor has been entered, because the point depends on its layout.
        std::function<juce::Point<float> (MainComponent&)> at;
    };
    const Held keys[] = {
        { "a key of the roll's keyboard", Editor::roll,
          [] (MainComponent& mc) -> juce::Component& { return mc.getPianoRoll(); },
          [] (MainComponent& mc)
          {
              auto& roll = mc.getPianoRoll();
              // Only the y of the roll point is used, the middle of the row of pitch 60; the x is
              // the middle of the key strip.
              return juce::Point<float> ((float)roll.keyStripWidth() / 2.0f, rollPoint (roll, 0.0, 60).y);
          } },
        { "a note head on the score", Editor::score,
          [] (MainComponent& mc) -> juce::Component& { return mc.getScorePage(); },
          [] (MainComponent& mc) { return scoreHead (mc, 1); } },
    };
    for (const auto& held : keys)
    {
        SCOPED_TRACE (held.what);
        enter (mc, held.editor);
        // The meter of A's track in the edit that plays now.
        engine::LevelMeasurer::Client meter;
        auto level = mc.getLiveEdit()->getEdit()->getAudioTracks()[0]->getLevelMeterPlugin();
        ASSERT_NE (level, nullptr);
        auto measurer = level->getLevelMeasurerPtr();
        // The client must be taken off again before meter goes out of scope. The checks from here
        // on are EXPECT_*, which do not return early, so the removal at the end of the loop is
        // reached.
        ASSERT_TRUE (measurer->addClient (meter));
        // The louder of the two channels. Reading also clears the level, so each call covers only
        // the time since the call before.
        const auto peak = [&]
        { return std::max (meter.getAndClearAudioLevel (0).dB, meter.getAndClearAudioLevel (1).dB); };
        const auto silentFor = [&] (int reads)
        {
            int quiet = 0;
            return waitFor (
                [&]
                {
                    juce::Thread::sleep (40);
                    // One loud read starts the count again, so three quiet reads in a row, at
                    // least 120 ms, are needed. A short dip in a sounding note does not pass for
                    // silence, and a release tail has time to die away.
                    quiet = peak() < -80.0f ? quiet + 1 : 0;
                    return quiet >= reads;
                },
                8000);
        };
        // Makes sure that the previous case has died away, so that the level measured next comes
        // from this press.
        EXPECT_TRUE (silentFor (3)) << "the track sounds before the press";
        auto& c = held.component (mc);
        const auto at = held.at (mc);
        // A bare mouseDown and not press(), which would let the note go at once.
        c.mouseDown (mouseAt (c, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        EXPECT_TRUE (waitFor (
            [&]
            {
                juce::Thread::sleep (20);
                // Heard means above -60 dB and silent means below -80 dB, so a level in between
                // counts as neither.
                return peak() > -60.0f;
            },
            5000))
            << "the held note is not heard";
        c.mouseUp (mouseAt (c, at));
        EXPECT_TRUE (silentFor (3)) << "the released note still sounds";
        measurer->removeClient (meter);
    }
}

} // namespace vexadaw::hearTests

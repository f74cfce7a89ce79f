/*
 * Feeds mouse, key, wheel and timer calls straight into a ScorePage and checks what they leave in
 * the song, the selection, the undo stack, the preferences file and the host callbacks. Tests that
 * edit build a Rig, which binds the page to a song owned by a session and turns the host's
 * onBeforeEdit into an undo snapshot and onEdited into a counter. Pointer positions come from the
 * page's geometry, so ensureLayout has to run after a change before the next head or handle is
 * looked up. Results that arrive as posted messages or delayed calls need the message loop, which
 * the tests run on their own thread.
 */
#include "ScoreTestSupport.h"

#include "session/SongSession.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The numbers in the tests lean on this song: Piano is track 0 with C4 (60) at beat 0 and E4 (64)
// at beat 1, Kick is track 1 with a single drum note. Selection keys are written "track:note", so
// these notes are 0:0, 0:1 and 1:0, and a note added to the piano becomes 0:2.
const char* pianoAndKick = R"({
  "bpm": 120, "key": "C", "lengthBars": 2,
  "tracks": [
    {"name": "Piano", "source": {"kind": "faust", "id": "piano"},
     "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 1, "len": 1, "pitch": 64, "vel": 0.8}]},
    {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
     "notes": [{"start": 0, "len": 1, "pitch": 36, "vel": 0.9}]}
  ]
})";

/** Runs the message loop until the condition holds; false when it still
    does not after a deadline long enough for a loaded machine. */
bool runMessagesUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000u;
    // The condition is tested before the deadline, so a result that is already there returns
    // without running the loop at all. Sleeping instead of dispatching would never succeed,
    // because the awaited callbacks are delivered by this same thread.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A page bound to a song in a session whose undo stack counts the edits. */
struct Rig
{
    explicit Rig (const juce::String& json = pianoAndKick)
        : session (ScoreTest::home())
    {
        // The reset comes before the page is built because ScorePage reads its preferences on
        // construction. Without it a scale saved by an earlier test would change the distances in
        // pixels that the drag and zoom tests expect at the default scale of 5.
        ScoreTest::prefsReset();
        session.setSong (ScoreTest::songFrom (json), ScoreTest::home().getChildFile ("songs/rig.json"));
        page = std::make_unique<ScorePage> (host);
        page->song = &session.song();
        // Both callbacks capture this, so a Rig must stay at the address where it was constructed.
        // Undo steps count the edits begun and edited counts the edits reported; tests compare
        // both to catch a gesture that snapshots or reports more than once.
        host.onBeforeEdit = [this] { session.snapshotUndo(); };
        host.onEdited = [this] { ++edited; };
        page->setSize (1200, 800);
        page->ensureLayout();
    }

    SongTrack& track (int t) { return session.song().tracks[(size_t)t]; }
    int undoSteps() const { return session.undoStack().size(); }

    /** Screen point of the centre of a note's head. */
    juce::Point<float> headOf (int t, int n) const
    {
        // Head boxes are in content coordinates, so the scroll offset is subtracted to get the
        // point the mouse handlers expect. A missing head fails the test without ending it, and
        // the caller goes on with the point 0,0.
        for (const auto& box : page->geometry().heads)
            if (box.track == t && box.note == n)
                return box.box.getCentre().translated (0.0f, (float)-page->getScroll());
        ADD_FAILURE() << "no head for " << t << ":" << n;
        return {};
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        // A double click is a single mouseDown with a click count of 2; no first click or release
        // is sent before it.
        page->mouseDown (ScoreTest::mouse (*page, at, mods, clicks));
    }
    void drag (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        page->mouseDrag (ScoreTest::mouse (*page, at, mods));
    }
    void release (juce::Point<float> at) { page->mouseUp (ScoreTest::mouse (*page, at)); }
    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        return page->keyPressed (juce::KeyPress (code, mods, text));
    }
    // The character goes in both as key code and as text, since a letter shortcut could be matched
    // on either.
    bool letter (char c) { return key (c, {}, (juce::juce_wchar)c); }

    SongSession session;
    ScoreTest::FakeHost host;
    // Declared after the session and the host so that it is destroyed before them: the page is
    // built on the host and holds a pointer to the session's song.
    std::unique_ptr<ScorePage> page;
    int edited = 0;
};

const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
} // namespace

TEST (ScorePage, ToolbarClusterIsClampedBetween210And600)
{
    struct Case
    {
        int width, cluster, editors;
    };
    // cluster = clamp(width - 660, 210, 600); the four buttons take 226.
    const Case cases[] = { { 800, 210, 0 }, { 1000, 340, 114 }, { 1500, 600, 374 }, { 2400, 600, 374 } };
    for (const auto& c : cases)
    {
        ScoreTest::FakeHost pageHost;
        ScorePage page{ pageHost };
        page.setSize (c.width, 600);
        EXPECT_EQ (page.pdfButton.getRight(), c.width - 2) << c.width;
        // 210 is less than the buttons' 226: COMPOSE gives up the difference.
        EXPECT_EQ (page.composeButton.getX(), c.width - std::min (226, c.cluster) + 2) << c.width;
        EXPECT_EQ (page.toolbarTitleArea().getRight(), c.width - c.cluster) << c.width;
        // Each editor sits 3 px inside its share of the cluster, so the outer margins are added
        // back before the room is compared.
        const int editorRoom = page.instrumentsEditor.getRight() + 3 - (page.vibeEditor.getX() - 3);
        EXPECT_EQ (c.editors == 0 ? 0 : editorRoom, c.editors) << c.width;
        EXPECT_EQ (page.scrollBar.getBounds(), juce::Rectangle<int> (c.width - 10, 34, 10, 600 - 56));
    }
    // Narrower than the buttons need: the editors get nothing, compose shrinks.
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    // The minimum cluster of 210 is wider than this page, so plain right alignment would put
    // COMPOSE at 200 - 210 + 2 = -8; it has to stop at 8. The scroll bar's height would be 40 - 56
    // = -16 and has to end at 0.
    page.setSize (200, 40);
    EXPECT_EQ (page.vibeEditor.getWidth(), 0);
    EXPECT_EQ (page.instrumentsEditor.getWidth(), 0);
    EXPECT_GE (page.composeButton.getX(), 8);
    EXPECT_EQ (page.scrollBar.getHeight(), 0);
    // A song on so small a page still paints (nothing of the content shows).
    auto song = ScoreTest::showcase();
    page.song = &song;
    EXPECT_TRUE (ScoreTest::paint (page).isValid());
    EXPECT_FALSE (page.geometry().systems.empty());
}

TEST (ScorePage, StepLengthFollowsTheInsertValue)
{
    struct Case
    {
        int type;
        bool dotted, triplet;
        double beats;
    };
    // A value of type n lasts 4 / n beats, times 1.5 when dotted and times 2 / 3 as a triplet.
    // With both flags the factors cancel: 0.5 * 1.5 * 2 / 3 = 0.5. A triplet 32nd is 0.125 * 2 / 3
    // = 1 / 12, and a dotted whole note is 4 * 1.5 = 6.
    const Case cases[] = { { 8, true, true, 0.5 },   { 32, false, true, 1.0 / 12.0 }, { 1, true, false, 6.0 },
                           { 4, false, false, 1.0 }, { 16, true, false, 0.375 },      { 2, false, true, 4.0 / 3.0 } };
    ScoreTest::FakeHost pageHost;
    ScorePage page{ pageHost };
    for (const auto& c : cases)
    {
        page.insertType = c.type;
        page.dottedInsert = c.dotted;
        page.tripletInsert = c.triplet;
        EXPECT_DOUBLE_EQ (page.stepLength(), c.beats) << c.type;
    }
}

TEST (ScorePage, StepEntryTypesNearestLettersAsOneUndoStepEach)
{
    Rig rig;
    ASSERT_TRUE (rig.letter ('n'));
    ASSERT_TRUE (rig.page->stepMode);
    EXPECT_EQ (rig.page->stepTrack, 0);
    // Each letter is placed in the octave nearest to the previous pitch, so the starting point is
    // fixed here. From 66 the C becomes 60, E is then nearest at 64, and G at 67, three semitones
    // up rather than nine down.
    rig.page->lastPitch = 66;
    rig.letter ('c'); // 60 and 72 are both six semitones away: the lower wins
    rig.letter ('E');
    rig.letter ('r'); // a rest moves the cursor only
    rig.letter ('g');
    const auto& notes = rig.track (0).notes;
    // Typed notes are appended behind the piano's own two, whatever their start. The cursor
    // advances by 0.5 a key: C at 0, E at 0.5, the rest covers 1.0 and G lands on 1.5. The rest
    // adds no note and no undo step, hence 3 steps for 4 keys.
    ASSERT_EQ (notes.size(), 5u);
    EXPECT_EQ (notes[2].pitch, 60);
    EXPECT_DOUBLE_EQ (notes[2].start, 0.0);
    EXPECT_DOUBLE_EQ (notes[2].len, 0.5);
    EXPECT_EQ (notes[3].pitch, 64);
    EXPECT_DOUBLE_EQ (notes[3].start, 0.5);
    EXPECT_EQ (notes[4].pitch, 67);
    EXPECT_DOUBLE_EQ (notes[4].start, 1.5);
    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_EQ (rig.edited, 3);
    EXPECT_EQ (rig.page->selection.size(), 1u);
    EXPECT_EQ (rig.page->selection.begin()->first, "0:4");

    // Backspace steps back; Escape leaves step mode and keeps the cursor.
    rig.key (juce::KeyPress::backspaceKey);
    EXPECT_DOUBLE_EQ (rig.page->stepBeat, 1.5);
    rig.key (juce::KeyPress::escapeKey);
    EXPECT_FALSE (rig.page->stepMode);
    EXPECT_DOUBLE_EQ (rig.page->stepBeat, 1.5);

    // One undo takes back exactly the last letter.
    rig.session.undo();
    // The notes are looked up through the session again, so the check does not depend on the
    // earlier reference surviving the undo.
    EXPECT_EQ (rig.session.song().tracks[0].notes.size(), 4u);
}

TEST (ScorePage, StepEntryWithoutAPitchedStaffDoesNothing)
{
    Rig rig (R"({"bpm": 120, "tracks": [{"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
              "notes": [{"start": 0, "len": 1, "pitch": 36}]}]})");
    rig.letter ('n');
    EXPECT_FALSE (rig.page->stepMode);
    // With step mode refused, a letter must not fall through to note entry either: no note and no
    // snapshot.
    rig.letter ('c');
    EXPECT_EQ (rig.track (0).notes.size(), 1u);
    EXPECT_EQ (rig.undoSteps(), 0);
}

TEST (ScorePage, CopyPasteDuplicateAndDelete)
{
    Rig rig;
    rig.press (rig.headOf (0, 1));
    rig.release (rig.headOf (0, 1));
    ASSERT_EQ (rig.page->selection.size(), 1u);
    EXPECT_TRUE (rig.key ('C', ctrl));
    EXPECT_EQ (rig.undoSteps(), 0); // copying is no edit
    // No playhead and no step mode: pasted at the copied start, doubling in place.
    EXPECT_TRUE (rig.key ('V', ctrl));
    // This reference stays bound to the track's note vector through the edits below, so sizes and
    // indices always show the current state. Paste and duplicate append and then select their new
    // notes, which is why Delete later removes just one.
    auto& notes = rig.track (0).notes;
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_DOUBLE_EQ (notes[2].start, 1.0);
    EXPECT_EQ (notes[2].pitch, 64);
    EXPECT_EQ (rig.page->selection.count ("0:2"), 1u);
    // Duplicate: right after the copied span (one quarter, whole steps of an eighth).
    EXPECT_TRUE (rig.key ('D', ctrl));
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_DOUBLE_EQ (notes[3].start, 2.0);
    // Delete removes the selection; with nothing selected Delete is not consumed.
    EXPECT_TRUE (rig.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (notes.size(), 3u);
    // Returning false lets JUCE offer the key to the parent component, so a key that did nothing
    // must not be reported as used. It also takes no snapshot: the three steps are paste,
    // duplicate and delete.
    EXPECT_FALSE (rig.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (rig.undoSteps(), 3);
    EXPECT_EQ (rig.edited, 3);
}

TEST (ScorePage, RightClickDeletesWithoutSelecting)
{
    Rig rig;
    // The map starts with a dummy entry, so it can only be empty at the end if the page really
    // published an empty selection.
    std::map<int, std::set<juce::uint64>> published{ { 9, { 9 } } };
    rig.host.onNoteSelection = [&published] (const auto& chosen) { published = chosen; };
    rig.page->ensureLayout();
    rig.press (rig.headOf (0, 0), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (rig.track (0).notes.size(), 1u);
    EXPECT_EQ (rig.track (0).notes[0].pitch, 64);
    EXPECT_TRUE (rig.page->selection.empty());
    EXPECT_TRUE (published.empty());
    EXPECT_EQ (rig.undoSteps(), 1);
}

TEST (ScorePage, DraggingAChordOfDrumAndPitchedNoteMovesOnlyThePitchedOne)
{
    Rig rig;
    const auto piano = rig.headOf (0, 0);
    const auto kick = rig.headOf (1, 0);
    rig.press (piano);
    rig.release (piano);
    // Ctrl adds the kick to the selection instead of replacing the piano note.
    rig.press (kick, ctrl);
    ASSERT_EQ (rig.page->selection.size(), 2u);
    // Two staff steps up: 2 * sp / 2 = 5 px at the default scale.
    rig.press (piano);
    rig.drag (piano.translated (0.0f, -2.0f));
    rig.drag (piano.translated (0.0f, -5.0f));
    EXPECT_EQ (rig.undoSteps(), 1); // the snapshot is taken once the pointer moved
    // Repeating the same position must not move the note again. The offset is counted from the
    // point of the press; added up per event, the second drag would carry the note beyond E4.
    rig.drag (piano.translated (0.0f, -5.0f));
    rig.release (piano.translated (0.0f, -5.0f));
    EXPECT_EQ (rig.track (0).notes[0].pitch, 64); // C4 two steps up: E4
    EXPECT_EQ (rig.track (1).notes[0].pitch, 36);
    EXPECT_DOUBLE_EQ (rig.track (0).notes[0].start, 0.0);
    EXPECT_EQ (rig.undoSteps(), 1);
    EXPECT_EQ (rig.edited, 1);

    // Alt moves by semitones; horizontal moves go by whole insert steps.
    rig.page->ensureLayout();
    const auto moved = rig.headOf (0, 0);
    rig.press (moved);
    rig.drag (moved.translated (31.0f, 1.0f), juce::ModifierKeys (juce::ModifierKeys::altModifier));
    rig.release (moved.translated (31.0f, 1.0f));
    EXPECT_EQ (rig.track (0).notes[0].pitch, 64);         // one px down is no row
    EXPECT_DOUBLE_EQ (rig.track (0).notes[0].start, 1.0); // 30 px a beat: two eighth steps
    EXPECT_EQ (rig.undoSteps(), 2);
}

TEST (ScorePage, ArrowKeysEditTheSelectionAsOneStep)
{
    Rig rig;
    rig.page->selectAll();
    ASSERT_EQ (rig.page->selection.size(), 3u);
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey));
    // A plain arrow moves by scale steps of the key, not by semitones: in C major C4 goes up two
    // to D4, while E4 goes up one to F4. With Ctrl the move is an octave, 62 to 74.
    EXPECT_EQ (rig.track (0).notes[0].pitch, 62);
    EXPECT_EQ (rig.track (0).notes[1].pitch, 65);
    EXPECT_EQ (rig.track (1).notes[0].pitch, 36); // drums keep their pitch
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey, ctrl));
    EXPECT_EQ (rig.track (0).notes[0].pitch, 74);
    EXPECT_TRUE (rig.key (juce::KeyPress::downKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_NEAR (rig.track (0).notes[0].vel, 0.74, 1e-9);
    // The start is limited note by note. The first note is already at 0 and stays, while the
    // second still moves from 1.0 to 0.5, so the distance between them shrinks.
    EXPECT_TRUE (rig.key (juce::KeyPress::leftKey));
    EXPECT_DOUBLE_EQ (rig.track (0).notes[0].start, 0.0); // not before the song start
    EXPECT_DOUBLE_EQ (rig.track (0).notes[1].start, 0.5);
    EXPECT_TRUE (rig.key (juce::KeyPress::rightKey, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_DOUBLE_EQ (rig.track (0).notes[1].len, 1.5);
    // Five keys make five steps, although each key changes several notes.
    EXPECT_EQ (rig.undoSteps(), 5);
    rig.page->selection.clear();
    EXPECT_FALSE (rig.key (juce::KeyPress::upKey));
}

TEST (ScorePage, LockedTracksAreNeverEdited)
{
    Rig rig;
    rig.track (0).locked = true;
    // The lock is set directly on the song, behind the page's back, so the page has to be told
    // that its layout is out of date.
    rig.page->markDirty();
    rig.page->ensureLayout();
    rig.page->selectAll();
    rig.key ('C', ctrl);
    EXPECT_TRUE (rig.page->clipboard.size() == 1u); // only the kick
    rig.key (juce::KeyPress::deleteKey);
    EXPECT_EQ (rig.track (0).notes.size(), 2u);
    // A refused append is reported by a track of -1 in the returned reference, and noteAt gives
    // null for a locked track even though the note exists. Callers have to test for both.
    EXPECT_EQ (rig.page->appendNote (0, 0.0, 1.0, 60, 0.8).track, -1);
    EXPECT_EQ (rig.page->noteAt ({ 0, 0 }), nullptr);
}

TEST (ScorePage, DoubleClickInsertsAtTheGridAndAuditions)
{
    Rig rig;
    std::vector<int> sounded;
    rig.host.onAuditionNote = [&sounded] (int, int pitch, float) { sounded.push_back (pitch); };
    // The middle line of the treble staff, a little after the second beat.
    const auto& system = rig.page->geometry().systems[0];
    // Staff lines are one scale unit apart, so two units below the top line is the third of the
    // five lines.
    const float middle = system.staffTop[0] + 2.0f * rig.page->getScale();
    const float x = rig.page->xAtBeat (0, 2.0) + 2.0f;
    // The insert happens on the press itself; no release follows. The 2 px past the beat are
    // rounded back to the grid, so the note starts at exactly 2.0.
    rig.press ({ x, middle }, {}, 2);
    auto& notes = rig.track (0).notes;
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[2].pitch, 71); // B4 on the middle line
    EXPECT_DOUBLE_EQ (notes[2].start, 2.0);
    EXPECT_DOUBLE_EQ (notes[2].len, 0.5);
    EXPECT_NEAR (notes[2].vel, 0.85, 1e-9);
    EXPECT_EQ (sounded, std::vector<int>{ 71 });
    EXPECT_EQ (rig.undoSteps(), 1);
}

TEST (ScorePage, StaffNameFocusesAndEscapeReleases)
{
    Rig rig;
    ASSERT_EQ (rig.page->model().staves.size(), 2u);
    const auto label = rig.page->geometry().handles[0].label.getCentre();
    rig.press (label, {}, 2);
    EXPECT_EQ (rig.page->focusTrack, 0);
    EXPECT_EQ (rig.page->composePart, 0);
    rig.page->ensureLayout();
    EXPECT_EQ (rig.page->model().staves.size(), 1u);
    rig.press (rig.page->geometry().handles[0].label.getCentre(), {}, 2);
    // A second double click on the name undoes the first: focus returns to -2, which shows both
    // staves again, and the compose scope to -1, the whole song.
    EXPECT_EQ (rig.page->focusTrack, -2);
    EXPECT_EQ (rig.page->composePart, -1);

    rig.press (label, {}, 2);
    rig.page->ensureLayout();
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (rig.page->focusTrack, -2);
    // With neither focus nor step mode left to end, Escape is passed on.
    EXPECT_FALSE (rig.key (juce::KeyPress::escapeKey));
}

TEST (ScorePage, MuteAndSoloDotsToggleEveryTrackOfTheStaff)
{
    Rig rig;
    std::map<int, bool> muted, soloed;
    rig.host.onMute = [&muted] (int t, bool on) { muted[t] = on; };
    rig.host.onSolo = [&soloed] (int t, bool on) { soloed[t] = on; };
    // The mute and solo states live with the host. These queries feed back what the page set, and
    // without them the second press could not turn into an unmute.
    rig.host.isMuted = [&muted] (int t) { return muted.count (t) > 0 && muted[t]; };
    rig.host.isSoloed = [&soloed] (int t) { return soloed.count (t) > 0 && soloed[t]; };
    const auto handle = rig.page->geometry().handles[0];
    rig.press (handle.mute.getCentre());
    EXPECT_TRUE (muted[0]);
    rig.press (handle.mute.getCentre());
    EXPECT_FALSE (muted[0]);
    rig.press (handle.solo.getCentre());
    EXPECT_TRUE (soloed[0]);
    EXPECT_EQ (rig.undoSteps(), 0);
}

TEST (ScorePage, HandlesOfVanishedStavesAreNotHit)
{
    Rig rig;
    int mutes = 0;
    rig.host.onMute = [&mutes] (int, bool) { ++mutes; };
    // Taken as a copy, because the list of handles is rebuilt when the tracks go. The presses
    // below then aim at places where a staff used to be.
    const auto handle = rig.page->geometry().handles[0];
    rig.session.song().tracks.clear();
    rig.page->songChanged();
    rig.page->ensureLayout();
    EXPECT_TRUE (rig.page->model().staves.empty());
    rig.press (handle.mute.getCentre());
    rig.press (handle.label.getCentre(), {}, 2);
    rig.key ('A', ctrl);
    rig.letter ('n');
    EXPECT_EQ (mutes, 0);
    EXPECT_EQ (rig.undoSteps(), 0);
    const auto image = ScoreTest::paint (*rig.page);
    EXPECT_TRUE (image.isValid());
}

TEST (ScorePage, CtrlWheelZoomsAroundThePointerAndWritesThePreferences)
{
    Rig rig;
    rig.page->setSize (1200, 400);
    rig.page->ensureLayout();
    const auto head = rig.headOf (0, 1);
    juce::MouseWheelDetails up{};
    up.deltaY = 0.5f;
    rig.page->mouseWheelMove (ScoreTest::mouse (*rig.page, head, ctrl), up);
    // Half a wheel unit takes the scale from 5.0 to 5.6, the same step as the toolbar's chip 403.
    EXPECT_NEAR (rig.page->getScale(), 5.6f, 1e-5f);
    rig.page->ensureLayout();
    // The head under the pointer stays close to it (the fixed margins above the
    // first system do not scale).
    EXPECT_NEAR (rig.headOf (0, 1).y, head.y, 20.0f);
    const auto prefs = juce::JSON::parse (ScorePage::prefsFile());
    EXPECT_NEAR ((double)prefs.getProperty ("scale", 0.0), 5.6, 1e-5);
    EXPECT_TRUE (ScorePage::prefsFile().loadFileAsString().endsWith ("\r\n"));

    // Clamped at 10, and a wheel that changes nothing writes nothing.
    rig.page->setScale (10.0f);
    // Deleted after setScale, so that a file found at the end could only come from the wheel
    // event.
    ScorePage::prefsFile().deleteFile();
    rig.page->mouseWheelMove (ScoreTest::mouse (*rig.page, head, ctrl), up);
    EXPECT_FLOAT_EQ (rig.page->getScale(), 10.0f);
    EXPECT_FALSE (ScorePage::prefsFile().exists());
}

TEST (ScorePage, FollowingThePlayheadPausesAfterAHandScroll)
{
    juce::String json =
        R"({"bpm": 120, "lengthBars": 128, "tracks": [{"name": "Piano", "source": {"kind": "faust", "id": "piano"}, "notes": [)";
    // 1024 notes half a beat apart fill 512 beats, the 128 bars of the song, so the content is far
    // taller than the 500 px page and there is room to follow.
    for (int i = 0; i < 1024; ++i)
        json << (i ? "," : "") << R"({"start": )" << i * 0.5 << R"(, "len": 0.25, "pitch": )" << (48 + i % 30) << "}";
    json << "]}]}";
    Rig rig (json);
    juce::int64 now = 10000;
    double head = 200.0;
    rig.page->clock = [&now] { return now; };
    rig.host.isPlaying = [] { return true; };
    rig.host.playheadBeat = [&head] { return head; };
    rig.page->setVisible (true);
    rig.page->setSize (1200, 500);
    rig.page->ensureLayout();
    ASSERT_GT (rig.page->geometry().contentHeight, 2000.0);

    // Hand scroll by the wheel at t = 10 s: no following until 11.8 s.
    juce::MouseWheelDetails down{};
    down.deltaY = -1.0f;
    rig.page->mouseWheelMove (ScoreTest::mouse (*rig.page, { 600, 300 }), down);
    EXPECT_DOUBLE_EQ (rig.page->getScroll(), 120.0);
    // The loop variable is the page's clock itself. The last tick comes at 11750 ms, still inside
    // the 1800 ms pause after the scroll at 10000.
    for (now = 10000; now < 11800; now += 50)
        rig.page->timerCallback();
    EXPECT_DOUBLE_EQ (rig.page->getScroll(), 120.0);

    // Then the page glides towards the playhead's system and settles there.
    now = 11800;
    rig.page->timerCallback();
    const double first = rig.page->getScroll();
    EXPECT_GT (first, 120.0);
    // The clock stands still here, so the glide advances per timer tick and not by elapsed time.
    // It also shows that the page's own scrolling does not count as a hand scroll, which would
    // start the pause anew.
    for (int i = 0; i < 200; ++i)
        rig.page->timerCallback();
    const int bar = rig.page->barAt (head);
    const auto& system = rig.page->geometry().systems[(size_t)rig.page->geometry().bars[(size_t)bar].system];
    // The visible height is 500 - 56 = 444, starting at y 34. The system's top may be no higher
    // than 34 + 0.08 * 444 = 69.5 and its bottom no lower than 34 + 0.88 * 444 = 424.7, each with
    // one pixel of tolerance.
    const double v = 500.0 - 56.0;
    EXPECT_GE (system.top - rig.page->getScroll(), 34.0 + 0.08 * v - 1.0);
    EXPECT_LE (system.top + system.height - rig.page->getScroll(), 34.0 + 0.88 * v + 1.0);

    // Stopped transport: nothing moves.
    rig.host.isPlaying = [] { return false; };
    head = 0.0;
    const double settled = rig.page->getScroll();
    rig.page->timerCallback();
    EXPECT_DOUBLE_EQ (rig.page->getScroll(), settled);
}

TEST (ScorePage, DelayedAuditionStopOutlivesThePage)
{
    int stops = 0;
    {
        Rig rig;
        rig.host.onAuditionNote = [] (int, int, float) {};
        rig.host.onAuditionStop = [&stops] { ++stops; };
        rig.page->auditionFor (0, 60, 0.8f, 20);
        // The page goes while its 20 ms stop is still pending, and the host follows at the end of
        // the block. The delayed call then runs in the loop below and must touch neither of them.
        rig.page.reset();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_EQ (stops, 0);

    Rig rig;
    rig.host.onAuditionNote = [] (int, int, float) {};
    rig.host.onAuditionStop = [&stops] { ++stops; };
    rig.page->auditionFor (0, 60, 0.8f, 20);
    EXPECT_TRUE (runMessagesUntil ([&] { return stops > 0; }));
    EXPECT_EQ (stops, 1);
    EXPECT_FALSE (rig.page->auditioning);
}

TEST (ScorePage, ComposeScopesToTheChosenTrack)
{
    Rig rig;
    juce::String prompt;
    std::map<int, std::set<juce::uint64>> chosen;
    rig.host.onCompose = [&prompt] (const juce::String& text) { prompt = text; };
    rig.host.onNoteSelection = [&chosen] (const auto& selection) { chosen = selection; };
    rig.page->vibeEditor.setText ("  dusty tape  ");
    rig.page->composeButton.triggerClick(); // the click arrives as a posted message
    ASSERT_TRUE (runMessagesUntil ([&] { return prompt.isNotEmpty(); }));
    EXPECT_TRUE (prompt.startsWith ("Compose the full production FROM the score exactly as written"));
    // The spaces around the typed text are trimmed before it is put into the prompt.
    EXPECT_TRUE (prompt.endsWith (" Vibe: dusty tape."));
    EXPECT_FALSE (prompt.contains ("Scope"));

    rig.page->onChip (401); // SONG -> the first staff's track
    EXPECT_EQ (rig.page->composePart, 0);
    rig.page->scoreComposePrompt();
    EXPECT_TRUE (prompt.contains (" Scope: rework ONLY the track 'Piano' around the written notes;"));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ (chosen, (std::map<int, std::set<juce::uint64>>{ { 0, { 0, 1 } } }));
    // The scope goes from track 0 to track 1 and then back to -1, the whole song.
    rig.page->cyclePart();
    rig.page->cyclePart();
    EXPECT_EQ (rig.page->composePart, -1);
}

TEST (ScorePage, PreviewIsReadOnly)
{
    Rig rig;
    // A copy of the song, so its changed pitch does not reach the session. The page gets only its
    // address, and the copy is destroyed before the rig, so the preview is ended below while the
    // copy still exists.
    auto take = rig.session.song();
    take.tracks[0].notes[0].pitch = 62;
    rig.page->selectAll();
    rig.page->setPreview (&take, { { 0, { "x" } } }, {});
    EXPECT_TRUE (rig.page->selection.empty());
    rig.page->ensureLayout();
    EXPECT_FALSE (rig.key (juce::KeyPress::deleteKey));
    EXPECT_FALSE (rig.letter ('n'));
    rig.press (rig.headOf (0, 0), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (rig.track (0).notes.size(), 2u);
    EXPECT_EQ (rig.undoSteps(), 0);
    rig.page->setPreview (nullptr, {}, {});
    EXPECT_FALSE (rig.page->isPreviewing());
}

TEST (ScorePage, TextsOfPositionsAndNotes)
{
    Rig rig;
    EXPECT_EQ (ScorePage::shortNumber (1.5), "1.5");
    EXPECT_EQ (ScorePage::shortNumber (2.0), "2");
    EXPECT_EQ (ScorePage::shortNumber (3.1), "3.1");
    EXPECT_EQ (ScorePage::shortNumber (0.333), "0.33");
    // Beat 5.5 is 1.5 beats into the second bar of four, and beats are counted from 1: 2.5.
    // Velocities are shown on the MIDI scale, 0.8 * 127 = 101.6 as 102 and 0.9 * 127 = 114.3 as
    // 114. A drum note shows its name instead of a pitch, and an index past the end gives an empty
    // text.
    EXPECT_EQ (rig.page->positionText (5.5), "bar 2 beat 2.5");
    EXPECT_EQ (rig.page->noteDescription ({ 0, 1 }), "E4  -  bar 1 beat 2  -  len 1b  -  vel 102  -  Piano");
    EXPECT_EQ (rig.page->noteDescription ({ 1, 0 }), "Kick  -  bar 1 beat 1  -  len 1b  -  vel 114  -  Kick");
    EXPECT_EQ (rig.page->noteDescription ({ 0, 9 }), "");
}

TEST (ScorePage, BandSelectsHeadsAndAClickSeeksToAQuarter)
{
    Rig rig;
    std::vector<double> seeks;
    rig.host.onSeek = [&seeks] (double beat) { seeks.push_back (beat); };
    const auto first = rig.headOf (0, 0), second = rig.headOf (0, 1);
    // A band from above-left of the first head to below-right of the second.
    const auto from = first.translated (-8.0f, -30.0f), to = second.translated (8.0f, 30.0f);
    rig.press (from);
    rig.drag (to);
    rig.release (to);
    EXPECT_EQ (rig.page->selection.size(), 2u);
    EXPECT_EQ (rig.page->selection.count ("0:0") + rig.page->selection.count ("0:1"), 2u);
    EXPECT_TRUE (seeks.empty());
    EXPECT_EQ (rig.undoSteps(), 0);

    // A click on the staff away from any head: the selection goes, the transport seeks.
    const auto& system = rig.page->geometry().systems[0];
    const float y = system.staffTop[0] + 2.0f * rig.page->getScale();
    const float x = rig.page->xAtBeat (0, 3.0) + 1.0f;
    rig.press ({ x, y });
    // One pixel of movement between press and release still counts as a click, and the extra pixel
    // in x is rounded to the quarter at 3.0.
    rig.release ({ x, y + 1.0f });
    EXPECT_TRUE (rig.page->selection.empty());
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (seeks[0], 3.0);
}

TEST (ScorePage, ToolbarChipsActOnPress)
{
    Rig rig;
    // The chips' bounds are known only once the toolbar has been painted, so the page is drawn
    // into a throwaway image first.
    juce::Image image (juce::Image::ARGB, 1200, 800, true);
    {
        juce::Graphics g (image);
        rig.page->paintEntireComponent (g, true); // records the chips
    }
    auto chip = [&rig] (int value)
    {
        for (const auto& c : rig.page->toolbarChips)
            if (c.value == value)
                return c.bounds.getCentre();
        ADD_FAILURE() << "no chip " << value;
        return juce::Point<float>();
    };
    rig.press (chip (216));
    EXPECT_EQ (rig.page->insertType, 16);
    rig.press (chip (300));
    EXPECT_TRUE (rig.page->dottedInsert);
    EXPECT_DOUBLE_EQ (rig.page->stepLength(), 0.375);
    rig.press (chip (102));
    EXPECT_DOUBLE_EQ (rig.page->grid, 0.25);
    rig.press (chip (404));
    EXPECT_FALSE (rig.page->isLightPaper());
    // The fallback is true, so a file without the property fails the check as well as one with the
    // wrong value.
    EXPECT_FALSE ((bool)juce::JSON::parse (ScorePage::prefsFile()).getProperty ("paper", true));
    rig.press (chip (403));
    EXPECT_NEAR (rig.page->getScale(), 5.6f, 1e-5f);
    rig.press (chip (500));
    EXPECT_TRUE (rig.page->helpCard);
    rig.press ({ 600.0f, 400.0f }); // any press closes the card and does nothing else
    EXPECT_FALSE (rig.page->helpCard);
    EXPECT_EQ (rig.undoSteps(), 0);
    // The dark paper and the larger scale were saved to disk, and tests that build a page without
    // a Rig do not reset them.
    ScoreTest::prefsReset();
}

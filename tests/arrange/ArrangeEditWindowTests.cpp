// Hand edits inside the main component, driven through its lanes with
// synthetic mouse events: header selection, the marquee, the block drag with
// its snap, receipts and the stale edit, undo back to the same file, track
// edits refused while a take is pending, the lane rename, automation drags
// across a lane rebuild, the block keys and the snap box. Runs under Xvfb and
// a JACK dummy server.
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "editors/roll/NotesClipboard.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
/** The editors' clipboard as a plain text the test reads and writes. */
struct TextClipboard final : EditorsController::Clipboard
{
    explicit TextClipboard (juce::String& t)
        : text (t)
    {
    }
    ClipboardText read() override { return { text, {} }; }
    void write (const juce::String& written) override { text = written; }
    juce::String& text;
};

/** Six tracks: keys (notes at 0 and 2, pan automation), bass (one note at
    8), three empty ones and an audio track with one clip from 4 to 8; a MIDI
    map entry for keys; 8 bars. */
struct EditSong : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "edits" };
    ScopedEnv ipc{ "VEXADAW_IPC", base.getChildFile ("ipc").getFullPathName().toRawUTF8() };
    juce::File file = write();

    juce::File write() const
    {
        auto f = song ("edits");
        f.replaceWithText (R"({"bpm": 120, "lengthBars": 8, "midiMap": [{"cc": 7, "track": "keys", "param": "gainDb"}],
            "tracks": [
              {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 2, "len": 1, "pitch": 64}],
               "automation": [{"target": "pan", "points": [{"beat": 4, "v": 0}, {"beat": 12, "v": 0.5}]}]},
              {"name": "bass", "notes": [{"start": 8, "len": 2, "pitch": 40}]},
              {"name": "c", "notes": []}, {"name": "d", "notes": []}, {"name": "e", "notes": []},
              {"name": "f", "source": {"kind": "audio"},
               "audioClips": [{"file": "f.wav", "startBeat": 4, "lengthBeats": 4}]}]})");
        return f;
    }
    juce::File receipts() const { return base.getChildFile ("ipc/receipts.jsonl"); }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods, juce::Point<int> down)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), 1, false);
}

/** A press, a drag and a release on one lane (lane coordinates). */
void gesture (TrackLane& lane, juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods)
{
    lane.mouseDown (mouseAt (lane, from, mods, from));
    lane.mouseDrag (mouseAt (lane, to, mods, from));
    lane.mouseUp (mouseAt (lane, to, mods, from));
}

/** A point over a note of a lane. */
juce::Point<int> overNote (TrackLane& lane, int note)
{
    lane.refreshBindings();
    for (int y = 0; y < lane.getHeight(); ++y)
        for (int x = 214; x < lane.getWidth(); ++x)
            if (lane.noteAt ({ x, y }) == note)
                return { x + 2, y + 2 };
    ADD_FAILURE() << "no point over note " << note;
    return {};
}

struct Window
{
    MainComponent mc;
    Window()
    {
        mc.setSize (1600, 1000);
        mc.setTimelineView (0.0, 10.0); // 10 px a beat
        mc.getSongs().save();           // the file as the program writes it
    }
    TrackLane& lane (int i) { return *mc.getLanePanel().getLane (i); }
};
} // namespace

TEST (HandEditsWindow, HeaderClicksMarqueeAndSelectAll)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    mc.hand.selectedTracks.clear();

    // ctrl clicks on the headers of tracks 2, 5, 5, 2.
    struct Step
    {
        int track;
        std::set<int> set;
        int primary;
        bool active;
    };
    const Step steps[] = {
        { 2, { 2 }, 2, true }, { 5, { 2, 5 }, 5, true }, { 5, { 2 }, 2, true }, { 2, {}, 2, false }
    };
    for (const auto& s : steps)
    {
        w.lane (s.track).mouseDown (
            mouseAt (w.lane (s.track), { 100, 10 },
                     juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier),
                     { 100, 10 }));
        EXPECT_EQ (mc.hand.selectedTracks, s.set) << s.track;
        EXPECT_EQ (mc.hand.primaryTrack, s.primary) << s.track;
        EXPECT_EQ (mc.hand.selectionInContext, s.active) << s.track;
    }
    EXPECT_TRUE (w.lane (2).headerLit) << "the primary track stays lit";
    EXPECT_FALSE (w.lane (5).headerLit);

    // A shift-drag from keys' body into bass's sweeps beats 0 to 9 on both.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    auto& keys = w.lane (0);
    const int y1 = w.lane (1).getBottom() - keys.getY() - 5;
    gesture (keys, { (int)keys.beatToX (0.5), 5 }, { (int)keys.beatToX (9.0), y1 }, shift);
    EXPECT_EQ (mc.getStatus(), "3 notes selected on 2 tracks - the agent sees them (esc clears)");
    EXPECT_EQ (keys.litNotes, (std::set<juce::uint64>{ 0, 1 }));
    EXPECT_EQ (w.lane (1).litNotes, (std::set<juce::uint64>{ 0 }));

    // 3 pixels wide: the block empties; 4 wide over a note: it is caught.
    gesture (keys, { (int)keys.beatToX (0.5), 5 }, { (int)keys.beatToX (0.5) + 3, 30 }, shift);
    EXPECT_TRUE (mc.getBlockSelection().empty());
    EXPECT_TRUE (keys.litNotes.empty());
    gesture (keys, { (int)keys.beatToX (0.5), 5 }, { (int)keys.beatToX (0.5) + 4, 30 }, shift);
    EXPECT_EQ (mc.getStatus(), "1 note selected on 1 track - the agent sees them (esc clears)");

    mc.selectAll();
    EXPECT_EQ (mc.getStatus(),
               "selected ALL: 6 tracks, 3 notes + 1 clips - drag a lit note to carry it all (esc clears)");
    EXPECT_EQ (mc.hand.primaryTrack, 5);
    mc.clearSelection();
    EXPECT_TRUE (keys.litNotes.empty());
}

TEST (HandEditsWindow, BlockDragSnapsWritesItsReceiptAndUndoesToTheSameFile)
{
    struct Case
    {
        int snapItem;
        const char* status;
    };
    const Case cases[] = {
        { 3, "selection: 2 notes moved 4.00 beats down 1 lane" }, // snap: 1/4
        { 1, "selection: 2 notes moved 3.70 beats down 1 lane" }, // snap: off
        { 6, "selection: 2 notes moved 3.75 beats down 1 lane" }, // snap: 1/32
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        EditSong fixture;
        Window w;
        auto& mc = w.mc;
        const auto before = fixture.file.loadFileAsString();
        mc.getSnapBox().setSelectedId (c.snapItem, juce::dontSendNotification);
        mc.selectTrackNotes (0);
        auto& keys = w.lane (0);
        auto* lanesBefore = &keys;
        const auto from = overNote (keys, 1);
        const int down = w.lane (1).getY() - keys.getY();
        gesture (keys, from, from + juce::Point<int> (37, down), juce::ModifierKeys::leftButtonModifier);

        EXPECT_EQ (mc.getStatus(), c.status);
        EXPECT_TRUE (mc.hand.editStale) << "the edit catches up at Play";
        EXPECT_EQ (mc.getLanePanel().getLane (0), lanesBefore) << "block edits keep the lanes";
        EXPECT_EQ (w.lane (1).litNotes.size(), 2u) << "the selection followed the notes";
        EXPECT_EQ (mc.getSession().song().tracks[1].notes.size(), 3u);
        const auto receipt = fixture.receipts().loadFileAsString();
        EXPECT_TRUE (receipt.contains ("\"tool\": \"hand.block_move\"") ||
                     receipt.contains ("\"tool\":\"hand.block_move\""))
            << receipt;
        EXPECT_TRUE (receipt.contains ("2 notes moved (dBeats")) << receipt;

        mc.getSongs().undo();
        EXPECT_EQ (fixture.file.loadFileAsString(), before);
    }
}

TEST (HandEditsWindow, ClipAndTrackEditsUndoToTheSameFile)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    const auto before = fixture.file.loadFileAsString();
    juce::String clipboard;
    const std::function<void()> edits[] = {
        [&] { mc.transposeBlock (12); },
        [&] { mc.applyClipEdit (5, 0, 6, 6.0); },
        [&] { mc.moveClipBlock (5, { 0 }, 2.0, true); },
        [&]
        {
            mc.copyBlock();
            mc.pasteBlock();
        },
        [&] { mc.duplicateTrack (0); },
        [&] { mc.deleteTrack (1); },
        [&] { mc.moveTrack (0, 3, true); },
        [&] { mc.setTrackColour (2, "#ff0000"); },
        [&] { mc.renameTrack (0, "piano", true); },
        [&]
        {
            mc.getTransport().rulerLoopRegion (0, 4);
            mc.duplicateRegion (0);
        },
        [&]
        {
            mc.getTransport().rulerLoopRegion (0, 4);
            mc.clearRegion (0);
        },
    };
    TextClipboard fakeClipboard{ clipboard };
    mc.getEditors().setClipboard (fakeClipboard);
    for (size_t i = 0; i < std::size (edits); ++i)
    {
        mc.selectTrackNotes (0);
        edits[i]();
        EXPECT_NE (fixture.file.loadFileAsString(), before) << i;
        mc.getSongs().undo();
        EXPECT_EQ (fixture.file.loadFileAsString(), before) << i;
    }

    // A clip commit rebuilds the lanes: the block is no longer lit.
    mc.selectClip (5, 0, false);
    auto* lane = mc.getLanePanel().getLane (5);
    mc.applyClipEdit (5, 0, 5, -6.0);
    EXPECT_NE (mc.getLanePanel().getLane (5), lane);
    EXPECT_TRUE (mc.getBlockSelection().empty());
    EXPECT_EQ (mc.getSession().song().tracks[5].audioClips[0].gainDb, -6.0);
}

TEST (HandEditsWindow, TrackEditsWaitForThePendingTake)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    const auto before = fixture.file.loadFileAsString();
    mc.take.takePending = true;
    const std::function<void()> refused[] = { [&] { mc.deleteTrack (0); }, [&] { mc.duplicateTrack (0); },
                                              [&] { mc.moveTrack (0, 3, true); } };
    for (const auto& edit : refused)
    {
        mc.setStatus ({});
        edit();
        EXPECT_EQ (mc.getStatus(), "resolve the pending take first (KEEP/PASS)");
        EXPECT_EQ (mc.getSession().song().tracks.size(), 6u);
        EXPECT_EQ (mc.getSession().song().tracks[0].name, "keys");
    }
    // The lane menu's "Move down" goes the same way.
    w.lane (0).onMoveTrack (1);
    EXPECT_EQ (mc.getSession().song().tracks[0].name, "keys");
    EXPECT_FALSE (mc.getSession().canUndo());
    EXPECT_EQ (fixture.file.loadFileAsString(), before);

    // Without a take: deleting track 1 of 6 with the primary track 3 makes it 2,
    // and a mute on track 4 follows to 3.
    mc.take.takePending = false;
    mc.hand.primaryTrack = 3;
    mc.setLaneMute (4, true);
    mc.deleteTrack (1);
    EXPECT_EQ (mc.hand.primaryTrack, 2);
    EXPECT_EQ (mc.getLiveEdit()->getMuteSet().count (3), 1u);
    EXPECT_EQ (mc.getLanePanel().getLane (3)->muteButton.getToggleState(), true);
    mc.duplicateTrack (2);
    EXPECT_EQ (mc.getSession().song().tracks[3].name, "d 2");
    EXPECT_EQ (mc.getLiveEdit()->getMuteSet(), (std::set<int>{ 4 })) << "the muted e moved one down";
    EXPECT_EQ (mc.hand.primaryTrack, 3) << "the copy is selected";
}

TEST (HandEditsWindow, LaneRenameCarriesTheMidiMapAndTheLaneHeight)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    mc.setLaneHeight (&w.lane (0), 90);
    const juce::String name = "an orchestral string pad x";
    ASSERT_EQ (name.length(), 26);
    w.lane (0).onRename (name);
    const auto& song = mc.getSession().song();
    EXPECT_EQ (song.tracks[0].name, name.substring (0, 24));
    EXPECT_EQ (song.midiMap[0].track, name.substring (0, 24));
    EXPECT_EQ (mc.view.laneHeights.count ("keys"), 0u);
    EXPECT_EQ (mc.view.laneHeights[name.substring (0, 24)], 90);
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] track renamed: " + name));
}

TEST (HandEditsWindow, AutomationDragsAreOneUndoStepEvenAcrossARebuild)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    auto& session = mc.getSession();
    const int undoBefore = session.undoStack().size();
    for (int i = 0; i < 20; ++i)
        mc.editAutomationPoint (0, w.lane (0), 0, 0, 4.0 + i * 0.1, 0.1, 0);
    mc.editAutomationPoint (0, w.lane (0), 0, 0, 0, 0, 1);
    EXPECT_EQ (session.undoStack().size(), undoBefore + 1);
    EXPECT_NEAR (session.song().tracks[0].automation[0].points[0].beat, 5.9, 1e-9);

    // A drag whose lane is rebuilt under it never sends its end; the next
    // drag still takes its own undo step.
    mc.editAutomationPoint (0, w.lane (0), 0, 0, 3.0, 0.2, 0);
    mc.rebuildLanes();
    mc.editAutomationPoint (0, w.lane (0), 0, 0, 2.0, 0.3, 0);
    EXPECT_EQ (session.undoStack().size(), undoBefore + 3);

    // Nothing is edited while a take waits.
    mc.take.takePending = true;
    mc.editAutomationPoint (0, w.lane (0), 0, -1, 1.0, 0.0, 2);
    EXPECT_EQ (session.song().tracks[0].automation[0].points.size(), 2u);
}

namespace
{
/** Runs the message loop until the child process ends (or 5 s pass: then
    it is stopped and nothing was read), so
    that this process can answer the X selection requests it makes. */
juce::String outputServingClipboard (juce::ChildProcess& child)
{
    juce::String out;
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (child.isRunning() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    if (child.isRunning())
    {
        child.kill();
        return {};
    }
    return child.readAllProcessOutput();
}
} // namespace

TEST (HandEditsWindow, TheBlockTravelsThroughTheXClipboard)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    mc.selectTrackNotes (0);
    mc.copyBlock();
    EXPECT_EQ (mc.getStatus(), "copied 2 notes");

    // Another program reads what this one copied (asked again while the X
    // server has not seen this process take the selection yet).
    juce::String text;
    for (int attempt = 0; attempt < 10 && ! text.startsWith ("{\"vexadaw_notes\""); ++attempt)
    {
        juce::ChildProcess reader;
        ASSERT_TRUE (reader.start (juce::StringArray{ "xclip", "-o", "-selection", "clipboard" }));
        text = outputServingClipboard (reader);
        if (! text.startsWith ("{\"vexadaw_notes\""))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    EXPECT_TRUE (text.startsWith ("{\"vexadaw_notes\"")) << text;
    EXPECT_EQ (roll::notesFromJson (text).size(), 2u);

    // A block written by another program lands on the primary track, its
    // clip on a new "paste" track, at the view's start (no playhead there).
    const auto foreign = fixture.base.getChildFile ("foreign.json");
    foreign.replaceWithText (R"({"vexadaw_notes":[{"s":0,"l":1,"p":50,"v":0.5}],)"
                             R"("vexadaw_clips":[{"file":"x.wav","s":0.5,"len":2}]})");
    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (
        juce::StringArray{ "xclip", "-quiet", "-i", "-selection", "clipboard", foreign.getFullPathName() }));
    // Wait until the writer owns the selection.
    juce::String seen;
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    while (! seen.contains ("\"p\":50") && juce::Time::getMillisecondCounter() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        seen = juce::SystemClipboard::getTextFromClipboard();
    }
    ASSERT_TRUE (seen.contains ("\"p\":50")) << seen;
    mc.hand.primaryTrack = 1;
    mc.pasteBlock();
    writer.kill();
    const auto& song = mc.getSession().song();
    ASSERT_EQ (song.tracks.size(), 7u);
    EXPECT_EQ (song.tracks[6].name, "paste");
    EXPECT_EQ (song.tracks[1].notes.size(), 2u);
    EXPECT_EQ (song.tracks[1].notes[1].pitch, 50);
    EXPECT_TRUE (mc.getStatus().startsWith ("selection: pasted 1 notes + 1 audio clips at beat ")) << mc.getStatus();
    EXPECT_TRUE (mc.getBlockSelection().empty()) << "the new track rebuilt the lanes";
}

TEST (HandEditsWindow, KeysRunTheBlockEdits)
{
    using K = juce::KeyPress;
    const int ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        const char* what;
        K key;
        std::vector<double> starts; ///< keys' note starts after the key
        std::vector<int> pitches;   ///< and their pitches
    };
    const Case cases[] = {
        { "up", K (K::upKey), { 0.0, 2.0 }, { 61, 65 } },
        { "shift+down", K (K::downKey, shift, 0), { 0.0, 2.0 }, { 48, 52 } },
        { "right: one grid step (1/16 nudges by the 0.25 floor)", K (K::rightKey), { 0.25, 2.25 }, { 60, 64 } },
        { "left: a note at the start stops at 0", K (K::leftKey), { 0.0, 1.75 }, { 60, 64 } },
        { "ctrl+D", K ('d', ctrl, 0), { 0.0, 2.0, 3.0, 5.0 }, { 60, 64, 60, 64 } },
        { "ctrl+B", K ('b', ctrl, 0), { 0.0, 2.0, 3.0, 5.0 }, { 60, 64, 60, 64 } },
        { "delete", K (K::deleteKey), {}, {} },
        { "backspace", K (K::backspaceKey), {}, {} },
        { "ctrl+X", K ('x', ctrl, 0), {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditSong fixture;
        Window w;
        auto& mc = w.mc;
        mc.selectTrackNotes (0);
        EXPECT_TRUE (mc.keyPressed (c.key));
        std::vector<double> starts;
        std::vector<int> pitches;
        for (const auto& n : mc.getSession().song().tracks[0].notes)
        {
            starts.push_back (n.start);
            pitches.push_back (n.pitch);
        }
        EXPECT_EQ (starts, c.starts);
        EXPECT_EQ (pitches, c.pitches);
    }

    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    const auto before = fixture.file.loadFileAsString();

    // Without a selection the block keys are not bound to anything.
    for (const auto& key : { K (K::upKey), K (K::deleteKey), K ('d', ctrl, 0) })
        EXPECT_FALSE (mc.keyPressed (key)) << key.getTextDescription();
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);

    // ctrl+A selects everything, escape clears it, also when only a clip is lit.
    EXPECT_TRUE (mc.keyPressed (K ('a', ctrl, 0)));
    EXPECT_TRUE (mc.getStatus().startsWith ("selected ALL: 6 tracks")) << mc.getStatus();
    EXPECT_TRUE (mc.keyPressed (K (K::escapeKey)));
    EXPECT_TRUE (mc.getBlockSelection().empty());
    mc.selectClip (5, 0, false);
    ASSERT_FALSE (mc.getBlockSelection().empty());
    EXPECT_TRUE (mc.keyPressed (K (K::escapeKey)));
    EXPECT_TRUE (mc.getBlockSelection().empty()) << "a lit clip is a selection too";

    // ctrl+shift+A takes the current lane's notes, ctrl+L loops around them,
    // ctrl+C and ctrl+V copy them to the view's start on the current track.
    mc.hand.primaryTrack = 1;
    EXPECT_TRUE (mc.keyPressed (K ('a', ctrl | shift, 0)));
    EXPECT_EQ (mc.getBlockSelection().noteCount(), 1);
    EXPECT_TRUE (mc.keyPressed (K ('l', ctrl, 0)));
    EXPECT_DOUBLE_EQ (mc.getTransport().getState().loopStart, 8.0);
    EXPECT_DOUBLE_EQ (mc.getTransport().getState().loopEnd, 12.0);
    EXPECT_TRUE (mc.keyPressed (K ('c', ctrl, 0)));
    EXPECT_EQ (mc.getStatus(), "copied 1 notes");
    EXPECT_TRUE (mc.keyPressed (K ('v', ctrl, 0)));
    EXPECT_EQ (mc.getSession().song().tracks[1].notes.size(), 2u);
    mc.getSongs().undo();
    EXPECT_EQ (fixture.file.loadFileAsString(), before);

    // G flips the snap box to SLIP and back.
    const int grid = mc.getSnapBox().getSelectedId();
    EXPECT_TRUE (mc.keyPressed (K ('g', 0, 'g')));
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return mc.getSnapBox().getSelectedId() == 1; }, 30000));
    EXPECT_TRUE (mc.keyPressed (K ('g', 0, 'g')));
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return mc.getSnapBox().getSelectedId() == grid; }, 30000));

    // While the piano roll is open the arrows are its own.
    mc.selectTrackNotes (0);
    mc.hand.rollShown = true;
    EXPECT_FALSE (mc.keyPressed (K (K::upKey)));
    mc.hand.rollShown = false;
    EXPECT_EQ (mc.getSession().song().tracks[0].notes[0].pitch, 60);
}

TEST (HandEditsWindow, TheSnapBoxReachesTheLanes)
{
    // The lanes snap by the box at once and keep it through a rebuild.
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    for (const auto& [item, step] : std::vector<std::pair<int, double>>{ { 2, 4.0 }, { 6, 0.25 }, { 4, 0.5 } })
    {
        mc.getSnapBox().setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (mc.lanesState.snapItemId, item);
        EXPECT_DOUBLE_EQ (w.lane (0).snapBeats, step) << item;
        mc.rebuildLanes();
        EXPECT_DOUBLE_EQ (w.lane (0).snapBeats, step) << item << " after a rebuild";
    }
}

TEST (HandEditsWindow, PicturesOfTheGesturesInFlight)
{
    EditSong fixture;
    Window w;
    auto& mc = w.mc;
    const auto gallery = juce::File (VEXADAW_GALLERY_DIR).getChildFile ("hand_edits");
    gallery.createDirectory();
    const auto shoot = [&] (const char* name)
    {
        auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
        auto file = gallery.getChildFile (juce::String (name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return image;
    };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    auto& keys = w.lane (0);
    const auto inWindow = [&] (TrackLane& lane, juce::Point<int> p) { return mc.getLocalPoint (&lane, p); };

    // The marquee band, half way across keys and bass.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | left);
    const juce::Point<int> from ((int)keys.beatToX (0.5), 5),
        to ((int)keys.beatToX (12.0), w.lane (1).getBottom() - keys.getY() - 4);
    const auto inside = inWindow (keys, { (int)keys.beatToX (6.0), 8 });
    const auto plain = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f).getPixelAt (inside.x, inside.y);
    keys.mouseDown (mouseAt (keys, from, shift, from));
    keys.mouseDrag (mouseAt (keys, to, shift, from));
    EXPECT_NE (shoot ("marquee").getPixelAt (inside.x, inside.y), plain) << "the band tints what it covers";
    keys.mouseUp (mouseAt (keys, to, shift, from));

    // The block drag band one lane down.
    mc.selectTrackNotes (0);
    const auto note = overNote (keys, 1);
    const juce::Point<int> dragTo = note + juce::Point<int> (60, w.lane (1).getY() - keys.getY());
    keys.mouseDown (mouseAt (keys, note, left, note));
    keys.mouseDrag (mouseAt (keys, dragTo, left, note));
    shoot ("block_drag");
    keys.mouseUp (mouseAt (keys, note, left, note)); // back where it started: nothing moves

    // The reorder mark: keys's grip pulled below the third lane.
    const juce::Point<int> grip (4, 20);
    const juce::Point<int> below (4, w.lane (2).getBottom() - keys.getY() - 2);
    keys.mouseDown (mouseAt (keys, grip, left, grip));
    keys.mouseDrag (mouseAt (keys, below, left, grip));
    shoot ("reorder");
    keys.mouseUp (mouseAt (keys, below, left, grip));
    EXPECT_EQ (mc.getSession().song().tracks[2].name, "keys") << "dropped at insertion row 3";

    // A clip dragged with its ghost.
    auto& audio = w.lane (5);
    audio.refreshBindings();
    const juce::Point<int> clip ((int)audio.beatToX (6.0), audio.getHeight() / 2);
    audio.mouseDown (mouseAt (audio, clip, left, clip));
    audio.mouseDrag (mouseAt (audio, clip + juce::Point<int> (80, 0), left, clip));
    shoot ("clip_ghost");
    audio.mouseUp (mouseAt (audio, clip + juce::Point<int> (80, 0), left, clip));
    EXPECT_DOUBLE_EQ (mc.getSession().song().tracks[5].audioClips[0].startBeat, 12.0);
}

TEST (HandEditsWindow, TheArmMuteAndSoloFollowTheirTracksThroughMovesDuplicatesDeletesUndoAndRedo)
{
    EditSong fixture;
    ScopedEnv noDelta{ "VEXADAW_NO_DELTA", "1" }; // every track edit rebuilds the edit
    Window w;
    auto& mc = w.mc;
    auto* live = mc.getLiveEdit();

    // What the rebuilt edit sounds with as the device crossfades to it: the
    // mute set already in place, never a block with the old one.
    struct Watch : LiveEdit::Listener
    {
        void editReplaced (engine::Edit& edit) override
        {
            muted.clear();
            const auto tracks = edit.getAudioTracks();
            for (int i = 0; i < tracks.size(); ++i)
                if (tracks[i]->isMuted())
                    muted.insert (i);
        }
        std::set<int> muted;
    } watch;
    live->addListener (&watch);

    const auto names = [&]
    {
        juce::StringArray out;
        for (const auto& t : mc.getSession().song().tracks)
            out.add (t.name);
        return out.joinIntoString (" ");
    };
    const auto armedOnEdit = [&]
    {
        live->finishRebuild();
        std::set<int> armed;
        const auto tracks = live->getEdit()->getAudioTracks();
        for (int i = 0; i < tracks.size(); ++i)
            if (engine::TransportControl::isRecordArmed (*tracks[i]))
                armed.insert (i);
        return armed;
    };

    // A recording running on bass, with bass muted and keys soloed.
    mc.setLaneMute (1, true);
    mc.setLaneSolo (0, true);
    engine::TransportControl::setRecordArm (*live->getEdit()->getAudioTracks()[1], true, engine::RecordSource::midi);
    mc.getTransport().armTrack (1);
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);

    struct Step
    {
        const char* what;
        std::function<void()> edit;
        const char* order;
        int armed; ///< also the one muted track
        int soloed;
    };
    const Step steps[] = {
        { "bass moved below c", [&] { mc.moveTrack (1, 3, true); }, "keys c bass d e f", 2, 0 },
        { "keys moved below bass", [&] { mc.moveTrack (0, 3, true); }, "c bass keys d e f", 1, 2 },
        { "c duplicated above bass", [&] { mc.duplicateTrack (0); }, "c c 2 bass keys d e f", 2, 3 },
        { "bass duplicated", [&] { mc.duplicateTrack (2); }, "c c 2 bass bass 2 keys d e f", 2, 4 },
        { "c deleted", [&] { mc.deleteTrack (0); }, "c 2 bass bass 2 keys d e f", 1, 3 },
        { "undo", [&] { mc.getSongs().undo(); }, "c c 2 bass bass 2 keys d e f", 2, 4 },
        { "redo", [&] { mc.getSongs().redo(); }, "c 2 bass bass 2 keys d e f", 1, 3 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.edit();
        ASSERT_EQ (names(), s.order);
        EXPECT_EQ (mc.getTransport().getState().armedTrack, s.armed) << "the take is harvested from the armed track";
        EXPECT_EQ (mc.getTransport().getState().armedTrackName, "bass");
        EXPECT_EQ (armedOnEdit(), (std::set<int>{ s.armed })) << "the engine records the same track";
        EXPECT_TRUE (mc.getRecButton().getToggleState());
        if (juce::String (s.what).contains ("moved"))
        {
            EXPECT_EQ (live->getMuteSet(), (std::set<int>{ s.armed }));
            EXPECT_EQ (live->getSoloSet(), (std::set<int>{ s.soloed }));
            EXPECT_EQ (watch.muted, (std::set<int>{ s.armed })) << "the mute went with bass from the first block on";
        }
    }

    // Deleting the armed track disarms: nothing is left pointing at another.
    mc.deleteTrack (1);
    EXPECT_EQ (names(), "c 2 bass 2 keys d e f");
    EXPECT_EQ (mc.getTransport().getState().armedTrack, -1);
    EXPECT_TRUE (armedOnEdit().empty());
    EXPECT_FALSE (mc.getRecButton().getToggleState());

    live->removeListener (&watch);
    mc.getTransport().finishRecording();
}

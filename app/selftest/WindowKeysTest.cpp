// The keyboard self-test: a fixed script of key work on the running window
// (undo and redo in the lanes, the roll and the prompt, the block's keys,
// the clipboard, browser drops, overflowing panes, the metronome, clip and
// mixed blocks, the agent layer), one PASS or FAIL line per check.
#include "selftest/WindowSelfTestRun.h"
#include "selftest/WindowSelfTests.h"

#include "agent/chat/ChatPanel.h"
#include "agent/link/AgentRequests.h"
#include "agent/prompt/GrowPromptBox.h"
#include "arrange/LanePanel.h"
#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "arrange/Ruler.h"
#include "control/GlobalKeys.h"
#include "editors/roll/PianoRollEditor.h"
#include "faces/FaceSkin.h"
#include "faces/FaustFace.h"
#include "live/LiveEdit.h"
#include "mixer/MixerPanel.h"
#include "rack/TunePanel.h"
#include "session/SongSession.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::selftest
{
namespace
{
//==============================================================================
// The keyboard self-test.

struct KeysScript : SelfTestRun
{
    explicit KeysScript (WindowUnderTest& window)
        : SelfTestRun (window, "[keys]", "_keytest_scratch")
    {
    }

    /** The key goes to the docked roll when it is shown and takes it, else
        to the main component. */
    bool keyRoute (const juce::KeyPress& key)
    {
        // The roll is asked first, and a key that it refuses goes on to the main component. That
        // is how ctrl+Z reaches the song's undo while the roll is open.
        if (win.isRollShown() && roll().isVisible() && roll().keyPressed (key))
            return true;
        return win.root().keyPressed (key);
    }

    // Writes straight into the song and takes no undo snapshot, so a caller that wants to undo the
    // note has to take one first.
    void pushNote (double start, int pitch) { track (0).notes.push_back (testNote (start, pitch)); }

    // The order matters in places: rollOpen() leaves the roll open and blockKeys() closes it, and
    // clipboard() starts from the two notes that promptChords() leaves on track 0. The stages that
    // resize panes or add clips put the old bounds back or take those clips out again, so that the
    // ones after them find the same window.
    void run()
    {
        arrangeUndo();
        rollOpen();
        blockKeys();
        promptChords();
        clipboard();
        browserDrops();
        overflowingPanes();
        metronome();
        faceCap();
        clipBlocks();
        mixerBar();
        gridEdges();
        padPages();
        crossLaneBlocks();
        tuneReport();
        mixedSelections();
        agentLayer();
    }

    void arrangeUndo()
    {
        song().tracks.resize (std::max<size_t> (1, song().tracks.size()));
        cutToFirstTrack();
        track (0).notes = { testNote (0.0, 60), testNote (2.0, 64) };
        // Both stacks start empty, so the first undo can only reach the snapshot below. That
        // snapshot is taken before the note is added, since undo returns to the state it holds.
        clearStacks();
        const auto s0 = signature();
        win.session().snapshotUndo();
        pushNote (3.0, 67);
        const auto s1 = signature();

        check (keyRoute (chord ("ctrl + Z")), "ctrl+Z is consumed by the app (arrange)");
        check (s1 != s0 && signature() == s0, "ctrl+Z REVERTS the edit (arrange)");
        const bool redo = keyRoute (chord ("ctrl + shift + Z"));
        check (redo && signature() == s1, "ctrl+shift+Z redoes");
        // Undoes once more, because ctrl+Y needs a step that can be redone.
        keyRoute (chord ("ctrl + Z"));
        const bool y = keyRoute (chord ("ctrl + Y"));
        check (y && signature() == s1, "ctrl+Y also redoes");
    }

    void rollOpen()
    {
        win.editTrackInRoll (0, false);
        auto& r = roll();
        // The roll has to answer false here. If it took the key, keyRoute() would stop at the roll
        // and the undo below would not reach the session.
        check (! r.keyPressed (chord ("ctrl + Z")), "roll passes ctrl+Z through (no swallow)");

        const auto s2 = signature();
        win.session().snapshotUndo();
        pushNote (5.0, 72);
        const bool undone = keyRoute (chord ("ctrl + Z"));
        check (undone && signature() == s2, "ctrl+Z REVERTS with the piano roll open");

        check (r.keyPressed (chord ("ctrl + A")), "ctrl+A selects notes in the roll");
        check (r.keyPressed (chord ("ctrl + C")), "ctrl+C copies notes");
        {
            const auto n = track (0).notes.size();
            const bool ok = r.keyPressed (chord ("ctrl + V"));
            check (ok && track (0).notes.size() > n, "ctrl+V pastes notes");
        }
        {
            const auto n = track (0).notes.size();
            const bool ok = r.keyPressed (chord ("ctrl + D"));
            check (ok && track (0).notes.size() > n, "ctrl+D duplicates notes");
        }
    }

    void blockKeys()
    {
        win.backFromRoll();
        SongTrack second;
        second.name = "track 2";
        song().tracks.push_back (second);
        win.rebuildLanes();
        win.clearTrackSelection();
        win.block().clear();
        win.pushSelectionToLanes();
        // The second track has no notes, so ctrl+A has to select two tracks but exactly these n0
        // notes. The selection was cleared first so that nothing old can count.
        const auto n0 = track (0).notes.size();

        const bool all = keyRoute (chord ("ctrl + A"));
        const auto& sel = win.block().notes;
        check (all && win.selectedTrackCount() == 2 && sel.count (0) > 0 && sel.at (0).size() == n0 && n0 > 0,
               "ctrl+A selects all tracks AND all notes (arrange = the block)");
        {
            const auto n = track (0).notes.size();
            const bool ok = keyRoute (chord ("ctrl + D"));
            check (ok && track (0).notes.size() > n, "ctrl+D duplicates the arrange selection right");
        }
        win.session().unsavedCountdown = -1;
        check (keyRoute (chord ("ctrl + S")), "ctrl+S is bound (save)");
    }

    void promptChords()
    {
        cutToFirstTrack();
        track (0).notes = { testNote (0.0, 60) };
        clearStacks();
        const auto s3 = signature();
        win.session().snapshotUndo();
        pushNote (1.0, 62);
        const auto s4 = signature();

        // The key handler is called directly with the prompt box as the component the key came
        // from, so the checks do not depend on which component has the keyboard focus. A result of
        // false lets the key go on to the box.
        auto* originator = static_cast<juce::Component*> (&win.promptBox());
        auto& keys = win.globalKeys();
        const bool z = keys.keyPressed (chord ("ctrl + Z"), originator);
        check (z && signature() == s3, "ctrl+Z reverts even with the AGENT PROMPT focused (no text-undo swallow)");
        const bool y = keys.keyPressed (chord ("ctrl + Y"), originator);
        check (y && signature() == s4, "ctrl+Y redoes from the agent prompt");
        check (keys.keyPressed (chord ("ctrl + S"), originator), "ctrl+S saves from the agent prompt");
        check (! keys.keyPressed (plainKey ('a'), originator),
               "plain typing falls through to the prompt (only chords are global)");
    }

    void selectNotes (std::set<juce::uint64> notes)
    {
        win.block().clear();
        // An empty set adds no entry for track 0. An entry with an empty set would make the map of
        // notes count as filled, and the checks on notes.empty() would fail.
        if (! notes.empty())
            win.block().notes[0] = std::move (notes);
        win.pushSelectionToLanes();
    }

    void clipboard()
    {
        // Picks the two notes that the redo in promptChords() left. Pasting them makes four notes
        // with the two new ones selected, and the cut then takes those two out again.
        selectNotes ({ 0, 1 });
        {
            const bool ok = keyRoute (chord ("ctrl + C"));
            check (ok && win.clipboard().notes.size() == 2, "ctrl+C copies the block into the shared clipboard");
        }
        {
            const bool ok = keyRoute (chord ("ctrl + V"));
            const auto& sel = win.block().notes;
            check (ok && track (0).notes.size() == 4 && sel.count (0) > 0 && sel.at (0).size() == 2,
                   "ctrl+V pastes at the playhead; the paste lands selected");
        }
        {
            const bool ok = keyRoute (chord ("ctrl + X"));
            check (ok && track (0).notes.size() == 2 && win.clipboard().notes.size() == 2 && win.block().notes.empty(),
                   "ctrl+X cuts the paste back out (clipboard keeps it)");
        }
        selectNotes ({ 0 });
        // -1 when there is no note, in which case the checks below fail on the empty list. A pitch
        // of 60 has to go to 61 and then to 61 - 12 = 49.
        const int p = track (0).notes.empty() ? -1 : track (0).notes[0].pitch;
        {
            const bool ok = keyRoute (juce::KeyPress (juce::KeyPress::upKey));
            check (ok && ! track (0).notes.empty() && track (0).notes[0].pitch == p + 1,
                   "up-arrow transposes the block +1 st");
        }
        {
            const bool ok = keyRoute (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
            check (ok && ! track (0).notes.empty() && track (0).notes[0].pitch == p + 1 - 12,
                   "shift+down transposes the block an octave down");
        }
        {
            win.editTrackInRoll (0, false);
            const bool a = roll().keyPressed (chord ("ctrl + A"));
            const bool c = roll().keyPressed (chord ("ctrl + C"));
            check (a && c && win.clipboard().notes.size() == track (0).notes.size(),
                   "roll ctrl+C fills the SAME clipboard (one store, two surfaces)");
        }
        {
            win.backFromRoll();
            // The block is emptied so that the paste cannot take its lane from a note selection.
            // The roll copied both notes of track 0, hence two more.
            selectNotes ({});
            const auto n = track (0).notes.size();
            const bool ok = keyRoute (chord ("ctrl + V"));
            check (ok && track (0).notes.size() == n + 2,
                   "roll-born notes paste onto the canvas (lane-less -> selected track)");
        }
    }

    void browserDrops()
    {
        cutToFirstTrack();
        if (auto* lane = win.lanes().getLane (0))
        {
            // The drag is described by text: the group on the first line and the sound's id on the
            // second.
            const juce::DragAndDropTarget::SourceDetails details (juce::var ("INSTRUMENTS\nbass_warm"), &win.root(),
                                                                  { 260, 10 });
            lane->itemDropped (details);
            check (track (0).source.id == "bass_warm" && track (0).source.kind == "faust",
                   "drop a sound ON a lane = the track's source swaps (drop protocol)");
        }
        const int t = trackCount();
        const auto ruler = win.root().getLocalArea (&win.ruler(), win.ruler().getLocalBounds());
        // The point is worked out from the ruler's place in the root's coordinates, so it follows
        // the layout: 200 pixels in from its left edge and 30 below it. The drop goes to the
        // window's target and not to a lane.
        const juce::Point<int> at (ruler.getX() + 200, ruler.getBottom() + 30);
        const juce::DragAndDropTarget::SourceDetails details (juce::var ("INSTRUMENTS\nbrass_stab"), &win.root(), at);
        win.dropTarget().itemDropped (details);
        check (trackCount() == t + 1 && track (trackCount() - 1).source.id == "brass_stab",
               "drop on the empty canvas = a NEW track minted (drop protocol)");
    }

    /** Runs `body` with `count` tracks, then puts the tracks back. */
    template <typename Body>
    void withTracks (int count, Body&& body)
    {
        // A full copy of the tracks, put back after the body has run. Both the resize and the way
        // back can move tracks in memory, so no reference to a track may be kept across this call.
        const auto kept = song().tracks;
        auto& tracks = song().tracks;
        // Either this loop or the resize has work to do: 3 tracks are filled up to 12, while 20
        // are cut to 12.
        while ((int)tracks.size() < count)
        {
            SongTrack t;
            t.name = "lane " + juce::String ((int)tracks.size() + 1);
            tracks.push_back (t);
        }
        tracks.resize ((size_t)count);
        body();
        song().tracks = kept;
    }

    template <typename Body>
    void withMixer (Body&& body)
    {
        auto& mixer = win.mixer();
        const auto bounds = mixer.getBounds();
        const int scroll = mixer.scrollX;
        withTracks (12,
                    [&]
                    {
                        // The width grows with the number of buses, 82 pixels for each and 340
                        // besides, so that the pane for the strips stays narrow and twelve strips
                        // overflow it. busCount() is read here, after the tracks have been set up.
                        mixer.setBounds (0, 0, mixer.busCount() * 82 + 340, 430);
                        body (mixer);
                    });
        mixer.scrollX = scroll;
        mixer.setBounds (bounds);
    }

    template <typename Body>
    void withGrid (Body&& body)
    {
        auto& grid = win.liveGrid();
        const auto bounds = grid.getBounds();
        const int sx = grid.scrollX, sy = grid.scrollY;
        withTracks (14,
                    [&]
                    {
                        // A fixed size and a scroll of 0, so that the bodies can work with known
                        // edges and take any scroll above 0 as movement.
                        grid.setBounds (0, 0, 520, 320);
                        grid.scrollX = grid.scrollY = 0;
                        body (grid);
                    });
        grid.scrollX = sx;
        grid.scrollY = sy;
        grid.setBounds (bounds);
    }

    void overflowingPanes()
    {
        withMixer (
            [this] (MixerPanel& mixer)
            {
                check (mixer.maxScrollX() > 0, "overflowing desk is scrollable (12 strips overflow the strip pane)");
                mixer.scrollX = mixer.maxScrollX();
                const int w = mixer.stripWidth;
                // Strips start 8 pixels in and stand 6 apart, so the twelfth has index 11: with a
                // width of 70 it starts at 8 + 11 * 76 = 844 before the scroll is taken off.
                const int left = 8 + 11 * (w + 6) - mixer.scrollX;
                check (left >= 0 && left + w <= mixer.busAreaX() - 4,
                       "full scroll lands the LAST strip on-screen (no unreachable channel)");
            });
        withGrid (
            [this] (LiveGrid& grid)
            {
                const int h = 320, w = 520;
                check (grid.song != nullptr && (grid.rowHeight + 5) * 14 + 47 > h &&
                           grid.sceneCount() * (grid.cellWidth + 5) + 151 > w,
                       "session grid overflows both axes (14 tracks in a 520x320 pane)");
                // Far past any real end, so clampScroll() has to bring it back to the last
                // position. Row 13 is the last of 14. Its lower edge must lie within the 320
                // pixels, and its cells must not begin above 34, where the frozen header ends.
                grid.scrollY = 1048576;
                grid.clampScroll();
                const int y = 13 * (grid.rowHeight + 5) - grid.scrollY;
                check (grid.scrollY > 0 && y + grid.rowHeight + 37 <= h && y + 39 >= 34,
                       "full scroll lands the LAST row's cells on-pane (frozen header holds)");
            });
    }

    void metronome()
    {
        const auto kept = win.click();
        WindowUnderTest::Click click;
        click.on = true;
        click.countIn = 2;
        click.gain = 1.0f;
        click.recordOnly = true;
        click.bars = true;
        win.setClick (click);

        auto* edit = win.liveEdit().getEdit();
        // Without an engine edit there are no settings to read, so both checks are reported as
        // failed and the number of result lines stays the same.
        if (edit == nullptr)
        {
            check (false, "count-in reaches the engine (2 bars -> beats) - there is no engine edit");
            check (false, "click volume + record-only + bar emphasis reach the engine - there is no engine edit");
        }
        else
        {
            const auto s = edit->getTransport().getClickSettings();
            // The count-in the transport works out at the next start, in the song's own metre.
            const int barBeats = juce::jmax (1, juce::roundToInt (song().beatsPerBarAt (0.0)));
            // Two bars of four beats give 8. The limit of 4 also lets a song with two beats to the
            // bar pass.
            check (s.countInMode == engine::ClickSettings::twoBars &&
                       engine::ClickSettings::countInBeats (s.countInMode, barBeats) >= 4,
                   "count-in reaches the engine (2 bars -> beats)");
            check (std::abs (s.gain - 1.0f) <= 0.01f && s.recordingOnly && s.emphasiseBars,
                   "click volume + record-only + bar emphasis reach the engine");
        }
        win.setClick (kept);
    }

    void faceCap()
    {
        auto* knobs = new juce::Component();
        // Much taller than the 760 pixels allowed for the body. The window may add up to 34 for
        // its chrome, which makes 794, and the knobs must keep their 5000 inside the viewport and
        // not be squeezed.
        knobs->setSize (394, 5000);
        faces::Chrome chrome (knobs, true, faces::skinFor ("keytest"), "rig", {});
        check (chrome.getHeight() <= 794, "tall face caps the window (760 body + chrome)");
        auto* viewport = chrome.getViewport();
        check (viewport != nullptr && viewport->getViewedComponent() != nullptr &&
                   viewport->getViewedComponent()->getHeight() == 5000,
               "capped face SCROLLS - all 5000px of knobs stay reachable");
    }

    void removeClipsFrom (int t, size_t from)
    {
        // The tests append their clips, so cutting the list back to its old length removes just
        // those and leaves the song's own clips. A shorter list is left alone, and the lanes are
        // rebuilt either way.
        if (t < trackCount() && track (t).audioClips.size() > from)
            track (t).audioClips.resize (from);
        win.rebuildLanes();
    }

    void clipBlocks()
    {
        const auto m = track (0).audioClips.size();
        for (double start : { 0.0, 4.0, 8.0 })
            track (0).audioClips.push_back (testClip (start, 2.0));
        win.rebuildLanes();
        auto clip = [this] (size_t i)
        { return i < track (0).audioClips.size() ? track (0).audioClips[i].startBeat : -1.0; };

        // The three clips start at 0, 4 and 8 behind the m older ones. Picking the first and the
        // third moves them to 4 and 12, while the middle one has to stay at 4.
        win.moveClipBlock (0, { (int)m, (int)m + 2 }, 4.0, false);
        check (near (clip (m), 4.0) && near (clip (m + 1), 4.0) && near (clip (m + 2), 12.0),
               "clip block moves EXACTLY the picked pair (+4), middle stays");
        win.undo();
        check (track (0).audioClips.size() == m + 3 && near (clip (m), 0.0) && near (clip (m + 2), 8.0),
               "ONE undo returns the whole block (snapshot-before law)");
        removeClipsFrom (0, m);
    }

    void mixerBar()
    {
        withMixer (
            [this] (MixerPanel& mixer)
            {
                // Far beyond the bar's right end, so the position has to be held at the maximum.
                // Pixel 8 is the bar's left end and has to give a scroll of 0.
                mixer.setScrollFromBar (10000.0f);
                check (mixer.maxScrollX() > 0 && mixer.scrollX == mixer.maxScrollX(),
                       "thumb hard-right = the last strip on-screen");
                mixer.setScrollFromBar (8.0f);
                check (mixer.scrollX == 0, "thumb home = the desk rewinds");
            });
    }

    void gridEdges()
    {
        withGrid (
            [this] (LiveGrid& grid)
            {
                // Both points lie 6 pixels inside an edge, the first at half height and the second
                // near the middle of the width, so that one direction is tested at a time.
                const bool right = grid.autoScrollForDrag ({ 520 - 6, 320 / 2 });
                check (right && grid.scrollX > 0, "right edge pulls scenes into view");
                const bool bottom = grid.autoScrollForDrag ({ 240, 320 - 6 });
                check (bottom && grid.scrollY > 0, "bottom edge pulls rows into view");
            });
    }

    void padPages()
    {
        auto& pads = win.jamControls().pads;
        const auto source = pads.sceneCountFn;
        const int page = pads.page;
        const auto bounds = pads.getBounds();
        // A fixed count takes the place of the song's scenes. With 8 pads to a page, 20 scenes
        // need pages of 8, 8 and 4. On page index 1 the first pad is 1 * 8 + 0 = 8, counted from
        // zero, which is the ninth scene.
        pads.sceneCountFn = [] { return 20; };
        pads.setBounds (0, 0, 400, 56);
        check (pads.pageCount() == 3, "20 scenes fold into 3 pad pages");
        pads.page = 1;
        check (pads.padAt ({ 10, 28 }) == 8, "page 2 pad 1 = scene 9 (absolute)");
        pads.sceneCountFn = source;
        pads.page = page;
        pads.setBounds (bounds);
    }

    void crossLaneBlocks()
    {
        win.clearSelection();
        if (trackCount() < 2)
        {
            SongTrack second;
            second.name = "track 2";
            song().tracks.push_back (second);
        }
        const auto a0 = track (0).audioClips.size(), a1 = track (1).audioClips.size();
        track (0).audioClips.push_back (testClip (0.0, 2.0));
        track (1).audioClips.push_back (testClip (4.0, 2.0));
        win.rebuildLanes();
        // The last argument tells whether the pick joins the selection: false replaces what was
        // there, true adds to it.
        win.selectClip (0, (int)a0, false);
        win.selectClip (1, (int)a1, true);
        // clips is a map by track, so a size of 2 means two lanes with a pick and not two clips on
        // one lane.
        check (win.block().clips.size() == 2, "shift-picks span lanes (host map holds both)");

        auto start = [this] (int t, size_t i)
        { return t < trackCount() && i < track (t).audioClips.size() ? track (t).audioClips[i].startBeat : -1.0; };
        // The call names the clip on lane 0 alone. The one on lane 1 has to move because it is
        // selected: 0 goes to 8 and 4 goes to 12.
        win.moveClipBlock (0, { (int)a0 }, 8.0, false);
        check (near (start (0, a0), 8.0) && near (start (1, a1), 12.0),
               "cross-lane block rides ONE delta (+8 on both lanes)");
        win.undo();
        check (track (0).audioClips.size() == a0 + 1 && near (start (0, a0), 0.0) && near (start (1, a1), 4.0),
               "ONE undo returns the block on BOTH lanes");
        removeClipsFrom (0, a0);
        removeClipsFrom (1, a1);

        const auto c = track (0).audioClips.size();
        track (0).audioClips.push_back (testClip (2.0, 2.0));
        win.rebuildLanes();
        const double s = track (0).notes.empty() ? -1.0 : track (0).notes[0].start;
        win.selectAll();
        check (win.block().clipCount() >= 1 && ! win.block().notes.empty(),
               "ctrl+A picks notes AND clips (the selection is the whole song)");
        auto note0 = [this] { return track (0).notes.empty() ? -1.0 : track (0).notes[0].start; };
        // The same call that moves notes has to carry the clips of the selection too: the clip
        // goes from 2 to 6.
        win.moveBlock (4.0, 0, false);
        check (near (start (0, c), 6.0) && near (note0(), s + 4.0),
               "the ctrl+A block carries notes AND clips in ONE gesture");
        win.undo();
        check (near (start (0, c), 2.0) && near (note0(), s), "ONE undo returns the whole world (notes + clips)");
        win.clearSelection();
        removeClipsFrom (0, c);
    }

    void tuneReport()
    {
        auto& panel = win.tunePanel();
        const auto bounds = panel.getBounds();
        const auto keptReport = panel.report;
        const int keptScroll = panel.reportScroll;
        panel.setSize (700, 260);
        juce::Array<juce::var> rows;
        // Forty rows against a panel 260 pixels high. The scroll of 999 has to come back as 33,
        // which leaves 40 - 33 = 7 rows in view at the end. The var objects hold counted
        // references, so nothing here deletes the rows.
        for (int i = 0; i < 40; ++i)
        {
            auto* row = new juce::DynamicObject();
            row->setProperty ("beat0", i);
            row->setProperty ("cents_moved", 40 - i);
            rows.add (juce::var (row));
        }
        auto* report = new juce::DynamicObject();
        report->setProperty ("notes", rows);
        report->setProperty ("stats", juce::var (new juce::DynamicObject()));
        panel.report = juce::var (report);
        panel.reportScroll = 0;
        panel.repaint();
        panel.reportScroll = 999;
        // The panel is painted into an image because the scroll is brought into range while it
        // paints, and the check reads it right afterwards.
        juce::Image image (juce::Image::ARGB, 700, 260, true);
        juce::Graphics g (image);
        panel.paint (g);
        check (panel.reportScroll == 33, "report scroll clamps to the tail (no void past the last row)");
        panel.report = keptReport;
        panel.reportScroll = keptScroll;
        panel.setBounds (bounds);
    }

    void mixedSelections()
    {
        auto clipStart = [this] (size_t i)
        { return i < track (0).audioClips.size() ? track (0).audioClips[i].startBeat : -1.0; };
        auto noteStart = [this] (size_t i) { return i < track (0).notes.size() ? track (0).notes[i].start : -1.0; };
        // Runs the body with one more clip at beat 0 and hands it the clip's index. The selection
        // is cleared before the clip goes, so that the block does not name a clip that is gone.
        auto withClip = [this] (double length, auto&& body)
        {
            const auto n = track (0).audioClips.size();
            track (0).audioClips.push_back (testClip (0.0, length));
            win.rebuildLanes();
            body (n);
            win.clearSelection();
            removeClipsFrom (0, n);
        };

        withClip (4.0,
                  [&] (size_t n)
                  {
                      auto* lane = win.lanes().getLane (0);
                      // The sweep is given in the root's coordinates. Without a lane the rectangle
                      // is empty, and the check fails instead of reading a null pointer.
                      const auto area = lane != nullptr ? win.root().getLocalArea (lane, lane->getLocalBounds())
                                                        : juce::Rectangle<int>();
                      win.lassoSelect (area);
                      const auto& clips = win.block().clips;
                      check (clips.count (0) > 0 && clips.at (0).count ((int)n) > 0 && ! win.block().notes.empty(),
                             "marquee sweeps notes AND clips into the block");
                      // Two pixels in the window's corner, which have to touch neither notes nor
                      // clips.
                      win.lassoSelect ({ 0, 0, 2, 2 });
                      check (win.block().clips.empty() && win.block().notes.empty(),
                             "null sweep clears the whole block (notes + clips)");
                  });
        withClip (2.0,
                  [&] (size_t n)
                  {
                      const double s = noteStart (0);
                      selectNotes ({ 0 });
                      win.selectClip (0, (int)n, true);
                      win.moveClipBlock (0, { (int)n }, 4.0, false);
                      // The moved note is read from the back of the list and the undone one from
                      // index 0 again: the move may change the order of the notes, and undo has to
                      // bring the first one back to its place.
                      const double last = track (0).notes.empty() ? -1.0 : track (0).notes.back().start;
                      check (near (clipStart (n), 4.0) && near (last, s + 4.0),
                             "dragging the CLIP handle carries the lit notes (one gesture)");
                      win.undo();
                      check (near (clipStart (n), 0.0) && near (noteStart (0), s), "ONE undo returns the mixed block");
                  });
        withClip (2.0,
                  [&] (size_t n)
                  {
                      selectNotes ({ 0 });
                      win.selectClip (0, (int)n, true);
                      auto* lane = win.lanes().getLane (0);
                      check (lane != nullptr && lane->mixedFlag,
                             "a lit clip + lit notes = the lane wears the MIXED flag");
                      win.selectClip (0, (int)n, false);
                      // The lane is looked up again because the new selection may have rebuilt the
                      // lanes, which would leave the old pointer dangling.
                      lane = win.lanes().getLane (0);
                      check (lane != nullptr && ! lane->mixedFlag && win.block().notes.empty(),
                             "plain grab drops the flag (selection re-pointed)");
                      win.block().clips.clear();
                      win.pushSelectionToLanes();
                  });
    }

    void agentLayer()
    {
        {
            const bool kept = win.isAgentMode(), keptDock = win.agentButton().getToggleState();
            win.setAgentMode (true);
            // A component draws its children in index order, so a higher index lies on top. The
            // index is -1 for one that is not a child of the root, hence the tests against 0.
            const int model = win.root().getIndexOfChildComponent (&win.modelBox());
            const int veil = win.root().getIndexOfChildComponent (&win.stageVeil());
            check (model >= 0 && veil >= 0 && model > veil, "F4: the model selector rides ABOVE the veil (z-law)");
            win.setAgentMode (kept);
            // Sent at once, so that whatever listens to the button has followed before the next
            // step.
            win.agentButton().setToggleState (keptDock, juce::sendNotificationSync);
        }
        {
            // A panel of its own, so that forty test lines do not end up in the window's chat.
            auto panel = win.makeChatPanel();
            auto& chat = *panel;
            chat.setSize (330, 500);
            for (int j = 0; j < 40; ++j)
                chat.appendMessage (chat::Agent, "pill rig line " + juce::String (j));
            // Another width breaks the lines anew and changes the height of the content. The view
            // must stay at the bottom through that, because nobody has scrolled. Moving the
            // viewport by hand below stands for the user's scroll.
            chat.setSize (700, 520);
            chat.setSize (520, 500);
            check (chat.isStuckToBottom() && ! chat.isJumpPillVisible(),
                   "resize churn never unpins (no stray latest-pill)");
            chat.getViewport().setViewPosition (0, 0);
            check (! chat.isStuckToBottom() && chat.isJumpPillVisible(),
                   "a user scroll up is the ONLY thing that shows the pill");
        }
        {
            auto& seed = win.seedButton();
            const bool kept = seed.getToggleState();
            seed.setToggleState (false, juce::dontSendNotification);
            check (seedRequestFields (seed.getToggleState()).isEmpty(), "SEED off = no skeleton flag on the ask");
            seed.setToggleState (true, juce::dontSendNotification);
            // The text ends in a comma and a space, so that further JSON fields can follow it
            // directly.
            check (seedRequestFields (seed.getToggleState()) == "\"seed_skeleton\": true, ",
                   "SEED lit = the ask carries seed_skeleton");
            seed.setToggleState (kept, juce::dontSendNotification);
        }
    }
};
} // namespace

void runKeyboardSelfTest (WindowUnderTest& window, const juce::File& testFolder)
{
    // Components may be used on the message thread, and the script calls their handlers directly.
    JUCE_ASSERT_MESSAGE_THREAD
    KeysScript script (window);
    runScript (script, testFolder);
}

} // namespace vexadaw::selftest

// The hands self-test: a fixed script of mouse work on the running window
// (drops, the block, the piano roll's keys and chips, prompt history, clip
// verbs, sections, the palette, the model selector, view switching, the
// key map's dialects), one PASS or FAIL line per check.
#include "selftest/WindowSelfTestRun.h"
#include "selftest/WindowSelfTests.h"

#include "agent/chat/ChatPanel.h"
#include "agent/link/AgentLink.h"
#include "agent/link/AgentRequests.h"
#include "agent/link/ModelChoice.h"
#include "agent/prompt/GrowPromptBox.h"
#include "agent/prompt/PromptHistoryBrowser.h"
#include "arrange/LanePanel.h"
#include "arrange/LiveGrid.h"
#include "arrange/Ruler.h"
#include "builder/NoteRules.h"
#include "control/CommandPalette.h"
#include "core/JsonText.h"
#include "core/ProjectRoot.h"
#include "editors/roll/PianoRollEditor.h"
#include "live/LiveEdit.h"
#include "mixer/MixerPanel.h"
#include "session/SongSession.h"
#include "song/SongTime.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::selftest
{
namespace
{

// Works the running window through its own entry points and reads the outcome from the song, the
// selection or the components. The stages share all of these and leave their results in place for
// the next.
struct HandsScript : SelfTestRun
{
    HandsScript (WindowUnderTest& window, const juce::File& testFolder)
        : SelfTestRun (window, "[hands]", "_handstest_scratch")
        , folder (testFolder)
    {
    }

    juce::File folder;
    // Receipt lines present before the first action. The file may already hold lines by then, so
    // block() checks the growth from here and not the total.
    int r0 = 0;

    juce::File input (const char* fileName) const { return folder.getChildFile (fileName); }
    int receipts() const { return countReceiptLines (win.receiptsFile()); }

    // The order matters. block() moves the notes that the last drop left selected, rollUndo()
    // works in the roll that pianoRoll() opened and then hides it, clipVerbs() needs an audio clip
    // from drops(), sections() cuts the song to one track, and modelSelector() uses the binding
    // that numbersAndPalette() found. dialects() switches the key map, so it stands after the
    // stages that use it.
    void run()
    {
        r0 = receipts();
        drops();
        block();
        keysAndDragOut();
        pianoRoll();
        promptAndChat();
        rollUndo();
        clipVerbs();
        sections();
        numbersAndPalette();
        modelSelector();
        viewSwitchAndAsk();
        slashPalette();
        noteChance();
        dialects();
    }

    /** Dropped MIDI is read, dropped audio from outside the project copied
        in and other audio decoded in the background; the drop clock places
        each when it is done. Waits (up to a minute) until none is pending. */
    void waitForDrops()
    {
        // The script runs on the message thread, so it has to dispatch messages here: during a
        // plain sleep, work posted back to this thread could not finish. On a timeout the loop
        // just ends and the next check judges the song as it is.
        for (int wait = 0; wait < 600 && win.pendingDrops() > 0; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    void drops()
    {
        const auto wav = input ("hands.wav");
        const auto mid = input ("hands.mid");

        const int t0 = trackCount();
        // Lane -1 stands for a drop on no lane. Beat 9.7 lies in the third bar of four beats, so
        // the clip has to start at beat 8.
        win.dropFile (wav, -1, 9.7);
        waitForDrops();
        check (trackCount() == t0 + 1 && track (trackCount() - 1).source.kind == "audio" &&
                   ! track (trackCount() - 1).audioClips.empty() &&
                   near (track (trackCount() - 1).audioClips.front().startBeat, 8.0),
               "wav -> empty rail = new audio track, clip AT bar 3");

        const int t1 = trackCount();
        // Lane 0 must not take the audio itself: the new track goes in at index 1 and the tracks
        // after it move down by one. Beat 17.3 lies in the bar that starts at 16.
        win.dropFile (wav, 0, 17.3);
        waitForDrops();
        check (trackCount() == t1 + 1 && trackCount() > 1 && track (0).audioClips.empty() &&
                   track (1).source.kind == "audio" && ! track (1).audioClips.empty() &&
                   near (track (1).audioClips.back().startBeat, 16.0),
               "wav -> MIDI lane = NEW audio track BELOW it, clip AT the bar");

        {
            const int before = trackCount();
            // The first drop appended its track at index t0 and the second inserted one above it,
            // so that track now sits at t0 + 1. It already holds the clip at beat 8.
            const int lane = t0 + 1;
            win.dropFile (wav, lane, 17.3);
            waitForDrops();
            check (trackCount() == before && lane < trackCount() && track (lane).audioClips.size() == 2 &&
                       near (track (lane).audioClips.back().startBeat, 16.0),
                   "wav -> audio lane layers AT the bar");
        }

        if (const auto mp3 = input ("hands.mp3"); mp3.existsAsFile())
        {
            const int t = trackCount();
            win.dropFile (mp3, -1, 1.0);
            waitForDrops();
            bool ok = trackCount() == t + 1 && ! track (trackCount() - 1).audioClips.empty();
            if (ok)
            {
                const auto path = track (trackCount() - 1).audioClips.back().file;
                const auto file =
                    juce::File::isAbsolutePath (path) ? juce::File (path) : projectRoot().getChildFile (path);
                ok = path.endsWithIgnoreCase (".wav") && win.audioFileSeconds (file) > 0.0;
            }
            check (ok, "mp3 -> transcoded to a readable WAV clip on a new track");
        }

        {
            const double l0 = song().lengthBars;
            // The drop lies 37 beats past the end at four beats to the bar: with 8 bars that is
            // beat 69. The song has to reach that beat and the ruler has to follow.
            win.dropFile (wav, -1, l0 * 4.0 + 37.0);
            waitForDrops();
            const double beats = lengthInBeats (song());
            check (song().lengthBars > l0 && beats >= l0 * 4.0 + 37.0 && win.ruler().totalBeats >= beats - 1.0e-6,
                   "audio past the end GROWS the timeline (the world follows the music)");
        }
        {
            const double l1 = song().lengthBars;
            const int t = trackCount();
            win.dropFile (mid, -1, l1 * 4.0 + 4.0);
            waitForDrops();
            check (trackCount() == t + 1 && ! track (trackCount() - 1).notes.empty() &&
                       lengthInBeats (song()) >= l1 * 4.0 + 4.0,
                   "midi past the end grows the timeline too (no silent discard)");
        }
        {
            win.setAgentMode (true);
            const int t = trackCount();
            win.dropFile (wav, 0, 5.0);
            waitForDrops();
            check (trackCount() == t + 1 && ! win.isAgentMode() && track (1).source.kind == "audio" &&
                       ! track (1).audioClips.empty() && near (track (1).audioClips.back().startBeat, 4.0),
                   "agent-mode drop mints the track AND the stage answers (veil exits)");
        }
        {
            // sel maps a track index to the indices of its picked notes. The merged notes have to
            // be selected on track 0, and block() goes on with this selection.
            const auto c = track (0).notes.size();
            win.dropFile (mid, 0, 0.0);
            waitForDrops();
            const auto& sel = win.block().notes;
            check (track (0).notes.size() > c && ! sel.empty() && sel.count (0) > 0,
                   "mid -> lane merges notes; selection = THE BLOCK");
        }
    }

    void block()
    {
        // The beats are read through the selection before and after the move, so the check also
        // fails when the move loses the selection or drops a note from it.
        const auto b0 = selectedNoteBeats (song(), win.block().notes);
        win.moveBlock (4.0, 0, false);
        const auto b1 = selectedNoteBeats (song(), win.block().notes);
        bool moved = ! b0.empty() && b1.size() == b0.size();
        for (size_t i = 0; moved && i < b0.size(); ++i)
            moved = std::abs (b1[i] - (b0[i] + 4.0)) < 1.0e-6;
        check (moved, "BLOCK move +4 beats, block stays under the hand");

        const auto c1 = trackCount() > 1 ? track (1).notes.size() : (size_t)0;
        // Zero beats, one lane down, and true asks for a clone. The selection then has to be the
        // clones, because deleteBlock() below must bring track 1 back to c1 notes.
        win.moveBlock (0.0, 1, true);
        check (trackCount() > 1 && track (1).notes.size() == c1 + b1.size(), "BLOCK clone -> next lane (retrack copy)");

        win.deleteBlock();
        check (trackCount() > 1 && track (1).notes.size() == c1 && win.block().notes.empty(),
               "BLOCK delete removes the clone");

        // A lower bound and not an exact count, since the number of edits before this point
        // depends on whether there was an mp3 to drop.
        check (receipts() >= r0 + 6, "hand receipts filed (origin:hand)");
    }

    void keysAndDragOut()
    {
        const int id0 = win.gridBox().getSelectedId();
        dispatchKeyBinding (win.keymap(), plainKey ('x'));
        check (win.gridBox().getSelectedId() != id0, "keymap.json overlay rebinds grid.flip -> x");

        juce::StringArray files;
        bool canMove = false;
        const juce::DragAndDropTarget::SourceDetails details (juce::var ("CTX\ntrack\n" + track (0).name), &win.root(),
                                                              { 0, 0 });
        const bool offered = win.filesToDragOut (details, files, canMove);
        // A MIDI file's header chunk alone takes 14 bytes, so more than 20 bytes means that
        // something follows it.
        check (offered && files.size() == 1 && juce::File (files[0]).getSize() > 20, "lane header drags OUT as .mid");
    }

    std::vector<int> pitches() const
    {
        std::vector<int> p;
        for (const auto& n : win.session().song().tracks[0].notes)
            p.push_back (n.pitch);
        return p;
    }

    void pianoRoll()
    {
        win.editTrackInRoll (0, false);
        auto& r = roll();
        auto& notes = track (0).notes;

        // Humanizing first can move notes off the grid, so that the quantize has work to do. The
        // grid tested is a quarter beat: a start of 1.13 gives round (4.52) * 0.25 = 1.25, which
        // is 0.12 away and fails.
        r.opHumanize();
        r.opQuantize (1.0);
        bool onGrid = ! notes.empty();
        for (const auto& n : notes)
            onGrid = onGrid && std::abs (n.start - std::round (n.start * 4.0) * 0.25) <= 1.0e-6;
        check (onGrid, "roll: H then Q(1.0) lands every start on the grid");

        {
            const auto n = notes.size();
            const double length = notes.empty() ? 0.0 : notes[0].len;
            // The cut is in the middle of note 0. The front half is read at index 0 and the tail
            // at the back of the list, and their lengths have to add up to the old one.
            if (! notes.empty())
                r.splitNoteAt (0, notes[0].start + length * 0.5);
            check (! notes.empty() && notes.size() == n + 1 && near (notes.back().len + notes[0].len, length),
                   "roll: THE KNIFE splits, span preserved");
        }
        {
            const auto n = notes.size();
            // Two new notes are expected, so two have to be selected here, which fits the two
            // halves of the cut above.
            r.opRepeatRight();
            check (notes.size() == n + 2, "roll: ctrl+B repeats the selection right");
        }
        {
            const auto p0 = pitches();
            r.opMirror();
            r.opMirror();
            check (pitches() == p0, "roll: mirror twice = identity (involution)");
        }
        {
            r.keyPressed (chord ("ctrl + A"));
            // A note near the top makes the steps up likely to meet the velocity limit. If the
            // limited value were stored and then lowered, the note would come back below 0.95, and
            // the comparison with v0 would show it.
            if (! notes.empty())
                notes[0].vel = 0.95;
            std::vector<double> v0;
            for (const auto& n : notes)
                v0.push_back (n.vel);
            for (int i = 0; i < 3; ++i)
                r.velWheelNotch (1, false, { 50, 50 });
            bool changed = false;
            for (size_t i = 0; i < notes.size() && i < v0.size(); ++i)
                changed = changed || std::abs (notes[i].vel - v0[i]) > 1.0e-9;
            for (int i = 0; i < 3; ++i)
                r.velWheelNotch (-1, false, { 50, 50 });
            bool back = notes.size() == v0.size() && ! v0.empty();
            for (size_t i = 0; back && i < notes.size(); ++i)
                back = std::abs (notes[i].vel - v0[i]) <= 1.0e-9;
            check (changed && back, "roll: alt+wheel x3 up + x3 down returns EXACT velocities (float shadow)");
        }
        {
            const double s0 = r.scrollBeat, p0 = r.pixelsPerBeat();
            r.keyPressed (plainKey ('z'));
            check (r.savedView.active, "roll: Z dives and holds the return ticket");
            r.keyPressed (plainKey ('z'));
            check (std::abs (r.scrollBeat - s0) <= 1.0e-9 && std::abs (r.pixelsPerBeat() - p0) <= 1.0e-6,
                   "roll: Z again restores the exact prior view");
        }
        {
            r.keyPressed (chord ("ctrl + L"));
            std::vector<std::pair<double, double>> spans;
            for (const auto& n : notes)
                spans.emplace_back (n.start, n.len);
            // Sorting by start puts each note beside the next one. Gaps of up to 0.051 beat are
            // skipped as chords: with starts 0, 0 and 2 only the second note is held to a length
            // of 2. The last note has no next start and is not tested.
            std::sort (spans.begin(), spans.end());
            bool legato = ! spans.empty();
            for (size_t i = 0; legato && i + 1 < spans.size(); ++i)
            {
                const double gap = spans[i + 1].first - spans[i].first;
                if (gap > 0.051)
                    legato = near (spans[i].second, gap);
            }
            check (legato, "roll: ctrl+L legato reaches each next start");
        }
        {
            r.zoom = 200.0;
            r.scrollBeat = 0.0;
            r.follow = true;
            r.followPaused = false;
            r.chase = true;
            r.chasePending = true;
            r.setPlayhead (12.0);
            check (r.scrollBeat > 5.0 && r.scrollBeat <= 12.0, "roll: CHASE locates the fresh roll to NOW");

            r.followPaused = true;
            const double s1 = r.scrollBeat;
            r.setPlayhead (20.0);
            check (std::abs (r.scrollBeat - s1) <= 1.0e-9, "roll: suspended follow never yanks the view");

            // Follow is already on, so a toggle needs two presses to end on again, and the pause
            // has to be gone afterwards.
            r.keyPressed (plainKey ('f'));
            r.keyPressed (plainKey ('f'));
            r.setPlayhead (31.0);
            const bool ok = r.follow && ! r.followPaused && r.scrollBeat != s1;
            r.setPlayhead (-1.0);
            check (ok, "roll: F re-arms follow (the beam pulls the view again)");
        }
        // With C4 at 60, C3 is 48, and D# lies three semitones above it at 51. A plain number is
        // the pitch itself.
        check (parsePitch ("D#3") == 51 && pitchName (51) == "D#3" && parsePitch ("60") == 60,
               "roll: pitch grammar round-trips (C4 = 60 tower law)");

        propsScrub();

        {
            // Field 1 is the velocity, typed on the MIDI scale and stored as a fraction: 96
            // becomes about 0.756. The notes are all selected because propsScrub() pressed ctrl+A.
            r.applyPropertyText (1, "96");
            bool all = ! notes.empty();
            for (const auto& n : notes)
                all = all && std::abs (n.vel - 96.0 / 127.0) <= 1.0e-9;
            check (all, "roll: typed VEL 96 lands on every selected note");
        }
        {
            r.scaleView = 0;
            // Assigning scaleView does not lay out the rows, so rebuildRows() has to run before
            // maxScrollY() is read. Fewer rows leave less to scroll.
            r.rebuildRows();
            const double f = r.maxScrollY();
            r.scaleView = 2;
            r.rebuildRows();
            const double s = r.maxScrollY();
            r.scaleView = 1;
            r.rebuildRows();
            check (s < f - 1.0, "roll: SCALE FOLD folds the tower to in-key rows");
        }
    }

    /** The pitch chip dragged 16 pixels right and back to where it was
        pressed, as the mouse does it. */
    void propsScrub()
    {
        auto& r = roll();
        r.keyPressed (chord ("ctrl + A"));
        const auto p0 = pitches();
        // Painting comes first so that propChips has the chip's place for the current selection.
        paintRoll();
        const auto chip = r.propChips[0];
        if (chip.isEmpty())
        {
            check (false, "roll: props scrub is originals-anchored (zero drift) - the pitch chip is not shown");
            return;
        }
        const auto at = chip.getCentre().toInt();
        r.mouseDown (mouseAt (r, at, at, false));
        // Sixteen pixels are expected to give two semitones. The way back stays within the same
        // gesture: a pitch of 126 is held at 127 on the way out, and a drag that counts from the
        // pressed state returns to 126, while one that counts from 127 would end at 125.
        r.mouseDrag (mouseAt (r, at + juce::Point<int> (16, 0), at, true));
        const auto up = pitches();
        r.mouseDrag (mouseAt (r, at, at, true));
        const auto back = pitches();
        r.mouseUp (mouseAt (r, at, at, true));
        bool ok = ! p0.empty() && up.size() == p0.size() && back == p0;
        for (size_t i = 0; ok && i < p0.size(); ++i)
            ok = up[i] == juce::jlimit (0, 127, p0[i] + 2);
        check (ok, "roll: props scrub is originals-anchored (zero drift)");
    }

    void promptAndChat()
    {
        auto& box = win.promptBox();
        win.promptHistory().getHistory().setEntries ({});
        win.promptHistory().endBrowse();
        win.pushPromptHistory ("make it darker");
        win.pushPromptHistory ("add a hat");
        box.setText ("dra", juce::dontSendNotification);
        box.setCaretPosition (0);

        const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
        win.recallPromptHistory (up);
        check (box.getText() == "add a hat", "P71: up recalls the newest ask");
        win.recallPromptHistory (up);
        check (box.getText() == "make it darker", "P71: up walks older");
        // Two steps up need two steps down: the first lands on the newest ask, the second on the
        // text that stood in the box before browsing.
        win.recallPromptHistory (down);
        win.recallPromptHistory (down);
        check (box.getText() == "dra" && win.promptHistory().getIndex() == -1,
               "P71: down returns to the PRESERVED draft");

        box.setText ({}, juce::dontSendNotification);
        auto& chat = win.chat();
        chat.clearMessages();
        // Each turn adds three rows: the ask, an action and a status. With five turns and the
        // newest three left open, two dividers stand for 2 * 3 = 6 folded rows, and opening one of
        // them leaves 3.
        for (int i = 0; i < 5; ++i)
        {
            chat.appendMessage (chat::User, "ask number " + juce::String (i));
            chat.updateTurnHeaders();
            chat.relayoutAll();
            chat.appendMessage (chat::Action, "did a thing");
            chat.appendMessage (chat::Status, "done");
        }
        const auto count = [&chat] (bool headers)
        {
            int n = 0;
            for (const auto& m : chat.getMessages())
                n += headers ? (m.kind == chat::TurnHeader ? 1 : 0) : (m.folded ? 1 : 0);
            return n;
        };
        check (count (true) == 2 && count (false) == 6, "P65: five runs fold the oldest two behind one-line dividers");
        chat.toggleTurnFold (1);
        check (count (false) == 3, "P65: a divider click reopens exactly its own run");
    }

    void rollUndo()
    {
        auto& notes = track (0).notes;
        // 0.13 lies off the grid, so the quantize has something to change. Otherwise g1 would
        // equal g0 and the undo would prove nothing.
        if (! notes.empty())
            notes[0].start = 0.13;
        const auto g0 = signature();
        roll().opQuantize (1.0);
        const auto g1 = signature();
        win.undo();
        const auto g2 = signature();
        check (g1 != g0 && g2 == g0, "UNDO: a roll op reverts to the EXACT pre-op state");

        // Playback stops before the engine's edit is rebuilt from the song, and the lanes are
        // rebuilt last to show the notes as undo left them.
        roll().stopAudition();
        win.saveSong();
        win.stopTransport();
        win.liveEdit().rebuildEdit (win.session().song());
        win.hideRoll();
        win.rebuildLanes();
    }

    void clipVerbs()
    {
        int k = -1;
        for (int i = 0; i < trackCount() && k < 0; ++i)
            if (track (i).source.kind == "audio" && ! track (i).audioClips.empty())
                k = i;
        if (k < 0)
        {
            check (false, "clip: audio track present for clip verbs");
            return;
        }
        // Fetched anew at each use, so that no reference is kept across an edit that may move
        // clips in memory.
        auto clips = [this, k]() -> std::vector<SongAudioClip>& { return track (k).audioClips; };

        // The third argument picks the edit and the fourth is its value: 0 sets the start, 2 the
        // length, 3 the fade-in, 5 the gain in dB, 6 cuts at a beat of the song and 8 removes the
        // clip.
        win.applyClipEdit (k, 0, 0, 8.0);
        check (near (clips()[0].startBeat, 8.0), "clip: move to beat 8");
        win.applyClipEdit (k, 0, 2, 4.0);
        check (near (clips()[0].lengthBeats, 4.0), "clip: trim-right = 4 beats");
        win.applyClipEdit (k, 0, 3, 1.0);
        const bool fadeSet = near (clips()[0].fadeInBeats, 1.0);
        win.applyClipEdit (k, 0, 3, 999.0);
        check (fadeSet && clips()[0].fadeInBeats <= clips()[0].lengthBeats + 1.0e-6,
               "clip: fade-in sets + clamps to length");
        win.applyClipEdit (k, 0, 5, -6.0);
        check (near (clips()[0].gainDb, -6.0), "clip: gain -6 dB");

        // The fade may still cover the whole clip, so it goes back to 0 before the cut makes two
        // pieces of 2 beats.
        win.applyClipEdit (k, 0, 3, 0.0);
        const auto file = clips()[0].file;
        const auto c = clips().size();
        // The clip runs from beat 8 to 12, so a cut at 10 leaves two halves. The tail has to read
        // the file 2 beats further in, which is 1.0 s at 120 BPM from a clip that began at offset
        // 0. The halves are searched for, so their order in the list does not matter.
        win.applyClipEdit (k, 0, 6, 10.0);
        bool head = false, tail = false;
        for (const auto& clip : clips())
        {
            head = head || (near (clip.startBeat, 8.0) && near (clip.lengthBeats, 2.0) && clip.file == file);
            tail = tail || (near (clip.startBeat, 10.0) && near (clip.lengthBeats, 2.0) && clip.file == file &&
                            std::abs (clip.offsetSec - 1.0) < 0.001);
        }
        check (clips().size() == c + 1 && head && tail, "clip: KNIFE = 2 clips share the file, tail offset picks up");

        const auto c2 = clips().size();
        win.applyClipEdit (k, 0, 8, 0.0);
        check (clips().size() == c2 - 1, "clip: remove");
    }

    bool hasNote (double beat, int pitch)
    {
        for (const auto& n : track (0).notes)
            if (near (n.start, beat) && n.pitch == pitch)
                return true;
        return false;
    }

    void sections()
    {
        song().tracks.resize (1);
        auto& t = track (0);
        t.notes.clear();
        // The notes at beats 0 and 4 fall in the intro, bars 0 to 2, and the one at beat 8 in the
        // verse. Different pitches tell them apart after a move.
        for (auto [start, pitch] : { std::pair<double, int> (0.0, 36), { 4.0, 38 }, { 8.0, 40 } })
        {
            SongNote n;
            n.start = start;
            n.len = 0.5;
            n.pitch = pitch;
            n.vel = 1.0;
            n.chance = 1.0;
            t.notes.push_back (n);
        }
        t.audioClips.clear();
        song().sections.clear();
        SongSection intro, verse;
        intro.name = "intro";
        intro.startBar = 0.0;
        verse.name = "verse";
        verse.startBar = 2.0;
        song().sections = { intro, verse };
        song().lengthBars = 8.0;
        win.clearSelection();
        win.rebuildLanes();
        // The intro is 8 beats long, so 32 beats become 40. Its notes at 0 and 4 are copied to 8
        // and 12, and the verse moves on by 8 beats: its marker to bar 4, its note to beat 16.
        win.sectionOp ("duplicate", 0);

        check (near (lengthInBeats (song()), 40.0) && song().sections.size() == 3,
               "section: duplicate grows length by the section + adds a marker");
        check (hasNote (8.0, 36) && hasNote (12.0, 38),
               "section: duplicate copied the intro CONTENT into the new bars");
        bool verseAt4 = false;
        for (const auto& s : song().sections)
            verseAt4 = verseAt4 || (s.name == "verse" && near (s.startBar, 4.0));
        check (verseAt4, "section: later markers rippled forward (verse bar2 -> bar4)");

        // Takes out the 8 beats from beat 8 on, which are the copy just made, so the verse's note
        // goes back from 16 to 8.
        win.deleteTime (8.0, 8.0);
        check (near (lengthInBeats (song()), 32.0) && hasNote (8.0, 40),
               "section: delete time shrinks length + ripples content back");
    }

    // Set by numbersAndPalette() and null when the palette found nothing. The pointer is borrowed,
    // so it has to be used before dialects() switches the key map.
    const KeyBinding* fableBinding = nullptr;

    void numbersAndPalette()
    {
        // The second argument is the current value: +2 on 120 gives 122 and *0.5 gives 60, while
        // 140bpm replaces it.
        check (std::abs (parseNumberEdit ("+2", 120.0) - 122.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("*0.5", 120.0) - 60.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("-6db", 0.0) + 6.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("140bpm", 120.0) - 140.0) < 1.0e-9,
               "H9: parseNumeric handles +rel / *rel / -abs / units");
        const auto grid = win.paletteMatches ("/grid", 1);
        check (! grid.empty() && grid[0]->id == "grid.flip", "palette: '/grid' -> grid.flip action");
        const auto fable = win.paletteMatches ("/fable", 1);
        fableBinding = fable.empty() ? nullptr : fable[0];
        check (fableBinding != nullptr && fableBinding->id == "agent.fable",
               "palette: '/fable' -> agent.fable (Fable 5 rail)");
    }

    // Keeps the selector box in step with the choice. The box is set without a notification, so
    // that it does not report a user's pick.
    void setModelChoice (const juce::String& id)
    {
        win.agent().models.setModelChoice (id, false);
        win.modelBox().setSelectedId (win.agent().models.getSelectedItemId(), juce::dontSendNotification);
    }

    void modelSelector()
    {
        auto& models = win.agent().models;
        const auto m0 = models.getCurrentId();
        const auto runFable = [this]
        {
            if (fableBinding != nullptr && fableBinding->action)
                fableBinding->action();
        };

        // The action is a toggle, so f has to be true exactly when Fable was not the choice
        // before. The request fields must carry the model and max effort together exactly when f
        // is true. The second run has to bring back m0.
        runFable();
        const bool f = models.getCurrentId() == "claude-fable-5";
        const auto rider = models.requestFields();
        check (f != (m0 == "claude-fable-5") &&
                   f == (rider.contains ("claude-fable-5") && rider.contains ("\"effort\": \"max\"")),
               "model selector: palette flips fable + rider carries model AND max effort");
        runFable();
        check (models.getCurrentId() == m0, "model selector: second flip restores");

        bool listed = false;
        for (const auto& m : models.getModels())
            listed = listed || m.id == "codex:gpt-5.6-sol";
        check (listed, "model selector: installed/fallback Codex catalog includes GPT-5.6-Sol");

        // The second entry has to drop out for its visibility and the third for its slug. The one
        // that is left gets the prefix codex: on its id.
        juce::var cache;
        parseJsonText (R"({"models": [{"slug": "gpt-5.6-sol", "display_name": "GPT-5.6-Sol", "visibility": "list"},)"
                       R"( {"slug": "codex-auto-review", "display_name": "Auto Review", "visibility": "hide"},)"
                       R"( {"slug": "not-a-gpt", "display_name": "Other", "visibility": "list"}]})",
                       cache);
        const auto parsed = parseCodexModels (cache);
        check (parsed.size() == 1 && parsed[0].id == "codex:gpt-5.6-sol",
               "model selector: account cache admits visible GPTs and excludes hidden/non-GPT entries");

        {
            // The composer shows while the producer's dock is open: open it as
            // the Agent button does, and close it again afterwards.
            const bool docked = win.agentButton().getToggleState();
            if (! docked)
                win.runCommand ("view.agentDock");
            check (win.promptBox().isVisible() && win.promptBox().getWidth() >= 120,
                   "composer layout: model controls never collapse the chat input");
            if (! docked)
                win.runCommand ("view.agentDock");
        }

        if (listed)
        {
            setModelChoice ("codex:gpt-5.6-sol");
            const auto gpt = models.requestFields();
            check (gpt.contains ("codex:gpt-5.6-sol") && ! gpt.contains ("\"effort\""),
                   "model selector: GPT rider is namespaced to Codex and inherits its catalog effort");
            // An id outside the catalog has to fall back to the empty id, item 1 of the box. reset
            // is read before m0 is chosen again.
            setModelChoice ("codex:retired-model");
            const bool reset = models.getCurrentId().isEmpty() && win.modelBox().getSelectedId() == 1;
            setModelChoice (m0);
            check (reset, "model selector: retired persisted models reset honestly to AUTO");
        }
    }

    void viewSwitchAndAsk()
    {
        win.pickView (0);
        const bool agentOn = win.isAgentMode();
        win.pickView (1);
        check (agentOn && ! win.isAgentMode() && ! win.mixer().isVisible() && ! win.liveGrid().isVisible(),
               "view switch: AGENT segment = F4 in, ARRANGE leaves it");

        // The block is filled by hand, so the lanes have to be told before the question is opened
        // on it.
        win.block().clear();
        if (! track (0).notes.empty())
            win.block().notes[0] = { 0 };
        win.pushSelectionToLanes();
        win.askAboutSelectedNotes();
        auto& ask = win.inlineAsk();
        check (win.isInlineAskOpen() && ask.isVisible(), "inline ask opens with a selection (Cmd+Enter)");

        win.closeInlineAsk();
        check (! win.isInlineAskOpen() && ! ask.isVisible(), "inline ask closes (esc)");
    }

    void slashPalette()
    {
        check (win.paletteMatches ("/", 6).size() >= 3, "palette: bare '/' lists multiple verbs");
        // Typed, as the user types: the drop-down follows the prompt box's
        // own change notification, which arrives through the message loop.
        auto& box = win.promptBox();
        auto& drop = win.paletteDrop();
        // Waits at most 40 * 25 ms, one second. The condition is tested before each wait, so a
        // true one costs no time.
        const auto settle = [] (const std::function<bool()>& done)
        {
            for (int wait = 0; wait < 40 && ! done(); ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
        };
        box.clear();
        box.insertTextAtCaret ("/loop");
        settle ([&drop] { return drop.isVisible(); });
        check (drop.isVisible() && ! drop.rows.empty() && ! win.paletteResults().empty(),
               "palette dropdown populates for '/loop'");
        box.setText ({}, juce::sendNotification);
        settle ([&drop] { return ! drop.isVisible(); });
        check (! drop.isVisible(), "palette dropdown hides when not a / query");
    }

    void noteChance()
    {
        // The builder's own rule, on the 200-note row.
        bool always = true;
        int rendered = 0;
        for (int i = 0; i < 200; ++i)
        {
            const double start = i * 0.25;
            const int pitch = 48 + i % 24;
            always = always && passesChance (1.0, pitch, start, i) && ! passesChance (0.0, pitch, start, i);
            if (passesChance (0.5, pitch, start, i))
                ++rendered;
        }
        check (always, "chance: 1.0 always renders, 0.0 never renders");
        // Half of 200 is 100, with a standard deviation of about 7.1 for a fair draw, so the 39
        // allowed either way are about five and a half deviations.
        check (rendered >= 61 && rendered <= 139, "chance: 0.5 keeps ~half, deterministic (reproducible render)");
    }

    // Gives 0 for an id without a binding, which is none of the characters asked for below, so a
    // missing binding fails its check.
    int keyChar (const juce::String& id)
    {
        const auto* b = findBinding (win.keymap(), id);
        return b != nullptr ? b->character : 0;
    }

    void dialects()
    {
        // The user's own binding of grid.flip to x has to outlast the switch. The stage ends on
        // fresh, so the window keeps that dialect afterwards.
        win.setKeymapDialect ("cubase");
        check (keyChar ("view.zoomIn") == 'h', "dialect: cubase rebinds zoomIn -> H (steal-safe)");
        check (keyChar ("grid.flip") == 'x', "dialect: the USER rebind (grid->x) outranks the dialect (grid->j)");
        win.setKeymapDialect ("fresh");
        check (keyChar ("view.zoomIn") == '+', "dialect: fresh restores the canonical map");
    }
};
} // namespace

void runHandsSelfTest (WindowUnderTest& window, const juce::File& testFolder)
{
    // The script touches components and runs the message loop, so it has to start on the message
    // thread.
    JUCE_ASSERT_MESSAGE_THREAD
    HandsScript script (window, testFolder);
    runScript (script, testFolder);
}

} // namespace vexadaw::selftest

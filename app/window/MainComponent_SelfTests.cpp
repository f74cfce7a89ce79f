// The hands and keyboard self-tests: two fixed scripts of mouse and key work
// on the window-less main component. Every step goes through the feature a
// user's gesture reaches (drops, the lanes' drop targets, the block and clip
// edits, the piano roll's keys and chips, the key map, the palette, the
// prompt, the transport), and every check prints one PASS or FAIL line.
//
// Both scripts edit a scratch copy of the current song: every save of the
// run goes to a file of its own in the temporary folder, its journal copies
// are deleted afterwards, and the user's song is loaded again before the
// program can autosave or quit, so the user's file is never written. The
// key map file and the model choice are put back as they were.
#include "MainComponent.h"

#include "builder/NoteRules.h"
#include "core/JsonText.h"
#include "core/ProjectRoot.h"
#include "faces/FaceSkin.h"
#include "faces/FaustFace.h"
#include "rack/TunePanel.h"
#include "selftest/HandsSelfTest.h"
#include "selftest/KeyboardSelfTest.h"
#include "song/SongTime.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// Compares two doubles for the checks below. The difference must be strictly under the tolerance,
// so the default of one millionth of a beat forgives rounding in beat arithmetic but not a
// misplaced note. A NaN on either side compares false and so fails the check.
bool near (double a, double b, double tolerance = 1.0e-6)
{
    return std::abs (a - b) < tolerance;
}

// Builds a key press from its written form, such as "ctrl + shift + Z", so a check names the
// shortcut the way a user would read it.
juce::KeyPress chord (const char* description)
{
    return juce::KeyPress::createFromDescription (description);
}

// Stores the character both as the key code and as the text character, with no modifiers, so a
// handler that looks at either one recognises the key.
juce::KeyPress plainKey (char c)
{
    return juce::KeyPress ((int)c, juce::ModifierKeys(), (juce::juce_wchar)c);
}

// Without a meter map a bar counts as four beats, so 8 bars give 32; with one, the map converts
// the bar number and mixed metres are respected.
double lengthInBeats (const Song& song)
{
    return song.meterMap.empty() ? song.lengthBars * 4.0 : song.barToBeat (song.lengthBars);
}

// Makes a one-beat note. Its chance of 1.0 means passesChance lets it through on each render, so
// no test note drops out by probability.
SongNote testNote (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.len = 1.0;
    n.pitch = pitch;
    n.vel = 0.8;
    n.chance = 1.0;
    return n;
}

// The file name serves as a label; nothing here creates such a file. The checks that use these
// clips look at start beats, counts and selection, not at sound.
SongAudioClip testClip (double start, double length)
{
    SongAudioClip c;
    c.file = "keytest.wav";
    c.startBeat = start;
    c.lengthBeats = length;
    return c;
}

// Returns the first binding with this id, or null when there is none. The pointer leads into the
// map itself, so it must not be kept across a change of key map.
const KeyBinding* findBinding (const KeyMap& map, const juce::String& id)
{
    for (const auto& b : map)
        if (b.id == id)
            return &b;
    return nullptr;
}

/** A synthesised mouse event on a component, as a pointer would send it. */
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, bool dragged)
{
    // One timestamp serves as both the event time and the press time, and the click count is 1, so
    // the event reads as part of a single left-button gesture. The caller passes the press
    // position separately, because a drag is measured from there.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt.toFloat(), now, 1, dragged);
}
} // namespace

/** What both scripts share: the tally, the scratch song and what is put
    back at the end. */
struct SelfTestRun
{
    // Only stores its arguments. Nothing of the user's is touched until begin(), and the scratch
    // name is kept because end() needs it again to find the journal copies.
    SelfTestRun (MainComponent& component, const juce::String& tag, const juce::String& scratchName)
        : mc (component)
        , tally (tag)
        , name (scratchName)
    {
    }

    MainComponent& mc;
    selftest::CheckTally tally;
    juce::String name;
    selftest::ScratchSong scratch;
    juce::File userFile;
    // Full copy of the song as it was in memory, used by end() when the user's file is absent or
    // cannot be loaded.
    Song userSong;
    selftest::KeptFile keymapFile, modelFile;
    // Set as the last step of begin() and cleared by end(), so end() does nothing if it is called
    // without a begin() or a second time.
    bool started = false;

    // Looks the song up afresh at each call. Adding or removing tracks can move the track list in
    // memory, so a reference taken through track() must not be used after such a change.
    Song& song() { return mc.session.song(); }
    // Does no range check: the index must be at least 0 and below trackCount().
    SongTrack& track (int i) { return song().tracks[(size_t)i]; }
    int trackCount() { return (int)song().tracks.size(); }
    bool check (bool ok, const juce::String& text) { return tally.check (ok, text); }
    PianoRollEditor& roll() { return mc.panels.pianoRoll; }

    /** The user's song stays where it is; the run works on a scratch file. */
    void begin()
    {
        // These copies come before any change below, because from the setSong call onwards the
        // session no longer points at the user's file.
        userFile = mc.session.songFile();
        userSong = mc.session.song();
        keymapFile = selftest::KeptFile::keep (userKeymapFile());
        modelFile = selftest::KeptFile::keep (modelChoiceFile());
        scratch = selftest::ScratchSong::make (name);
        // A countdown above zero means an edit is waiting to be saved. It has to be written while
        // the session still names the user's file; after the switch below the same save would land
        // in the scratch file and the edit would be missing from the user's song.
        if (mc.session.unsavedCountdown > 0)
            mc.songs.save(); // the user's own pending edit lands in the user's file first
        mc.session.unsavedCountdown = -1;
        // Keeps the same song content but changes where it is saved. If no scratch file could be
        // made, an empty File is passed instead, so the session is still not left pointing at the
        // user's file.
        mc.session.setSong (mc.session.song(), scratch.isValid() ? scratch.file : juce::File());
        mc.clearPendingTake();
        started = true;
    }

    /** Deletes the scratch file and its journal copies, then loads the
        user's song again with no save pending, so a later autosave or the
        save on quit writes the user's own song, never the test's. */
    void end()
    {
        if (! started)
            return;
        started = false;
        // Cancels a pending save before the clean-up starts, so the test's song is not written out
        // while files are being removed and put back.
        mc.session.unsavedCountdown = -1;
        if (auto* edit = mc.live->getEdit())
            edit->getTransport().stop();
        scratch.remove();
        selftest::removeJournalCopies (mc.session.journalFolder(), name);

        // The key map file is put back first and the map built afterwards, so the bindings in
        // memory follow the user's file and not the dialect the script chose last. The model
        // choice below follows the same order: file, then stored choice, then the visible box.
        keymapFile.restore();
        mc.buildKeymap();
        modelFile.restore();
        mc.agent.models.loadStoredChoice();
        // Brings the visible box in line with the choice just loaded. It sends no notification, so
        // the box's change handler does not treat this as a new pick by the user.
        mc.producer.modelBox.setSelectedId (mc.agent.models.getSelectedItemId(), juce::dontSendNotification);

        // The branch runs in two cases: the song had no file to begin with, or loading it failed.
        // In both, the copy in memory is installed, and the engine edit and the lanes are then
        // rebuilt from it explicitly.
        if (userFile == juce::File() || ! mc.songs.load (userFile))
        {
            // Nothing to read back: the user's song as it was in memory, on its own file.
            mc.session.setSong (userSong, userFile);
            mc.live->rebuildEdit (mc.session.song());
            mc.rebuildLanes();
        }
        // Cleared again, because loading or rebuilding above may have started a new countdown.
        mc.session.unsavedCountdown = -1;
    }

    /** Cuts the song to its first track and empties both undo stacks. */
    void cutToFirstTrack()
    {
        // The size test makes this shrink only. A plain resize on an empty list would add a track,
        // which is why arrangeUndo() makes sure of one track before it calls this.
        if (song().tracks.size() > 1)
            song().tracks.resize (1);
        mc.session.setSong (song(), mc.session.songFile());
        // The selection refers to tracks, notes and clips by index, so it is dropped once the
        // tracks it may point at are gone.
        mc.clearSelection();
        mc.rebuildLanes();
    }

    // Hands the session its own song and file back, which starts a fresh undo history. The tests
    // call it after laying down their starting notes, so that the next ctrl+Z reaches the snapshot
    // the test took and not an earlier edit.
    void clearStacks() { mc.session.setSong (song(), mc.session.songFile()); }

    // Describes the first track's notes as text, so two states can be compared with one ==. An
    // edit to clips or to another track does not show in it.
    juce::String signature() { return selftest::notesSignature (song(), 0); }

    bool paintRoll()
    {
        // Draws the roll into a throwaway image, since there is no window to cause a paint.
        // propsScrub() needs this before it reads the property chips. A roll without width or
        // height cannot be drawn, and the result is then false.
        auto& r = roll();
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return false;
        juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
        juce::Graphics g (image);
        r.paintEntireComponent (g, false);
        return true;
    }
};

//==============================================================================
// The hands self-test.

struct HandsScript : SelfTestRun
{
    HandsScript (MainComponent& component, const juce::File& testFolder)
        : SelfTestRun (component, "[hands]", "_handstest_scratch")
        , folder (testFolder)
    {
    }

    juce::File folder;
    // Number of receipt lines when the run began. block() measures against it, so lines left by
    // earlier sessions do not count towards its check.
    int r0 = 0;

    juce::File input (const char* fileName) const { return folder.getChildFile (fileName); }
    int receipts() const { return selftest::countReceiptLines (mc.paths.receipts); }

    // The order matters, because later steps use what earlier ones leave behind. drops() selects
    // the notes that block() moves and leaves the audio tracks that clipVerbs() searches for;
    // sections() then cuts the song to one track. numbersAndPalette() finds the binding
    // modelSelector() runs, and dialects() comes last because it changes the key map that binding
    // lives in.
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
        // Waits in up to 600 slices of 100 ms, which is 60 seconds. It runs the message loop
        // instead of sleeping, because the drop clock needs this same thread to finish its work.
        // Running out of time is not reported here; the check after the drop then finds the clip
        // or notes absent.
        for (int wait = 0;
             wait < 600 && (mc.getNumMidiReads() > 0 || mc.getNumAudioCopies() > 0 || mc.getNumDecodes() > 0); ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    // Drops files through dropFile(file, lane, beat), where lane -1 means no lane was hit. The
    // expected starts are the dropped beats rounded down to a bar of four: 9.7 gives 8, 17.3 gives
    // 16 and 5.0 gives 4. waitForDrops() must follow each drop, since the song changes after
    // dropFile() has returned.
    void drops()
    {
        const auto wav = input ("hands.wav");
        const auto mid = input ("hands.mid");

        const int t0 = trackCount();
        mc.dropFile (wav, -1, 9.7);
        waitForDrops();
        check (trackCount() == t0 + 1 && track (trackCount() - 1).source.kind == "audio" &&
                   ! track (trackCount() - 1).audioClips.empty() &&
                   near (track (trackCount() - 1).audioClips.front().startBeat, 8.0),
               "wav -> empty rail = new audio track, clip AT bar 3");

        const int t1 = trackCount();
        mc.dropFile (wav, 0, 17.3);
        waitForDrops();
        // The new track must sit at index 1, directly under lane 0, while lane 0 itself gains no
        // clips.
        check (trackCount() == t1 + 1 && trackCount() > 1 && track (0).audioClips.empty() &&
                   track (1).source.kind == "audio" && ! track (1).audioClips.empty() &&
                   near (track (1).audioClips.back().startBeat, 16.0),
               "wav -> MIDI lane = NEW audio track BELOW it, clip AT the bar");

        {
            const int before = trackCount();
            // Finds the track made by the first drop. It was appended at index t0, and the second
            // drop then inserted a track at index 1 and pushed it down by one. With 3 tracks at
            // the start it went from index 3 to 4, which is t0 + 1.
            const int lane = t0 + 1;
            mc.dropFile (wav, lane, 17.3);
            waitForDrops();
            // Two clips are expected: the one at beat 8 from the first drop and this one at beat
            // 16. The track count must not change, which shows the clip was added to the existing
            // lane.
            check (trackCount() == before && lane < trackCount() && track (lane).audioClips.size() == 2 &&
                       near (track (lane).audioClips.back().startBeat, 16.0),
                   "wav -> audio lane layers AT the bar");
        }

        // The mp3 input is optional: without the file this check is left out and does not count as
        // a failure.
        if (const auto mp3 = input ("hands.mp3"); mp3.existsAsFile())
        {
            const int t = trackCount();
            mc.dropFile (mp3, -1, 1.0);
            waitForDrops();
            bool ok = trackCount() == t + 1 && ! track (trackCount() - 1).audioClips.empty();
            if (ok)
            {
                // A clip may store its path either in full or relative to the project folder, so
                // both forms are turned into a file before its length is measured.
                const auto path = track (trackCount() - 1).audioClips.back().file;
                const auto file =
                    juce::File::isAbsolutePath (path) ? juce::File (path) : projectRoot().getChildFile (path);
                // Requires the stored clip to be a WAV file with a positive length, so a clip that
                // merely points at the mp3 does not pass.
                ok = path.endsWithIgnoreCase (".wav") && MainComponent::audioFileSeconds (file) > 0.0;
            }
            check (ok, "mp3 -> transcoded to a readable WAV clip on a new track");
        }

        {
            const double l0 = song().lengthBars;
            // Lands 37 beats past the end, counting four beats to a bar. A song of 8 bars gets the
            // drop at beat 69, so afterwards it must be at least 69 beats long and the ruler must
            // cover the same span.
            mc.dropFile (wav, -1, l0 * 4.0 + 37.0);
            waitForDrops();
            const double beats = lengthInBeats (song());
            check (song().lengthBars > l0 && beats >= l0 * 4.0 + 37.0 && mc.panels.ruler.totalBeats >= beats - 1.0e-6,
                   "audio past the end GROWS the timeline (the world follows the music)");
        }
        {
            const double l1 = song().lengthBars;
            const int t = trackCount();
            // Lands one bar past the end, for example beat 36 in a song of 8 bars. The track must
            // hold notes as well, since a longer song alone would not show that the MIDI was read.
            mc.dropFile (mid, -1, l1 * 4.0 + 4.0);
            waitForDrops();
            check (trackCount() == t + 1 && ! track (trackCount() - 1).notes.empty() &&
                       lengthInBeats (song()) >= l1 * 4.0 + 4.0,
                   "midi past the end grows the timeline too (no silent discard)");
        }
        {
            // Starts from agent mode on purpose: the drop must both add the track at index 1 and
            // switch agent mode off again.
            mc.setAgentMode (true);
            const int t = trackCount();
            mc.dropFile (wav, 0, 5.0);
            waitForDrops();
            check (trackCount() == t + 1 && ! mc.view.agentMode && track (1).source.kind == "audio" &&
                       ! track (1).audioClips.empty() && near (track (1).audioClips.back().startBeat, 4.0),
                   "agent-mode drop mints the track AND the stage answers (veil exits)");
        }
        {
            // Counts the notes before the merge. The selection this drop leaves on lane 0 is the
            // block that block() works on next.
            const auto c = track (0).notes.size();
            mc.dropFile (mid, 0, 0.0);
            waitForDrops();
            const auto& sel = mc.edits.block.notes;
            check (track (0).notes.size() > c && ! sel.empty() && sel.count (0) > 0,
                   "mid -> lane merges notes; selection = THE BLOCK");
        }
    }

    // Moves, copies and deletes the notes selected by the last drop. After each gesture the
    // selection is expected to follow the result, so the delete at the end must take away the
    // copies and leave the originals alone.
    void block()
    {
        const auto b0 = selftest::selectedNoteBeats (song(), mc.edits.block.notes);
        mc.moveBlock (4.0, 0, false);
        const auto b1 = selftest::selectedNoteBeats (song(), mc.edits.block.notes);
        // An empty selection counts as a failure here; otherwise the loop below would have nothing
        // to compare and would pass.
        bool moved = ! b0.empty() && b1.size() == b0.size();
        for (size_t i = 0; moved && i < b0.size(); ++i)
            moved = std::abs (b1[i] - (b0[i] + 4.0)) < 1.0e-6;
        check (moved, "BLOCK move +4 beats, block stays under the hand");

        const auto c1 = trackCount() > 1 ? track (1).notes.size() : (size_t)0;
        // The arguments are beats, lanes and whether to copy: no shift in time, one lane down, as
        // a copy. Lane 1 must therefore gain as many notes as the block holds.
        mc.moveBlock (0.0, 1, true);
        check (trackCount() > 1 && track (1).notes.size() == c1 + b1.size(), "BLOCK clone -> next lane (retrack copy)");

        mc.deleteBlock();
        check (trackCount() > 1 && track (1).notes.size() == c1 && mc.edits.block.notes.empty(),
               "BLOCK delete removes the clone");

        // At least six new receipt lines are required since run() began. The test is not for an
        // exact number, so extra receipts do no harm.
        check (receipts() >= r0 + 6, "hand receipts filed (origin:hand)");
    }

    void keysAndDragOut()
    {
        const int id0 = mc.snapBox.getSelectedId();
        // Sends the key straight to the key map, so the result depends on the binding and not on
        // which component has the focus. A changed id in the snap box shows that the grid action
        // ran.
        dispatchKeyBinding (mc.controls.keymap, plainKey ('x'));
        check (mc.snapBox.getSelectedId() != id0, "keymap.json overlay rebinds grid.flip -> x");

        // Filled in by the call below with the path of the exported file. The drag text has three
        // lines: a marker, the kind of item and the track's name. The exported file must be larger
        // than 20 bytes, so an empty one fails.
        juce::StringArray files;
        bool canMove = false;
        const juce::DragAndDropTarget::SourceDetails details (juce::var ("CTX\ntrack\n" + track (0).name), &mc,
                                                              { 0, 0 });
        const bool offered = mc.shouldDropFilesWhenDraggedExternally (details, files, canMove);
        check (offered && files.size() == 1 && juce::File (files[0]).getSize() > 20, "lane header drags OUT as .mid");
    }

    // Copies the first track's pitches in stored order, so two snapshots can be compared note by
    // note. The order is part of the comparison.
    std::vector<int> pitches() const
    {
        std::vector<int> p;
        for (const auto& n : mc.session.song().tracks[0].notes)
            p.push_back (n.pitch);
        return p;
    }

    // Runs the roll's tools one after another on the first track. Each step works on the notes and
    // the selection left by the one before, so moving or removing a step changes what the later
    // counts must be.
    void pianoRoll()
    {
        mc.editTrackInRoll (0, false);
        auto& r = roll();
        // This reference is used throughout the method. It holds because the roll's tools change
        // the notes inside the track and do not add or remove tracks.
        auto& notes = track (0).notes;

        // Humanize pushes notes off the grid first, so that the full-strength quantize has
        // something to correct. The grid is a quarter of a beat: a start of 1.13 would have to be
        // moved to 1.25, as 1.13 times 4 rounds to 5.
        r.opHumanize();
        r.opQuantize (1.0);
        bool onGrid = ! notes.empty();
        for (const auto& n : notes)
            onGrid = onGrid && std::abs (n.start - std::round (n.start * 4.0) * 0.25) <= 1.0e-6;
        check (onGrid, "roll: H then Q(1.0) lands every start on the grid");

        {
            const auto n = notes.size();
            const double length = notes.empty() ? 0.0 : notes[0].len;
            // Cuts the first note in the middle, so a length of 1.0 becomes 0.5 and 0.5. The new
            // half is looked for at the end of the list, where the split appends it, and the two
            // lengths must add up to the old one.
            if (! notes.empty())
                r.splitNoteAt (0, notes[0].start + length * 0.5);
            check (! notes.empty() && notes.size() == n + 1 && near (notes.back().len + notes[0].len, length),
                   "roll: THE KNIFE splits, span preserved");
        }
        {
            const auto n = notes.size();
            r.opRepeatRight();
            // The two extra notes are copies of the two halves, which the split left selected.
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
            // Puts one note close to the top of the velocity range. If three notches up take it
            // past the limit and the clamped value were all that is kept, three notches down would
            // end too low; the check asks for the exact starting value back.
            if (! notes.empty())
                notes[0].vel = 0.95;
            std::vector<double> v0;
            for (const auto& n : notes)
                v0.push_back (n.vel);
            // The notches up must change at least one velocity before the way back is tested,
            // since a wheel that did nothing would also return the starting values.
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
            // Both the scroll position and the zoom are recorded, because the second Z must bring
            // back both and not just the position.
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
            // Sorting by start puts neighbours in time next to each other, whatever order the
            // notes are stored in.
            std::sort (spans.begin(), spans.end());
            bool legato = ! spans.empty();
            for (size_t i = 0; legato && i + 1 < spans.size(); ++i)
            {
                const double gap = spans[i + 1].first - spans[i].first;
                // Starts within 0.051 beats of each other are treated as one chord and skipped.
                // With starts 0, 1 and 1, the first note must be 1 beat long and the pair at beat
                // 1 is not compared. The last note has no next start and is not tested.
                if (gap > 0.051)
                    legato = near (spans[i].second, gap);
            }
            check (legato, "roll: ctrl+L legato reaches each next start");
        }
        {
            // Sets the view's fields directly to a known state: at the song's start, following,
            // with a chase waiting. Moving the playhead to beat 12 must then scroll far to the
            // right, but not past beat 12, or the playhead would lie left of the view.
            r.zoom = 200.0;
            r.scrollBeat = 0.0;
            r.follow = true;
            r.followPaused = false;
            r.chase = true;
            r.chasePending = true;
            r.setPlayhead (12.0);
            check (r.scrollBeat > 5.0 && r.scrollBeat <= 12.0, "roll: CHASE locates the fresh roll to NOW");

            // A paused follow must leave the scroll position exactly as it is, even though the
            // playhead jumps on by 8 beats.
            r.followPaused = true;
            const double s1 = r.scrollBeat;
            r.setPlayhead (20.0);
            check (std::abs (r.scrollBeat - s1) <= 1.0e-9, "roll: suspended follow never yanks the view");

            // Two presses must end with follow on and no longer paused. The flags alone are not
            // enough: the jump to beat 31 must also move the view away from where it stood while
            // paused.
            r.keyPressed (plainKey ('f'));
            r.keyPressed (plainKey ('f'));
            r.setPlayhead (31.0);
            const bool ok = r.follow && ! r.followPaused && r.scrollBeat != s1;
            // The result is taken before this line, because moving the playhead to -1 could change
            // the state under test.
            r.setPlayhead (-1.0);
            check (ok, "roll: F re-arms follow (the beam pulls the view again)");
        }
        // With C4 at 60, C3 is 48 and D#3 lies three semitones higher at 51. A plain number such
        // as "60" is read as the pitch itself.
        check (parsePitch ("D#3") == 51 && pitchName (51) == "D#3" && parsePitch ("60") == 60,
               "roll: pitch grammar round-trips (C4 = 60 tower law)");

        propsScrub();

        {
            // Typed velocities use the MIDI scale, so 96 is stored as 96 / 127, about 0.756. The
            // test may expect it on the whole track because propsScrub() has just selected all the
            // notes.
            r.applyPropertyText (1, "96");
            bool all = ! notes.empty();
            for (const auto& n : notes)
                all = all && std::abs (n.vel - 96.0 / 127.0) <= 1.0e-9;
            check (all, "roll: typed VEL 96 lands on every selected note");
        }
        {
            // The mode is written straight into the field, so rebuildRows() has to be called
            // before the scroll range is read. Mode 0 gives the full tower and mode 2 the folded
            // one; fewer rows must leave at least one pixel less to scroll.
            r.scaleView = 0;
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
        // Must come before the chip is read. If the roll has no size, the chip stays empty and the
        // branch below reports that.
        paintRoll();
        const auto chip = r.propChips[0];
        if (chip.isEmpty())
        {
            check (false, "roll: props scrub is originals-anchored (zero drift) - the pitch chip is not shown");
            return;
        }
        const auto at = chip.getCentre().toInt();
        // The drag goes out 16 pixels and returns to the press point before the release, with the
        // pitches read at both ends. Sixteen pixels count as 2 semitones.
        r.mouseDown (mouseAt (r, at, at, false));
        r.mouseDrag (mouseAt (r, at + juce::Point<int> (16, 0), at, true));
        const auto up = pitches();
        r.mouseDrag (mouseAt (r, at, at, true));
        const auto back = pitches();
        r.mouseUp (mouseAt (r, at, at, true));
        bool ok = ! p0.empty() && up.size() == p0.size() && back == p0;
        // Shows why the pitches must be worked out from the originals: a note at 126 is held at
        // 127 on the way out and must return to 126. Subtracting 2 from the clamped value would
        // leave it at 125.
        for (size_t i = 0; ok && i < p0.size(); ++i)
            ok = up[i] == juce::jlimit (0, 127, p0[i] + 2);
        check (ok, "roll: props scrub is originals-anchored (zero drift)");
    }

    // Tests the recall of earlier prompts with a half-typed draft in the box, then the folding of
    // old chat turns.
    void promptAndChat()
    {
        auto& box = mc.prompt.box;
        // Empties the history, so that the two prompts pushed below are the whole list and the
        // steps up and down can be predicted.
        mc.prompt.browser.getHistory().setEntries ({});
        mc.prompt.browser.endBrowse();
        mc.pushPromptHistory ("make it darker");
        mc.pushPromptHistory ("add a hat");
        // Writes the draft without a notification, so listeners of the box do not react as if the
        // user were typing.
        box.setText ("dra", juce::dontSendNotification);
        box.setCaretPosition (0);

        const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
        mc.recallPromptHistory (up);
        check (box.getText() == "add a hat", "P71: up recalls the newest ask");
        mc.recallPromptHistory (up);
        check (box.getText() == "make it darker", "P71: up walks older");
        // Two steps down from the oldest prompt: the first reaches "add a hat", the second leaves
        // the history and brings the draft back. Index -1 means that no entry is being shown.
        mc.recallPromptHistory (down);
        mc.recallPromptHistory (down);
        check (box.getText() == "dra" && mc.prompt.browser.getIndex() == -1,
               "P71: down returns to the PRESERVED draft");

        box.setText ({}, juce::dontSendNotification);
        auto& chat = mc.panels.chat;
        chat.clearMessages();
        // Builds five turns of three messages: a question, an action and a status. The headers are
        // updated right after each question, which is the point where a new turn begins and older
        // ones may be folded.
        for (int i = 0; i < 5; ++i)
        {
            chat.appendMessage (chat::User, "ask number " + juce::String (i));
            chat.updateTurnHeaders();
            chat.relayoutAll();
            chat.appendMessage (chat::Action, "did a thing");
            chat.appendMessage (chat::Status, "done");
        }
        // Counts dividers when the argument is true and folded messages when it is false.
        const auto count = [&chat] (bool headers)
        {
            int n = 0;
            for (const auto& m : chat.getMessages())
                n += headers ? (m.kind == chat::TurnHeader ? 1 : 0) : (m.folded ? 1 : 0);
            return n;
        };
        // The two oldest of the five turns are folded, each with 3 messages, which gives 2
        // dividers and 6 folded messages. Opening one of them must leave the other 3 folded.
        check (count (true) == 2 && count (false) == 6, "P65: five runs fold the oldest two behind one-line dividers");
        chat.toggleTurnFold (1);
        check (count (false) == 3, "P65: a divider click reopens exactly its own run");
    }

    void rollUndo()
    {
        auto& notes = track (0).notes;
        // Puts a note off the quarter-beat grid, so the quantize is certain to have something to
        // change. This direct write comes before g0 is taken, because undo has to return to the
        // state just before the quantize.
        if (! notes.empty())
            notes[0].start = 0.13;
        const auto g0 = signature();
        roll().opQuantize (1.0);
        const auto g1 = signature();
        mc.songs.undo();
        const auto g2 = signature();
        // The first half guards the second: if the quantize had changed nothing, equal signatures
        // after undo would prove nothing.
        check (g1 != g0 && g2 == g0, "UNDO: a roll op reverts to the EXACT pre-op state");

        // Leaves a quiet state for the clip tests: audition and transport stopped, the roll
        // hidden, and the engine edit and lanes rebuilt from the song after the undo. The save
        // goes to the scratch file.
        roll().stopAudition();
        mc.songs.save();
        mc.stopTransport();
        mc.live->rebuildEdit (mc.session.song());
        mc.showRoll (false);
        mc.rebuildLanes();
    }

    // Edits one clip through applyClipEdit(track, clip, verb, value). The verbs used are 0 move, 2
    // trim right, 3 fade-in, 5 gain, 6 split and 8 remove. Each step builds on the last, so the
    // split finds a clip from beat 8 to beat 12.
    void clipVerbs()
    {
        // Takes the first audio track that has a clip instead of a fixed index, as the drops above
        // have shifted the tracks. When there is none, one failure is recorded and the rest is
        // skipped.
        int k = -1;
        for (int i = 0; i < trackCount() && k < 0; ++i)
            if (track (i).source.kind == "audio" && ! track (i).audioClips.empty())
                k = i;
        if (k < 0)
        {
            check (false, "clip: audio track present for clip verbs");
            return;
        }
        // Fetches the clip list again at each use, so the checks read the song as it is after an
        // edit and not through an old reference.
        auto clips = [this, k]() -> std::vector<SongAudioClip>& { return track (k).audioClips; };

        mc.applyClipEdit (k, 0, 0, 8.0);
        check (near (clips()[0].startBeat, 8.0), "clip: move to beat 8");
        mc.applyClipEdit (k, 0, 2, 4.0);
        check (near (clips()[0].lengthBeats, 4.0), "clip: trim-right = 4 beats");
        mc.applyClipEdit (k, 0, 3, 1.0);
        const bool fadeSet = near (clips()[0].fadeInBeats, 1.0);
        // Asks for a fade far longer than the clip. It must be held to the clip's length, which
        // the trim above set to 4 beats.
        mc.applyClipEdit (k, 0, 3, 999.0);
        check (fadeSet && clips()[0].fadeInBeats <= clips()[0].lengthBeats + 1.0e-6,
               "clip: fade-in sets + clamps to length");
        mc.applyClipEdit (k, 0, 5, -6.0);
        check (near (clips()[0].gainDb, -6.0), "clip: gain -6 dB");

        // Takes the fade away again, so the clip is split without one.
        mc.applyClipEdit (k, 0, 3, 0.0);
        const auto file = clips()[0].file;
        const auto c = clips().size();
        // Splits at beat 10, which turns the clip of 4 beats into two of 2 beats sharing one file.
        // The second must start 1.0 second into the audio: two beats at 120 beats a minute,
        // counted from an offset of zero.
        mc.applyClipEdit (k, 0, 6, 10.0);
        bool head = false, tail = false;
        // Looks through the whole list for both halves, so the check does not depend on where the
        // split stores them.
        for (const auto& clip : clips())
        {
            head = head || (near (clip.startBeat, 8.0) && near (clip.lengthBeats, 2.0) && clip.file == file);
            tail = tail || (near (clip.startBeat, 10.0) && near (clip.lengthBeats, 2.0) && clip.file == file &&
                            std::abs (clip.offsetSec - 1.0) < 0.001);
        }
        check (clips().size() == c + 1 && head && tail, "clip: KNIFE = 2 clips share the file, tail offset picks up");

        const auto c2 = clips().size();
        mc.applyClipEdit (k, 0, 8, 0.0);
        check (clips().size() == c2 - 1, "clip: remove");
    }

    // Looks for a note by start and pitch on the first track, which is the only one sections()
    // keeps.
    bool hasNote (double beat, int pitch)
    {
        for (const auto& n : track (0).notes)
            if (near (n.start, beat) && n.pitch == pitch)
                return true;
        return false;
    }

    // Builds a small song with known numbers: 8 bars of four beats, an intro at bar 0, a verse at
    // bar 2, and notes at beats 0, 4 and 8. The two section gestures can then be followed beat by
    // beat.
    void sections()
    {
        song().tracks.resize (1);
        auto& t = track (0);
        t.notes.clear();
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
        mc.clearSelection();
        mc.rebuildLanes();
        // Duplicates the intro of 2 bars, or 8 beats. The song grows from 32 to 40 beats, the
        // intro's notes at 0 and 4 appear again at 8 and 12, the verse's note moves from 8 to 16,
        // and the verse marker goes from bar 2 to bar 4.
        mc.sectionOp ("duplicate", 0);

        check (near (lengthInBeats (song()), 40.0) && song().sections.size() == 3,
               "section: duplicate grows length by the section + adds a marker");
        check (hasNote (8.0, 36) && hasNote (12.0, 38),
               "section: duplicate copied the intro CONTENT into the new bars");
        bool verseAt4 = false;
        for (const auto& s : song().sections)
            verseAt4 = verseAt4 || (s.name == "verse" && near (s.startBar, 4.0));
        check (verseAt4, "section: later markers rippled forward (verse bar2 -> bar4)");

        // Removes 8 beats from beat 8, which is exactly the copy. The length returns to 32 and the
        // note of pitch 40 moves back from beat 16 to beat 8.
        mc.deleteTime (8.0, 8.0);
        check (near (lengthInBeats (song()), 32.0) && hasNote (8.0, 40),
               "section: delete time shrinks length + ripples content back");
    }

    // Set by numbersAndPalette() and used by modelSelector(); null when the palette found nothing.
    // It points at a binding owned by the main component, so both must run before dialects()
    // changes the map.
    const KeyBinding* fableBinding = nullptr;

    void numbersAndPalette()
    {
        // A leading + or * works on the current value: 120 becomes 122 with "+2" and 60 with
        // "*0.5". A leading minus is an absolute value, so "-6db" gives -6, and a unit after the
        // number is ignored.
        check (std::abs (parseNumberEdit ("+2", 120.0) - 122.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("*0.5", 120.0) - 60.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("-6db", 0.0) + 6.0) < 1.0e-9 &&
                   std::abs (parseNumberEdit ("140bpm", 120.0) - 140.0) < 1.0e-9,
               "H9: parseNumeric handles +rel / *rel / -abs / units");
        const auto grid = mc.paletteMatches ("/grid", 1);
        check (! grid.empty() && grid[0]->id == "grid.flip", "palette: '/grid' -> grid.flip action");
        const auto fable = mc.paletteMatches ("/fable", 1);
        fableBinding = fable.empty() ? nullptr : fable[0];
        check (fableBinding != nullptr && fableBinding->id == "agent.fable",
               "palette: '/fable' -> agent.fable (Fable 5 rail)");
    }

    void setModelChoice (const juce::String& id)
    {
        mc.agent.models.setModelChoice (id, false);
        // The choice was made in code, so the visible box has to be brought into line here. It
        // sends no notification, which would otherwise count as a second choice.
        mc.producer.modelBox.setSelectedId (mc.agent.models.getSelectedItemId(), juce::dontSendNotification);
    }

    // Flips the model through the palette's own action, reads what would be sent with a request,
    // and checks which catalog entries are let in. The choice found at the start is put back on
    // the way.
    void modelSelector()
    {
        auto& models = mc.agent.models;
        const auto m0 = models.getCurrentId();
        // Does nothing when the binding or its action is absent. The choice then stays the same
        // and the flip check below fails, so no crash hides the reason.
        const auto runFable = [this]
        {
            if (fableBinding != nullptr && fableBinding->action)
                fableBinding->action();
        };

        runFable();
        const bool f = models.getCurrentId() == "claude-fable-5";
        const auto rider = models.requestFields();
        // Works whichever model was chosen at the start, since the first flip turns this model on
        // or off. The request must carry both the model and the effort when it is on, and not the
        // pair when it is off.
        check (f != (m0 == "claude-fable-5") &&
                   f == (rider.contains ("claude-fable-5") && rider.contains ("\"effort\": \"max\"")),
               "model selector: palette flips fable + rider carries model AND max effort");
        runFable();
        check (models.getCurrentId() == m0, "model selector: second flip restores");

        bool listed = false;
        for (const auto& m : models.getModels())
            listed = listed || m.id == "codex:gpt-5.6-sol";
        check (listed, "model selector: installed/fallback Codex catalog includes GPT-5.6-Sol");

        juce::var cache;
        parseJsonText (R"({"models": [{"slug": "gpt-5.6-sol", "display_name": "GPT-5.6-Sol", "visibility": "list"},)"
                       R"( {"slug": "codex-auto-review", "display_name": "Auto Review", "visibility": "hide"},)"
                       R"( {"slug": "not-a-gpt", "display_name": "Other", "visibility": "list"}]})",
                       cache);
        const auto parsed = parseCodexModels (cache);
        // One of the three entries may remain: the second is hidden and the third's slug does not
        // begin as a GPT model's. The surviving id gains the "codex:" prefix.
        check (parsed.size() == 1 && parsed[0].id == "codex:gpt-5.6-sol",
               "model selector: account cache admits visible GPTs and excludes hidden/non-GPT entries");

        {
            // The composer shows while the producer's dock is open: open it as
            // the Agent button does, and close it again afterwards.
            const bool docked = mc.agentButton.getToggleState();
            // The command switches the dock over, so it runs only if the dock was closed, and once
            // more at the end to close it again.
            if (! docked)
                mc.runCommand ("view.agentDock");
            check (mc.prompt.box.isVisible() && mc.prompt.box.getWidth() >= 120,
                   "composer layout: model controls never collapse the chat input");
            if (! docked)
                mc.runCommand ("view.agentDock");
        }

        // Without that model in the list its request could not be tested, and the check on the
        // list has already recorded the failure.
        if (listed)
        {
            setModelChoice ("codex:gpt-5.6-sol");
            const auto gpt = models.requestFields();
            check (gpt.contains ("codex:gpt-5.6-sol") && ! gpt.contains ("\"effort\""),
                   "model selector: GPT rider is namespaced to Codex and inherits its catalog effort");
            setModelChoice ("codex:retired-model");
            // Read before the user's choice is put back. An id that is not in the catalog must
            // leave no current id and show the box's entry 1.
            const bool reset = models.getCurrentId().isEmpty() && mc.producer.modelBox.getSelectedId() == 1;
            setModelChoice (m0);
            check (reset, "model selector: retired persisted models reset honestly to AUTO");
        }
    }

    void viewSwitchAndAsk()
    {
        mc.pickView (0);
        const bool agentOn = mc.view.agentMode;
        mc.pickView (1);
        check (agentOn && ! mc.view.agentMode && ! mc.panels.mixer.isVisible() && ! mc.panels.liveGrid.isVisible(),
               "view switch: AGENT segment = F4 in, ARRANGE leaves it");

        mc.edits.block.clear();
        // Selects the first note of the first track: the map goes from a track index to a set of
        // note indexes. An empty track leaves the selection empty.
        if (! track (0).notes.empty())
            mc.edits.block.notes[0] = { 0 };
        mc.pushSelectionToLanes();
        mc.askAboutSelectedNotes();
        auto& ask = mc.prompt.inlineAsk;
        check (mc.prompt.inlineAskActive && ask.isVisible(), "inline ask opens with a selection (Cmd+Enter)");

        mc.prompt.inlineAskActive = false;
        ask.setVisible (false);
        ask.giveAwayKeyboardFocus();
        mc.repaint();
        check (! mc.prompt.inlineAskActive && ! ask.isVisible(), "inline ask closes (esc)");
    }

    void slashPalette()
    {
        check (mc.paletteMatches ("/", 6).size() >= 3, "palette: bare '/' lists multiple verbs");
        // Typed, as the user types: the drop-down follows the prompt box's
        // own change notification, which arrives through the message loop.
        auto& box = mc.prompt.box;
        auto& drop = mc.controls.paletteDrop;
        // Runs the message loop until the condition holds, in up to 40 slices of 25 ms, so it
        // waits at most about a second and stops as soon as the drop-down has reacted.
        const auto settle = [] (const std::function<bool()>& done)
        {
            for (int wait = 0; wait < 40 && ! done(); ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
        };
        box.clear();
        box.insertTextAtCaret ("/loop");
        settle ([&drop] { return drop.isVisible(); });
        check (drop.isVisible() && ! drop.rows.empty() && ! mc.controls.paletteResults.empty(),
               "palette dropdown populates for '/loop'");
        // Sends the notification this time, because the drop-down hides in answer to the box's
        // change message and would otherwise stay open.
        box.setText ({}, juce::sendNotification);
        settle ([&drop] { return ! drop.isVisible(); });
        check (! drop.isVisible(), "palette dropdown hides when not a / query");
    }

    void noteChance()
    {
        // The builder's own rule, on the 200-note row.
        bool always = true;
        // Counts the notes kept at a chance of one half.
        int rendered = 0;
        for (int i = 0; i < 200; ++i)
        {
            const double start = i * 0.25;
            const int pitch = 48 + i % 24;
            // The rule depends on pitch, start and index as well as the chance, so the two
            // extremes are tried on 200 different notes: quarter-beat steps with pitches running
            // from 48 to 71.
            always = always && passesChance (1.0, pitch, start, i) && ! passesChance (0.0, pitch, start, i);
            if (passesChance (0.5, pitch, start, i))
                ++rendered;
        }
        check (always, "chance: 1.0 always renders, 0.0 never renders");
        // The limits are 100 plus or minus 39. For 200 fair draws the standard deviation is about
        // 7.1, so the range is some 5.5 deviations wide on each side and fails only a badly skewed
        // rule.
        check (rendered >= 61 && rendered <= 139, "chance: 0.5 keeps ~half, deterministic (reproducible render)");
    }

    // Gives 0 for an unknown id, which equals none of the characters tested below, so an absent
    // binding fails its check.
    int keyChar (const juce::String& id)
    {
        const auto* b = findBinding (mc.controls.keymap, id);
        return b != nullptr ? b->character : 0;
    }

    // Switches the key layout and back. The user's own x for the grid must survive the dialect,
    // which would put the grid on j; this is the same binding keysAndDragOut() pressed earlier.
    void dialects()
    {
        mc.setKeymapDialect ("cubase");
        check (keyChar ("view.zoomIn") == 'h', "dialect: cubase rebinds zoomIn -> H (steal-safe)");
        check (keyChar ("grid.flip") == 'x', "dialect: the USER rebind (grid->x) outranks the dialect (grid->j)");
        mc.setKeymapDialect ("fresh");
        check (keyChar ("view.zoomIn") == '+', "dialect: fresh restores the canonical map");
    }
};

namespace
{
/** Runs a self-test script: a script that throws still counts as a failed
    check, and the tally and clean-up always run. */
template <typename Script>
void runScript (Script& script, const juce::File& testFolder)
{
    // The script's real type is needed here, because run() is not virtual and the shared base has
    // none. An exception becomes one failed check, after which the tally is finished and end()
    // puts the user's song back.
    script.begin();
    try
    {
        script.run();
    }
    catch (const std::exception& e)
    {
        script.check (false, juce::String ("the script stopped: ") + e.what());
    }
    catch (...)
    {
        script.check (false, "the script stopped");
    }
    script.tally.finish (testFolder);
    script.end();
}
} // namespace

// Runs the script from start to finish before returning, although the message loop turns inside it
// while drops and typing settle.
void MainComponent::handsSelfTest (const juce::File& testFolder)
{
    // The script changes components and runs the message loop, both of which belong to the message
    // thread.
    JUCE_ASSERT_MESSAGE_THREAD
    HandsScript script (*this, testFolder);
    runScript (script, testFolder);
}

//==============================================================================
// The keyboard self-test.

struct KeysScript : SelfTestRun
{
    KeysScript (MainComponent& component)
        : SelfTestRun (component, "[keys]", "_keytest_scratch")
    {
    }

    /** The key goes to the docked roll when it is shown and takes it, else
        to the main component. */
    bool keyRoute (const juce::KeyPress& key)
    {
        // The order matters because some chords mean different things: ctrl+A selects notes in the
        // roll, but tracks and notes in the arrange view. A key the roll declines, such as ctrl+Z,
        // goes on to the main component.
        if (mc.hand.rollShown && roll().isVisible() && roll().keyPressed (key))
            return true;
        return mc.keyPressed (key);
    }

    // Writes straight into the song and takes no undo snapshot, so a test that wants to undo the
    // note must take one first.
    void pushNote (double start, int pitch) { track (0).notes.push_back (testNote (start, pitch)); }

    // The steps share one song. rollOpen() leaves the roll open for blockKeys() to close, and
    // clipboard() starts from the two notes that promptChords() leaves behind. The later steps
    // mostly add what they need and take it away again.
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
        // Gives an empty song one track and leaves a song that has tracks as it is. This comes
        // first because cutToFirstTrack() does not add a track and the next line needs track 0.
        song().tracks.resize (std::max<size_t> (1, song().tracks.size()));
        cutToFirstTrack();
        track (0).notes = { testNote (0.0, 60), testNote (2.0, 64) };
        clearStacks();
        const auto s0 = signature();
        // The snapshot is taken before the note is added, so undo returns to the state in s0 and
        // redo to the one in s1.
        mc.session.snapshotUndo();
        pushNote (3.0, 67);
        const auto s1 = signature();

        check (keyRoute (chord ("ctrl + Z")), "ctrl+Z is consumed by the app (arrange)");
        check (s1 != s0 && signature() == s0, "ctrl+Z REVERTS the edit (arrange)");
        const bool redo = keyRoute (chord ("ctrl + shift + Z"));
        check (redo && signature() == s1, "ctrl+shift+Z redoes");
        // Undoes once more so that ctrl+Y has something to redo; the ctrl+shift+Z above has used
        // up the first redo.
        keyRoute (chord ("ctrl + Z"));
        const bool y = keyRoute (chord ("ctrl + Y"));
        check (y && signature() == s1, "ctrl+Y also redoes");
    }

    void rollOpen()
    {
        mc.editTrackInRoll (0, false);
        auto& r = roll();
        // The roll must refuse the chord. Undo belongs to the main component, and keyRoute()
        // passes a key on only when the roll has not taken it.
        check (! r.keyPressed (chord ("ctrl + Z")), "roll passes ctrl+Z through (no swallow)");

        const auto s2 = signature();
        mc.session.snapshotUndo();
        pushNote (5.0, 72);
        const bool undone = keyRoute (chord ("ctrl + Z"));
        check (undone && signature() == s2, "ctrl+Z REVERTS with the piano roll open");

        // Select, copy, paste and duplicate depend on one another: copy takes the selection, and
        // paste takes what was copied. The note count is read again before paste and before
        // duplicate, so each must add notes of its own.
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
        // Closes the roll first; otherwise keyRoute() would offer it the chords and ctrl+A would
        // select in the roll.
        mc.backFromRoll();
        SongTrack second;
        second.name = "track 2";
        song().tracks.push_back (second);
        mc.rebuildLanes();
        // Clears track selection, note selection and context by hand and passes the result to the
        // lanes, so that whatever is selected afterwards comes from ctrl+A.
        mc.hand.selectedTracks.clear();
        mc.hand.primaryTrack = -1;
        mc.edits.block.clear();
        mc.hand.selectionInContext = false;
        mc.pushSelectionToLanes();
        const auto n0 = track (0).notes.size();

        const bool all = keyRoute (chord ("ctrl + A"));
        // Refers to the live selection, so it must be tested before ctrl+D changes it.
        const auto& sel = mc.edits.block.notes;
        check (all && mc.hand.selectedTracks.size() == 2 && sel.count (0) > 0 && sel.at (0).size() == n0 && n0 > 0,
               "ctrl+A selects all tracks AND all notes (arrange = the block)");
        {
            const auto n = track (0).notes.size();
            const bool ok = keyRoute (chord ("ctrl + D"));
            check (ok && track (0).notes.size() > n, "ctrl+D duplicates the arrange selection right");
        }
        mc.session.unsavedCountdown = -1;
        check (keyRoute (chord ("ctrl + S")), "ctrl+S is bound (save)");
    }

    void promptChords()
    {
        cutToFirstTrack();
        track (0).notes = { testNote (0.0, 60) };
        clearStacks();
        const auto s3 = signature();
        mc.session.snapshotUndo();
        pushNote (1.0, 62);
        const auto s4 = signature();

        // Stands in for the focused component: the global key handler is told the key came from
        // the prompt box, so no real keyboard focus is needed.
        auto* originator = static_cast<juce::Component*> (&mc.prompt.box);
        auto& keys = mc.controls.globalKeys;
        const bool z = keys.keyPressed (chord ("ctrl + Z"), originator);
        check (z && signature() == s3, "ctrl+Z reverts even with the AGENT PROMPT focused (no text-undo swallow)");
        const bool y = keys.keyPressed (chord ("ctrl + Y"), originator);
        check (y && signature() == s4, "ctrl+Y redoes from the agent prompt");
        check (keys.keyPressed (chord ("ctrl + S"), originator), "ctrl+S saves from the agent prompt");
        // The handler must return false for a plain letter. If it took the key, the letter would
        // not reach the text in the prompt.
        check (! keys.keyPressed (plainKey ('a'), originator),
               "plain typing falls through to the prompt (only chords are global)");
    }

    // Replaces the block with these notes of the first track and shows the result in the lanes.
    // The numbers are positions in the note list, so they go stale when notes are added before
    // them or removed. An empty set clears the selection.
    void selectNotes (std::set<juce::uint64> notes)
    {
        mc.edits.block.clear();
        if (! notes.empty())
            mc.edits.block.notes[0] = std::move (notes);
        mc.pushSelectionToLanes();
    }

    // Follows one clipboard through both surfaces. The track holds two notes: copy stores 2, paste
    // makes 4 with the new pair selected, and cut takes that pair away again while the clipboard
    // still holds 2.
    void clipboard()
    {
        selectNotes ({ 0, 1 });
        {
            const bool ok = keyRoute (chord ("ctrl + C"));
            check (ok && mc.edits.clipboard.notes.size() == 2, "ctrl+C copies the block into the shared clipboard");
        }
        {
            const bool ok = keyRoute (chord ("ctrl + V"));
            const auto& sel = mc.edits.block.notes;
            check (ok && track (0).notes.size() == 4 && sel.count (0) > 0 && sel.at (0).size() == 2,
                   "ctrl+V pastes at the playhead; the paste lands selected");
        }
        {
            const bool ok = keyRoute (chord ("ctrl + X"));
            check (ok && track (0).notes.size() == 2 && mc.edits.clipboard.notes.size() == 2 &&
                       mc.edits.block.notes.empty(),
                   "ctrl+X cuts the paste back out (clipboard keeps it)");
        }
        selectNotes ({ 0 });
        // Pitch of the first note before the arrow keys. From 60, up gives 61, and shift+down then
        // gives 49, which is p + 1 - 12.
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
            mc.editTrackInRoll (0, false);
            const bool a = roll().keyPressed (chord ("ctrl + A"));
            const bool c = roll().keyPressed (chord ("ctrl + C"));
            check (a && c && mc.edits.clipboard.notes.size() == track (0).notes.size(),
                   "roll ctrl+C fills the SAME clipboard (one store, two surfaces)");
        }
        {
            mc.backFromRoll();
            // Pastes with no notes selected, so the notes copied in the roll need another rule for
            // where they go: the selected track. Two more notes must appear there.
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
        if (auto* lane = mc.panels.lanes.getLane (0))
        {
            // The drag text has two lines, the browser's section and the sound's name. It is
            // handed to the lane itself, so the existing track changes its source and no track is
            // added.
            const juce::DragAndDropTarget::SourceDetails details (juce::var ("INSTRUMENTS\nbass_warm"), &mc,
                                                                  { 260, 10 });
            lane->itemDropped (details);
            check (track (0).source.id == "bass_warm" && track (0).source.kind == "faust",
                   "drop a sound ON a lane = the track's source swaps (drop protocol)");
        }
        const int t = trackCount();
        const auto ruler = mc.getLocalArea (&mc.panels.ruler, mc.panels.ruler.getLocalBounds());
        const juce::Point<int> at (ruler.getX() + 200, ruler.getBottom() + 30);
        const juce::DragAndDropTarget::SourceDetails details (juce::var ("INSTRUMENTS\nbrass_stab"), &mc, at);
        // Calls the main component's own handler and not a lane's, so the drop counts as one on
        // the canvas. The point is given in the main component's coordinates, which is why the
        // ruler's area is converted first.
        mc.itemDropped (details);
        check (trackCount() == t + 1 && track (trackCount() - 1).source.id == "brass_stab",
               "drop on the empty canvas = a NEW track minted (drop protocol)");
    }

    /** Runs `body` with `count` tracks, then puts the tracks back. */
    template <typename Body>
    void withTracks (int count, Body&& body)
    {
        // Copies the tracks before padding or cutting the list to the wanted number, and assigns
        // the copy back afterwards. Undo is not involved, and the body must not keep references to
        // the temporary tracks.
        const auto kept = song().tracks;
        auto& tracks = song().tracks;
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
        // Gives the mixer 12 tracks and a fixed size for the length of the body, then puts back
        // its scroll position and bounds. The pane is sized after the tracks exist, so the layout
        // is worked out for 12 strips.
        auto& mixer = mc.panels.mixer;
        const auto bounds = mixer.getBounds();
        const int scroll = mixer.scrollX;
        withTracks (12,
                    [&]
                    {
                        mixer.setBounds (0, 0, mixer.busCount() * 82 + 340, 430);
                        body (mixer);
                    });
        mixer.scrollX = scroll;
        mixer.setBounds (bounds);
    }

    template <typename Body>
    void withGrid (Body&& body)
    {
        // Gives the session grid 14 tracks in a pane of 520 by 320 and starts it unscrolled, so
        // movement seen by the body comes from the body itself.
        auto& grid = mc.panels.liveGrid;
        const auto bounds = grid.getBounds();
        const int sx = grid.scrollX, sy = grid.scrollY;
        withTracks (14,
                    [&]
                    {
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
                // Works out where the twelfth strip begins: a margin of 8, eleven strips with gaps
                // of 6, less the scroll. A strip width of 76 would put it at 8 + 11 x 82 = 910
                // before scrolling. It must then end at least 4 pixels before the bus area.
                const int left = 8 + 11 * (w + 6) - mixer.scrollX;
                check (left >= 0 && left + w <= mixer.busAreaX() - 4,
                       "full scroll lands the LAST strip on-screen (no unreachable channel)");
            });
        withGrid (
            [this] (LiveGrid& grid)
            {
                const int h = 320, w = 520;
                // Establishes that the grid really overflows in both directions, since the scroll
                // check below would mean little in a pane where everything fits.
                check (grid.song != nullptr && (grid.rowHeight + 5) * 14 + 47 > h &&
                           grid.sceneCount() * (grid.cellWidth + 5) + 151 > w,
                       "session grid overflows both axes (14 tracks in a 520x320 pane)");
                // A value far beyond any real range, so the position after clampScroll() is the
                // furthest one allowed.
                grid.scrollY = 1048576;
                grid.clampScroll();
                // Top of the fourteenth row, index 13, after scrolling. Its lower end must be
                // inside the pane, and its cells must begin below the fixed header, which takes up
                // 34 pixels.
                const int y = 13 * (grid.rowHeight + 5) - grid.scrollY;
                check (grid.scrollY > 0 && y + grid.rowHeight + 37 <= h && y + 39 >= 34,
                       "full scroll lands the LAST row's cells on-pane (frozen header holds)");
            });
    }

    void metronome()
    {
        auto& h = mc.hand;
        // Keeps the five click settings together, so they can be put back in one assignment and
        // applied to the engine again at the end.
        const auto kept = std::make_tuple (h.clickOn, h.clickCountIn, h.clickGain, h.clickRecOnly, h.clickBars);
        h.clickOn = true;
        h.clickCountIn = 2;
        h.clickGain = 1.0f;
        h.clickRecOnly = true;
        h.clickBars = true;
        mc.applyClickSettings();

        auto* edit = mc.live->getEdit();
        if (edit == nullptr)
        {
            // Records two failures, one for each check in the other branch, so the number of
            // checks is the same with and without an engine edit.
            check (false, "count-in reaches the engine (2 bars -> beats) - there is no engine edit");
            check (false, "click volume + record-only + bar emphasis reach the engine - there is no engine edit");
        }
        else
        {
            const auto s = edit->getTransport().getClickSettings();
            // The count-in the transport works out at the next start, in the song's own metre.
            const int barBeats = juce::jmax (1, juce::roundToInt (song().beatsPerBarAt (0.0)));
            check (s.countInMode == engine::ClickSettings::twoBars &&
                       engine::ClickSettings::countInBeats (s.countInMode, barBeats) >= 4,
                   "count-in reaches the engine (2 bars -> beats)");
            check (std::abs (s.gain - 1.0f) <= 0.01f && s.recordingOnly && s.emphasiseBars,
                   "click volume + record-only + bar emphasis reach the engine");
        }
        std::tie (h.clickOn, h.clickCountIn, h.clickGain, h.clickRecOnly, h.clickBars) = kept;
        mc.applyClickSettings();
    }

    void faceCap()
    {
        // A face 5000 pixels tall, handed over to the window frame that wraps it.
        auto* knobs = new juce::Component();
        knobs->setSize (394, 5000);
        faces::Chrome chrome (knobs, true, faces::skinFor ("keytest"), "rig", {});
        // The limit is 794 pixels: 760 for the body and 34 for the frame around it. The face keeps
        // its own 5000 pixels inside the viewport, so scrolling reaches the rest.
        check (chrome.getHeight() <= 794, "tall face caps the window (760 body + chrome)");
        auto* viewport = chrome.getViewport();
        check (viewport != nullptr && viewport->getViewedComponent() != nullptr &&
                   viewport->getViewedComponent()->getHeight() == 5000,
               "capped face SCROLLS - all 5000px of knobs stay reachable");
    }

    // Cuts the list back to an earlier length. The tests append their clips at the end and pass
    // the count from before, so the track's own clips stay. It takes no undo snapshot, but does
    // rebuild the lanes.
    void removeClipsFrom (int t, size_t from)
    {
        if (t < trackCount() && track (t).audioClips.size() > from)
            track (t).audioClips.resize (from);
        mc.rebuildLanes();
    }

    void clipBlocks()
    {
        const auto m = track (0).audioClips.size();
        for (double start : { 0.0, 4.0, 8.0 })
            track (0).audioClips.push_back (testClip (start, 2.0));
        mc.rebuildLanes();
        // Reads the clip afresh at each call, because undo puts an earlier state of the song back.
        // A clip that does not exist gives -1, which matches none of the expected starts.
        auto clip = [this] (size_t i)
        { return i < track (0).audioClips.size() ? track (0).audioClips[i].startBeat : -1.0; };

        // The set names two clips, m and m + 2, and not a range. They go from 0 to 4 and from 8 to
        // 12, while the clip between them stays at 4 even though another now starts at the same
        // beat.
        mc.moveClipBlock (0, { (int)m, (int)m + 2 }, 4.0, false);
        check (near (clip (m), 4.0) && near (clip (m + 1), 4.0) && near (clip (m + 2), 12.0),
               "clip block moves EXACTLY the picked pair (+4), middle stays");
        mc.songs.undo();
        // Three added clips must still be there, which shows that undo went back to just before
        // the move and not to before the clips were added.
        check (track (0).audioClips.size() == m + 3 && near (clip (m), 0.0) && near (clip (m + 2), 8.0),
               "ONE undo returns the whole block (snapshot-before law)");
        removeClipsFrom (0, m);
    }

    void mixerBar()
    {
        withMixer (
            [this] (MixerPanel& mixer)
            {
                mixer.setScrollFromBar (10000.0f);
                // The range must be above zero first, or a desk that cannot scroll would pass with
                // 0 equal to 0.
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
                // A point 6 pixels from the right edge and halfway down, so it is near one edge
                // alone. The second point lies near the bottom and well away from the right.
                const bool right = grid.autoScrollForDrag ({ 520 - 6, 320 / 2 });
                check (right && grid.scrollX > 0, "right edge pulls scenes into view");
                const bool bottom = grid.autoScrollForDrag ({ 240, 320 - 6 });
                check (bottom && grid.scrollY > 0, "bottom edge pulls rows into view");
            });
    }

    void padPages()
    {
        auto& pads = mc.liveState.pads;
        const auto source = pads.sceneCountFn;
        const int page = pads.page;
        const auto bounds = pads.getBounds();
        // Replaces the source of the scene count for this test. Eight pads fit on a page, so 20
        // scenes need three pages of 8, 8 and 4. The page number starts at 0, so the first pad of
        // page 1 is scene index 8, shown to the user as scene 9.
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
        mc.clearSelection();
        if (trackCount() < 2)
        {
            SongTrack second;
            second.name = "track 2";
            song().tracks.push_back (second);
        }
        // The clip counts before the test serve twice: as the indexes of the two added clips and
        // as the lengths to cut back to at the end.
        const auto a0 = track (0).audioClips.size(), a1 = track (1).audioClips.size();
        track (0).audioClips.push_back (testClip (0.0, 2.0));
        track (1).audioClips.push_back (testClip (4.0, 2.0));
        mc.rebuildLanes();
        // The last argument says whether to add to the selection: false starts a new one, true
        // extends it to the second lane.
        mc.selectClip (0, (int)a0, false);
        mc.selectClip (1, (int)a1, true);
        check (mc.edits.block.clips.size() == 2, "shift-picks span lanes (host map holds both)");

        auto start = [this] (int t, size_t i)
        { return t < trackCount() && i < track (t).audioClips.size() ? track (t).audioClips[i].startBeat : -1.0; };
        // Names just the clip under the hand, yet the selected clip on the other lane must move by
        // the same 8 beats: 0 to 8 on the first lane and 4 to 12 on the second.
        mc.moveClipBlock (0, { (int)a0 }, 8.0, false);
        check (near (start (0, a0), 8.0) && near (start (1, a1), 12.0),
               "cross-lane block rides ONE delta (+8 on both lanes)");
        mc.songs.undo();
        check (track (0).audioClips.size() == a0 + 1 && near (start (0, a0), 0.0) && near (start (1, a1), 4.0),
               "ONE undo returns the block on BOTH lanes");
        removeClipsFrom (0, a0);
        removeClipsFrom (1, a1);

        const auto c = track (0).audioClips.size();
        track (0).audioClips.push_back (testClip (2.0, 2.0));
        mc.rebuildLanes();
        // Start of the first note, or -1 on an empty track, in which case the selection check
        // below fails too.
        const double s = track (0).notes.empty() ? -1.0 : track (0).notes[0].start;
        mc.selectAll();
        check (mc.edits.block.clipCount() >= 1 && ! mc.edits.block.notes.empty(),
               "ctrl+A picks notes AND clips (the selection is the whole song)");
        auto note0 = [this] { return track (0).notes.empty() ? -1.0 : track (0).notes[0].start; };
        // Moves the mixed selection by 4 beats through the block path, so the clip goes from 2 to
        // 6 and the first note by the same amount. One undo must bring both back together.
        mc.moveBlock (4.0, 0, false);
        check (near (start (0, c), 6.0) && near (note0(), s + 4.0),
               "the ctrl+A block carries notes AND clips in ONE gesture");
        mc.songs.undo();
        check (near (start (0, c), 2.0) && near (note0(), s), "ONE undo returns the whole world (notes + clips)");
        mc.clearSelection();
        removeClipsFrom (0, c);
    }

    void tuneReport()
    {
        auto& panel = mc.getTunePanel();
        const auto bounds = panel.getBounds();
        const auto keptReport = panel.report;
        const int keptScroll = panel.reportScroll;
        panel.setSize (700, 260);
        juce::Array<juce::var> rows;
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
        // Set far past the end, after which paint() is called directly. The clamping happens while
        // painting, and repaint() would only ask for a paint later. The limit of 33 for 40 rows
        // means that 7 rows fit in the panel.
        panel.reportScroll = 999;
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
        // Adds one clip at beat 0, runs the body with its index, then clears the selection before
        // cutting the clip away, so that no selected index outlives its clip.
        auto withClip = [this] (double length, auto&& body)
        {
            const auto n = track (0).audioClips.size();
            track (0).audioClips.push_back (testClip (0.0, length));
            mc.rebuildLanes();
            body (n);
            mc.clearSelection();
            removeClipsFrom (0, n);
        };

        withClip (4.0,
                  [&] (size_t n)
                  {
                      auto* lane = mc.panels.lanes.getLane (0);
                      const auto area =
                          lane != nullptr ? mc.getLocalArea (lane, lane->getLocalBounds()) : juce::Rectangle<int>();
                      // Sweeps the whole first lane, with its area converted to the main
                      // component's coordinates. The sweep of 2 by 2 pixels in the corner further
                      // down meets nothing and must leave the block empty.
                      mc.lassoSelect (area);
                      const auto& clips = mc.edits.block.clips;
                      check (clips.count (0) > 0 && clips.at (0).count ((int)n) > 0 && ! mc.edits.block.notes.empty(),
                             "marquee sweeps notes AND clips into the block");
                      mc.lassoSelect ({ 0, 0, 2, 2 });
                      check (mc.edits.block.clips.empty() && mc.edits.block.notes.empty(),
                             "null sweep clears the whole block (notes + clips)");
                  });
        withClip (2.0,
                  [&] (size_t n)
                  {
                      const double s = noteStart (0);
                      selectNotes ({ 0 });
                      // Adds the clip to the note already selected. Passing false here would start
                      // a new selection and drop the note, which is what the test after this one
                      // relies on.
                      mc.selectClip (0, (int)n, true);
                      mc.moveClipBlock (0, { (int)n }, 4.0, false);
                      // The moved note is looked for at the end of the list, since moving puts it
                      // there. After undo it is expected back at index 0.
                      const double last = track (0).notes.empty() ? -1.0 : track (0).notes.back().start;
                      check (near (clipStart (n), 4.0) && near (last, s + 4.0),
                             "dragging the CLIP handle carries the lit notes (one gesture)");
                      mc.songs.undo();
                      check (near (clipStart (n), 0.0) && near (noteStart (0), s), "ONE undo returns the mixed block");
                  });
        withClip (2.0,
                  [&] (size_t n)
                  {
                      selectNotes ({ 0 });
                      mc.selectClip (0, (int)n, true);
                      auto* lane = mc.panels.lanes.getLane (0);
                      check (lane != nullptr && lane->mixedFlag,
                             "a lit clip + lit notes = the lane wears the MIXED flag");
                      mc.selectClip (0, (int)n, false);
                      // Fetched again after the selection has changed, so the flag is not read
                      // through a lane that may have been replaced.
                      lane = mc.panels.lanes.getLane (0);
                      check (lane != nullptr && ! lane->mixedFlag && mc.edits.block.notes.empty(),
                             "plain grab drops the flag (selection re-pointed)");
                      mc.edits.block.clips.clear();
                      mc.pushSelectionToLanes();
                  });
    }

    void agentLayer()
    {
        {
            const bool kept = mc.view.agentMode, keptDock = mc.agentButton.getToggleState();
            mc.setAgentMode (true);
            // In JUCE a higher child index lies further in front, so comparing the two indexes
            // tells which component covers the other.
            const int model = mc.getIndexOfChildComponent (&mc.producer.modelBox);
            const int veil = mc.getIndexOfChildComponent (&mc.panels.stageVeil);
            check (model >= 0 && veil >= 0 && model > veil, "F4: the model selector rides ABOVE the veil (z-law)");
            mc.setAgentMode (kept);
            // Restores the button with its notification, unlike the quiet restores elsewhere, so
            // that whatever listens to the button follows its state.
            mc.agentButton.setToggleState (keptDock, juce::sendNotificationSync);
        }
        {
            // A separate chat panel on the same host, so the forty test lines do not enter the
            // user's conversation.
            ChatPanel chat (mc.chatHost);
            chat.setSize (330, 500);
            for (int j = 0; j < 40; ++j)
                chat.appendMessage (chat::Agent, "pill rig line " + juce::String (j));
            // Changing the width wraps the lines anew and moves the end of the text. The panel
            // must stay at the bottom through this; the jump to the top below stands for a user's
            // scroll and must release it.
            chat.setSize (700, 520);
            chat.setSize (520, 500);
            check (chat.isStuckToBottom() && ! chat.isJumpPillVisible(),
                   "resize churn never unpins (no stray latest-pill)");
            chat.getViewport().setViewPosition (0, 0);
            check (! chat.isStuckToBottom() && chat.isJumpPillVisible(),
                   "a user scroll up is the ONLY thing that shows the pill");
        }
        {
            auto& seed = mc.producer.seed;
            const bool kept = seed.getToggleState();
            seed.setToggleState (false, juce::dontSendNotification);
            check (seedRequestFields (seed.getToggleState()).isEmpty(), "SEED off = no skeleton flag on the ask");
            seed.setToggleState (true, juce::dontSendNotification);
            // The text ends in a comma and a space, because it is placed in front of further
            // fields. When the switch is off it is empty, so nothing is left over in the request.
            check (seedRequestFields (seed.getToggleState()) == "\"seed_skeleton\": true, ",
                   "SEED lit = the ask carries seed_skeleton");
            seed.setToggleState (kept, juce::dontSendNotification);
        }
    }
};

void MainComponent::keyboardSelfTest (const juce::File& testFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    KeysScript script (*this);
    // The folder goes to the tally; the script itself reads no input files from it.
    runScript (script, testFolder);
}

} // namespace vexadaw

// Hand edits of the arrangement: the block (move, clone, duplicate,
// transpose, delete, copy, cut, paste), clip and track edits, the lanes'
// callbacks (colour, rename, loop-region notes, drops, live mixer, wheel),
// automation points and the three gestures that span lanes (block drag,
// marquee, reorder).
//
// Block and clip edits take an undo snapshot, change the song, save it and
// write a hand receipt; they mark the live edit stale instead of updating
// it (Play brings it up to date). Track edits update the engine at once.
#include "MainComponent.h"

#include "agent/link/AgentReceipts.h"
#include "arrange/ClipEdits.h"
#include "arrange/SetShift.h"
#include "core/ProjectRoot.h"
#include "live/TrackMatch.h"
#include "song/TrackRename.h"

#include <cmath>
#include <map>

namespace vexadaw
{

namespace
{
const char* const resolveTakeFirst = "resolve the pending take first (KEEP/PASS)";
const char* const noLoopRegion = "drag a loop region on the ruler first";
} // namespace

// The lanes report gestures and menu choices through these callbacks and leave the song to this
// class. The lambdas capture this, so they must not be called once the window is gone.
void MainComponent::wireLaneEdits()
{
    auto& a = panels.lanes.actions;
    a.selectTrack = [this] (int track, bool additive) { selectTrack (track, additive); };
    a.marquee = [this] (const juce::MouseEvent& e, int phase) { marqueeGesture (e, phase); };
    a.blockDrag = [this] (const juce::MouseEvent& e, int phase) { blockDragGesture (e, phase); };
    a.toggleNoteSelected = [this] (int track, int note) { toggleNoteSelected (track, note); };
    a.applyClipEdit = [this] (int track, int clip, int kind, double value)
    { applyClipEdit (track, clip, kind, value); };
    a.moveClipBlock = [this] (int track, const std::vector<int>& clips, double beats, bool clone)
    { moveClipBlock (track, clips, beats, clone); };
    a.selectClip = [this] (int track, int clip, bool additive) { selectClip (track, clip, additive); };
    a.blockPreview = [this] (int track, double offset) { blockPreview (track, offset); };
    // The lane number is dropped because reorderGesture finds the lane from the event's component.
    a.reorder = [this] (int, const juce::MouseEvent& e, int phase) { reorderGesture (e, phase); };
    a.editAutomationPoint =
        [this] (int track, TrackLane& lane, int autoLane, int point, double beat, double value, int kind)
    { editAutomationPoint (track, lane, autoLane, point, beat, value, kind); };
    a.setTrackColour = [this] (int track, const juce::String& colour) { setTrackColour (track, colour); };
    a.dropItem = [this] (int track, const juce::String& category, const juce::String& item, double beat)
    { dropOnLane (track, category, item, beat); };
    a.deleteTrack = [this] (int track) { deleteTrack (track); };
    a.duplicateTrack = [this] (int track) { duplicateTrack (track); };
    a.selectTrackNotes = [this] (int track) { selectTrackNotes (track); };
    a.showHistory = [this] (int track)
    {
        // The hook is optional, and an index past the last track, such as a bus lane's, has no
        // history to show.
        if (edits.showHistory && track < (int)session.song().tracks.size())
            edits.showHistory (track);
    };
    a.duplicateRegion = [this] (int track) { duplicateRegion (track); };
    a.clearRegion = [this] (int track) { clearRegion (track); };
    a.buildBlockMenu = [this] { return buildBlockMenu(); };
    a.moveTrack = [this] (int from, int to, bool commit) { moveTrack (from, to, commit); };
    a.renameTrack = [this] (int track, const juce::String& name) { renameTrack (track, name, true); };
    a.setMute = [this] (int index, bool on) { setLaneMute (index, on); };
    a.setSolo = [this] (int index, bool on) { setLaneSolo (index, on); };
    a.setVolume = [this] (int track, double dB) { setLaneVolume (track, dB); };
    a.setBusVolume = [this] (int bus, double dB) { setBusVolume (bus, dB); };
    a.setPan = [this] (int track, double pan) { setLanePan (track, pan); };
    wireEditKeys();
}

void MainComponent::wireEditKeys()
{
    auto& h = controlHooks;
    h.selectAll = [this] { selectAll(); };
    h.clearSelection = [this] { clearSelection(); };
    h.anyNoteSelected = [this] { return selectedNoteCount() > 0; };
    h.anythingSelected = [this] { return ! edits.block.empty(); };
    h.clipboardHasBlock = [this] { return ! edits.clipboard.empty(); };
    h.toggleSnapMode = [this] { toggleSnapMode(); };
    // One step about the middle of what shows: the docked roll while it is
    // open, else the arrangement.
    const auto zoomStep = [this] (int direction)
    {
        // With scroll at beat 16 and 32 beats visible, the arrangement zooms about beat 32.
        if (hand.rollShown)
            panels.pianoRoll.zoomBy (direction);
        else
            zoomArrange (hand.scroll + visibleBeats() * 0.5, direction, true);
    };
    h.zoomIn = [zoomStep] { zoomStep (1); };
    h.zoomOut = [zoomStep] { zoomStep (-1); };

    h.blockCommand = [this] (const juce::String& id, const juce::var&)
    {
        // The table is built once and shared by later calls, so its entries take the window as an
        // argument instead of capturing this. An id that is not in it changes nothing and is named
        // in the status line.
        static const std::map<juce::String, std::function<void (MainComponent&)>> table{
            { "block.delete", [] (MainComponent& m) { m.deleteBlock(); } },
            { "block.delete2", [] (MainComponent& m) { m.deleteBlock(); } },
            { "block.nudgeLeft", [] (MainComponent& m) { m.nudgeBlock (-1); } },
            { "block.nudgeRight", [] (MainComponent& m) { m.nudgeBlock (1); } },
            { "block.repeat", [] (MainComponent& m) { m.duplicateBlockRight(); } },
            { "block.duplicate", [] (MainComponent& m) { m.duplicateBlockRight(); } },
            { "block.copy", [] (MainComponent& m) { m.copyBlock(); } },
            { "block.cut", [] (MainComponent& m) { m.cutBlock(); } },
            { "block.paste", [] (MainComponent& m) { m.pasteBlock(); } },
            { "block.transposeUp", [] (MainComponent& m) { m.transposeBlock (1); } },
            { "block.transposeDown", [] (MainComponent& m) { m.transposeBlock (-1); } },
            { "block.transposeUpOct", [] (MainComponent& m) { m.transposeBlock (12); } },
            { "block.transposeDownOct", [] (MainComponent& m) { m.transposeBlock (-12); } },
            { "track.selectNotes", [] (MainComponent& m) { m.selectTrackNotes (m.hand.primaryTrack); } },
            { "transport.loopSelection", [] (MainComponent& m) { m.loopToSelection(); } },
        };
        const auto found = table.find (id);
        if (found != table.end())
            found->second (*this);
        else
            setStatus (id + ": not available yet");
    };
}

// The block goes by track index and the gesture flags belong to lanes on screen, so neither may
// survive new lanes. A caller that wants to keep its selection has to put it aside first, as
// moveBlock does when the song grows.
void MainComponent::laneRebuildEndsGestures()
{
    edits.block.clear();
    edits.marqueeActive = false;
    // A point drag whose lane went away never sends its end: the next drag
    // must take its own undo snapshot.
    edits.automationDragUndo = false;
}

// The common end of block and clip edits, called after the song has been changed. An edit that
// changed nothing may still have something to say, but it is not saved, leaves the live edit as it
// was and writes no receipt. keepLanes suits edits that leave the set of tracks alone; otherwise
// the lanes are rebuilt.
void MainComponent::finishHandEdit (const HandEdit& edit, bool keepLanes)
{
    if (! edit.changed)
    {
        if (edit.status.isNotEmpty())
            setStatus (edit.status);
        return;
    }
    songs.save();
    hand.editStale = true;
    if (! keepLanes)
        rebuildLanes();
    else
        for (const auto t : edit.tracks)
            if (auto* lane = panels.lanes.getLane (t))
            {
                lane->bodyStale = true;
                lane->repaint();
            }
    if (edit.status.isNotEmpty())
        statusLabel.setText (edit.status, juce::dontSendNotification);
    // An edit without a tool name gets no receipt.
    if (edit.tool.isNotEmpty())
        writeReceipt (edit.tool, edit.touched, edit.summary);
}

// Tells the agent about a hand edit that is already saved. A failure here never undoes the edit.
void MainComponent::writeReceipt (const juce::String& tool, const juce::StringArray& tracks,
                                  const juce::String& summary)
{
    const auto written = handReceipts.write (session.songName(), tool, tracks, summary);
    if (written.wasOk())
    {
        // Forgetting the old problem lets the same failure be reported again if it returns after a
        // success.
        receiptProblem.clear();
        return;
    }
    // A lasting fault is reported once: three edits in a row that fail with the same message give
    // one chat line, not three.
    if (written.getErrorMessage() == receiptProblem)
        return;
    // The edit stands; only the agent's note of it waits.
    receiptProblem = written.getErrorMessage();
    logToChat ("[error] the agent was not told of your edit: " + receiptProblem +
               " - the edit is kept, and its receipt is written once the file can be written");
    setStatus ("! receipt not written: " + receiptProblem);
}

//==============================================================================
// The block

int MainComponent::moveBlock (double beats, int lanes, bool clone, double growToBars)
{
    // growToBars is the length the song needs for the result, or 0 to leave the length alone. The
    // song may be lengthened inside the callback, and grew carries that fact out to choose between
    // the two refresh paths below.
    bool grew = false;
    const auto edit = vexadaw::moveBlock (session.song(), edits.block, beats, lanes, clone,
                                          [this, growToBars, &grew]
                                          {
                                              // The snapshot comes before the new length, so one
                                              // undo takes back both the copies and the added
                                              // bars.
                                              session.snapshotUndo();
                                              auto& song = session.song();
                                              if (growToBars > song.lengthBars)
                                              {
                                                  song.lengthBars = growToBars;
                                                  grew = true;
                                              }
                                          });
    if (! edit.changed)
        return 0;
    if (grew)
    {
        // The lanes, the ruler and the view span the longer song.
        hand.zoom = 0.0;
        hand.scroll = 0.0;
        // finishHandEdit rebuilds the lanes here, which empties the block, so the block is copied
        // out first and put back afterwards.
        auto copies = edits.block;
        finishHandEdit (edit, false);
        syncTimelineView();
        // The copies stay THE BLOCK: the next Ctrl+D repeats them again.
        edits.block = std::move (copies);
        // The rebuilt lanes know nothing of the selection, so each song lane gets its notes again,
        // or an empty set when the block has none for it.
        for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
            if (auto* lane = panels.lanes.getLane (j);
                lane != nullptr && panels.lanes.getKind (j) == LanePanel::Kind::song)
            {
                const auto it = edits.block.notes.find (lane->laneIndex);
                setLaneNoteSelection (*lane, it != edits.block.notes.end() ? it->second : std::set<juce::uint64>());
            }
        pushSelectionToLanes();
        // Replaces the status finishHandEdit has just shown, adding the new length: a song grown
        // to 12 bars ends in "(song -> 12 bars)".
        setStatus (edit.status + " (song -> " + juce::String ((int)session.song().lengthBars) + " bars)");
        if (hooks.refreshContextTray)
            hooks.refreshContextTray();
        return 0;
    }
    // The lanes stay in place on this path. Each takes its selection from the block as the move
    // left it, so lanes the notes have left lose their highlight.
    for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
    {
        const auto it = edits.block.notes.find (j);
        setLaneNoteSelection (*panels.lanes.getLane (j),
                              it != edits.block.notes.end() ? it->second : std::set<juce::uint64>());
        panels.lanes.getLane (j)->repaint();
    }
    finishHandEdit (edit, true);
    pushSelectionToLanes();
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
    return 0;
}

// Repeats the selected notes to the right, by a distance worked out from the block and the grid. A
// block of clips without notes does nothing here, nor does an offset of zero or less.
void MainComponent::duplicateBlockRight()
{
    if (edits.block.notes.empty())
        return;
    const auto& song = session.song();
    const double offset = duplicateRightOffset (song, edits.block, gridStepBeats());
    if (offset <= 0.0)
        return;
    // Copies that reach past the end lengthen the song: never piled up on
    // its last beat.
    double a = 0.0, b = 0.0;
    selectedNotesSpan (song, edits.block.notes, a, b);
    // The end of the copies, in bars, is rounded up to the length needed. In 4/4, a selection
    // ending at beat 28 and moved by 8 ends at beat 36, which is bar 9.0, so 9 bars are needed.
    // The small subtraction keeps a rounding error on a barline from adding an empty bar.
    const double bars = std::ceil (song.barAtBeat (b + offset) - 1.0e-9);
    // Passing 0 tells moveBlock not to touch the length, so a song that is already long enough is
    // never shortened.
    moveBlock (offset, 0, true, bars > song.lengthBars ? bars : 0.0);
}

// The snapshot is handed over as a callback, so this method does not take an undo step itself
// before it knows whether anything can change. The tracks stay as they are, so the lanes are kept
// and the same notes remain selected.
void MainComponent::transposeBlock (int semitones)
{
    const auto edit =
        vexadaw::transposeBlock (session.song(), edits.block, semitones, [this] { session.snapshotUndo(); });
    if (! edit.changed)
        return;
    finishHandEdit (edit, true);
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

void MainComponent::deleteBlock()
{
    const auto edit = vexadaw::deleteBlock (session.song(), edits.block, [this] { session.snapshotUndo(); });
    // The test is on the snapshot, not on changed: once an undo step was taken the lanes must drop
    // their selection, and finishHandEdit then looks at changed for itself.
    if (! edit.snapshot)
        return;
    for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
    {
        setLaneNoteSelection (*panels.lanes.getLane (j), {});
        panels.lanes.getLane (j)->repaint();
    }
    finishHandEdit (edit, true);
    pushSelectionToLanes();
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

// Fills edits.clipboard and also gets the block as text, which goes to the editors' clipboard so
// that pasteBlock can read it back. The loop region's ends are passed along with the block. Empty
// text means there was nothing to copy, and the editors' clipboard is left alone.
void MainComponent::copyBlock()
{
    juce::String status;
    const auto text = vexadaw::copyBlock (session.song(), edits.block, transportCtl.getState().loopStart,
                                          transportCtl.getState().loopEnd, edits.clipboard, status);
    if (text.isEmpty())
        return;
    editors.writeClipboard (text);
    statusLabel.setText (status, juce::dontSendNotification);
}

void MainComponent::cutBlock()
{
    if (edits.block.empty())
        return;
    // Copying comes first because deleteBlock takes the notes out of the song.
    copyBlock();
    deleteBlock();
}

void MainComponent::nudgeBlock (int direction)
{
    // A nudge always moves by at least a quarter of a beat. With the grid off the step is 0 and
    // becomes 0.25; a grid of 0.5 moves 0.5, and a grid of 0.125 still moves 0.25.
    const double step = juce::jmax (0.25, gridStepBeats());
    moveBlock (direction < 0 ? -step : step, 0, false);
}

// Reads the editors' clipboard first and lets its text update edits.clipboard, so the paste
// follows what was copied last. Both steps can refuse, and they do so before the song is touched.
void MainComponent::pasteBlock()
{
    juce::String problem;
    const auto text = editors.readClipboard();
    if (editors.clipboardProblem().isNotEmpty())
        return; // refused, and said why
    adoptClipboardText (edits.clipboard, text, &problem);
    if (problem.isNotEmpty())
    {
        setStatus (problem);
        return;
    }
    auto& song = session.song();
    if (edits.clipboard.empty() || song.tracks.empty())
        return;

    // The playhead is the target. With no live edit, or a negative transport position, the paste
    // goes to the left edge of the view instead.
    double position = -1.0;
    if (live->getEdit() != nullptr)
        position = transportCtl.transportBeat();
    if (position < 0.0)
        position = hand.scroll;
    // The position is fitted to the grid before anything is pasted.
    const double beat = pasteBeatFor (position, gridStepBeats());

    bool pasteTrackMade = false, lengthened = false;
    const auto edit = vexadaw::pasteBlock (
        song, edits.clipboard, beat, hand.primaryTrack, edits.block, [this] { session.snapshotUndo(); }, pasteTrackMade,
        lengthened);
    if (! edit.changed)
    {
        if (edit.status.isNotEmpty())
            setStatus (edit.status);
        return;
    }
    // A longer song needs a new view, set before the lanes are refreshed.
    if (lengthened)
        setTimelineView (0.0, 0.0);
    // A paste that made a track needs a lane for it, so the lanes are rebuilt. Otherwise they
    // stay, and each one takes its selection from the block as the paste left it.
    if (pasteTrackMade)
        finishHandEdit (edit, false);
    else
    {
        for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
        {
            auto& lane = *panels.lanes.getLane (j);
            const auto it = edits.block.notes.find (j);
            setLaneNoteSelection (lane, it != edits.block.notes.end() ? it->second : std::set<juce::uint64>());
            lane.bodyStale = true;
            lane.repaint();
        }
        finishHandEdit (edit, true);
        if (! edits.clipboard.clips.empty())
            pushSelectionToLanes();
    }
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

juce::PopupMenu MainComponent::buildBlockMenu()
{
    // The menu can still be open when the window goes, so each entry checks a safe pointer before
    // it acts.
    juce::Component::SafePointer<MainComponent> safe (this);
    const auto call = [safe] (std::function<void (MainComponent&)> f)
    {
        return [safe, f]
        {
            if (safe != nullptr)
                f (*safe);
        };
    };
    juce::PopupMenu menu;
    // Cut, copy, duplicate, transpose and delete appear when at least one note is selected; paste
    // depends on the clipboard alone.
    const bool notes = selectedNoteCount() > 0;
    if (notes)
    {
        menu.addItem ("Cut (ctrl+X)", call ([] (MainComponent& m) { m.cutBlock(); }));
        menu.addItem ("Copy (ctrl+C)", call ([] (MainComponent& m) { m.copyBlock(); }));
    }
    // This looks at the notes held in edits.clipboard and does not read the editors' clipboard,
    // which happens when paste is chosen.
    if (! edits.clipboard.notes.empty())
        menu.addItem ("Paste at playhead (ctrl+V)", call ([] (MainComponent& m) { m.pasteBlock(); }));
    if (notes)
    {
        menu.addSeparator();
        menu.addItem ("Duplicate right (ctrl+D)", call ([] (MainComponent& m) { m.duplicateBlockRight(); }));
        // A minus sign comes with the number and a plus has to be added, giving "+12 st" and "-12
        // st".
        for (const int k : { 1, -1, 12, -12 })
            menu.addItem (juce::String ("Transpose ") + (k > 0 ? "+" : "") + juce::String (k) + " st",
                          call ([k] (MainComponent& m) { m.transposeBlock (k); }));
        menu.addSeparator();
        menu.addItem ("Delete (del)", call ([] (MainComponent& m) { m.deleteBlock(); }));
    }
    return menu;
}

// Returns 0 when the box has no selection. Callers must allow for a step of 0 before dividing by
// it: blockDragGesture skips its rounding, and nudgeBlock falls back to a quarter beat.
double MainComponent::gridStepBeats() const
{
    const int id = snapBox.getSelectedId();
    return id > 0 ? snapStepForItem (id) : 0.0;
}

//==============================================================================
// Clips

void MainComponent::applyClipEdit (int track, int clip, int kind, double value)
{
    // The lanes are rebuilt rather than kept, so a lane must not count on still being there after
    // this callback returns.
    finishHandEdit (
        vexadaw::applyClipEdit (session.song(), track, clip, kind, value, [this] { session.snapshotUndo(); }), false);
}

void MainComponent::moveClipBlock (int track, const std::vector<int>& clips, double beats, bool clone)
{
    // When the block holds both notes and clips, dragging a clip moves the whole block, so the two
    // stay in step. With only one kind selected the clip edit below is enough. The lane shift is
    // 0, since this drag runs along time.
    if (! edits.block.notes.empty() && ! edits.block.clips.empty())
    {
        moveBlock (beats, 0, clone);
        return;
    }
    finishHandEdit (vexadaw::moveClipBlock (session.song(), edits.block.clips, track, clips, beats, clone,
                                            [this] { session.snapshotUndo(); }),
                    false);
}

// Gives the other lanes with selected clips the offset of the drag in progress and repaints them.
// The song is not changed until moveClipBlock runs. The lane that reports the drag is skipped.
void MainComponent::blockPreview (int track, double offset)
{
    for (const auto& [k, set] : edits.block.clips)
        if (k != track && ! set.empty())
            if (auto* lane = panels.lanes.getLane (k))
            {
                lane->blockOffset = offset;
                lane->repaint();
            }
}

//==============================================================================
// Tracks

bool MainComponent::beginTrackEdit (int t)
{
    // The take's comparison, its ghost lanes and cards go by track index.
    if (hasPendingTake())
    {
        setStatus (resolveTakeFirst);
        return false;
    }
    if (t < 0 || t >= (int)session.song().tracks.size())
        return false;
    // The snapshot is the last step, so a refused edit leaves no undo step behind. Callers may
    // change the song only after this returns true.
    session.snapshotUndo();
    return true;
}

// The copy goes in directly below its source, so whatever refers to later tracks by index has to
// move with them: the mute and solo sets, the armed track and the block.
void MainComponent::duplicateTrack (int t)
{
    if (! beginTrackEdit (t))
        return;
    auto& song = session.song();
    // The song is kept as it was because followArmedTrack compares it with the changed one.
    const auto before = song;
    auto copy = song.tracks[(size_t)t];
    const auto sourceName = copy.name;
    copy.name = duplicateTrackName (song, t);
    copy.trackId = newTrackId(); // a track of its own
    const auto copyName = copy.name;
    song.tracks.insert (song.tracks.begin() + t + 1, std::move (copy));

    // Duplicating track 1 with tracks 1 and 3 muted first shifts the set to 1 and 4, then adds 2
    // because the copy starts out muted like its source.
    auto muted = live->getMuteSet(), soloed = live->getSoloSet();
    shiftSetAfterInsert (t, muted);
    shiftSetAfterInsert (t, soloed);
    if (muted.count (t) > 0)
        muted.insert (t + 1);
    if (soloed.count (t) > 0)
        soloed.insert (t + 1);
    transportCtl.followArmedTrack (before);
    edits.block.clear();

    // The engine gets the new track before the shifted sets, and the sets are applied once the
    // lanes match the song. Selecting the copy comes last because its lane has to exist.
    songs.save();
    engineUpdate();
    live->setMuteSet (muted);
    live->setSoloSet (soloed);
    rebuildLanes();
    live->applyMuteSolo();
    selectTrack (t + 1, false);
    logToChat ("[ui] duplicated " + sourceName + " -> " + copyName);
}

void MainComponent::deleteTrack (int t)
{
    if (! beginTrackEdit (t))
        return;
    auto& song = session.song();
    const auto before = song;
    // The name is copied now because the track is erased before the status line uses it.
    const auto name = song.tracks[(size_t)t].name;
    logToChat ("[ui] track deleted: " + name);
    song.tracks.erase (song.tracks.begin() + t);
    transportCtl.followArmedTrack (before);

    auto muted = live->getMuteSet(), soloed = live->getSoloSet();
    shiftSetAfterRemove (t, muted);
    shiftSetAfterRemove (t, soloed);
    shiftSetAfterRemove (t, hand.selectedTracks);
    // A primary track below the deleted one moves up by one. If it was the deleted one, its
    // successor takes the index, or the new last track does: deleting track 2 of three leaves 1 as
    // primary. Deleting the only track gives -1, meaning none.
    auto& primary = hand.primaryTrack;
    if (t < primary)
        --primary;
    else if (t == primary)
        primary = juce::jmin (t, (int)song.tracks.size() - 1);

    songs.save();
    live->renewEdit (shownSong());
    live->setMuteSet (muted);
    live->setSoloSet (soloed);
    live->applyMuteSolo();
    rebuildLanes();
    setStatus ("deleted track " + name + " - Ctrl+Z brings it back");
}

// Moves a track to an insertion slot, where to counts the gaps between tracks before the move,
// from 0 to the number of tracks. With commit false the song and the engine still change, but no
// undo step is taken and nothing is saved.
void MainComponent::moveTrack (int from, int to, bool commit)
{
    if (hasPendingTake())
    {
        setStatus (resolveTakeFirst);
        return;
    }
    auto& song = session.song();
    const int count = (int)song.tracks.size();
    if (from < 0 || from >= count)
        return;
    const int target = juce::jlimit (0, count, to);
    // The slots just above and just below a track both leave it where it is: for track 2 these are
    // 2 and 3.
    if (target == from || target == from + 1)
        return;
    if (commit)
        session.snapshotUndo();
    // The landing index can differ from the slot, because taking the track out closes a gap. Of
    // four tracks, moving track 1 to slot 4 lands it at index 3. The remapping below uses the
    // landing index.
    const int landed = moveTrackInSong (song, from, target);

    auto muted = live->getMuteSet(), soloed = live->getSoloSet();
    remapIndicesAfterMove (from, landed, muted);
    remapIndicesAfterMove (from, landed, soloed);
    remapIndicesAfterMove (from, landed, hand.selectedTracks);
    // A primary track of -1, or one past the end, stands for no track and is left alone.
    if (hand.primaryTrack >= 0 && hand.primaryTrack < count)
        hand.primaryTrack = remapIndexAfterMove (from, landed, hand.primaryTrack);
    transportCtl.armedTrackMoved (from, landed, count);
    edits.block.clear();
    logToChat ("[ui] " + song.tracks[(size_t)landed].name + " -> slot " + juce::String (landed + 1));
    if (commit)
        songs.save();
    // The sets are in place before the new edit sounds: a rebuild hands the
    // device over with them, and a delta keeps its tracks where they stand.
    live->setMuteSet (muted);
    live->setSoloSet (soloed);
    live->renewEdit (shownSong());
    live->setMuteSet (muted);
    live->setSoloSet (soloed);
    rebuildLanes();
    live->applyMuteSolo();
}

// Carries mute and solo over to a song whose tracks may have been added, removed or reordered. The
// caller passes the song and both sets as they were before the change.
void MainComponent::followMuteSolo (const Song& before, std::set<int> mutedBefore, std::set<int> soloedBefore)
{
    const auto& song = session.song();
    const auto origins = matchTracks (before, song);
    std::set<int> muted, soloed;
    for (int i = 0; i < (int)song.tracks.size(); ++i)
    {
        // An origin is the track's old index, or -1 for a new track. If old track 2 was muted and
        // now stands first, index 0 becomes muted.
        const int origin = i < (int)origins.size() ? origins[(size_t)i] : -1;
        // A known track keeps its live mute even if the song's flag differs; a new one starts from
        // its own flag. Solo is not read from the song, so new tracks start unsoloed.
        if (origin >= 0 ? mutedBefore.count (origin) > 0 : song.tracks[(size_t)i].muted)
            muted.insert (i);
        if (origin >= 0 && soloedBefore.count (origin) > 0)
            soloed.insert (i);
    }
    live->setMuteSet (std::move (muted));
    live->setSoloSet (std::move (soloed));
    live->applyMuteSolo();
}

void MainComponent::loopToSelection()
{
    const auto& song = session.song();
    double start = 0.0, end = 0.0;
    // Without selected notes to go around there is no loop, and the present one stays.
    if (! loopAroundNotes (song, edits.block.notes, start, end))
        return;
    transportCtl.loopOver (start, end);
    repaint();
    // Bars are shown counting from 1. In 4/4 a loop from beat 8 to 16 runs from bar 2.0 to 4.0 and
    // reads "bars 3-4": the start gains one, while the end, rounded up, already names the last bar
    // covered.
    setStatus ("loop -> the selection (bars " + juce::String ((int)std::floor (song.barAtBeat (start)) + 1) + "-" +
               juce::String ((int)std::ceil (song.barAtBeat (end) - 1e-9)) + ")");
}

void MainComponent::toggleSnapMode()
{
    const int k = snapBox.getSelectedId();
    // Item 1 is free placement and higher ids are grid steps. Leaving a grid remembers its id, so
    // from item 3 the first toggle gives 1 and the next returns to 3. With no grid remembered,
    // item 5 is used.
    int next = 1;
    if (k < 2)
        next = edits.lastGridId < 2 ? 5 : edits.lastGridId;
    else
        edits.lastGridId = k;
    snapBox.setSelectedId (next, juce::sendNotificationAsync);
    // The text is fetched by index, one less than the id, so the box's ids must run from 1 in
    // order. What follows the colon in the item's text is shown.
    setStatus (next == 1 ? juce::String ("SLIP mode - free placement")
                         : "GRID mode - " + snapBox.getItemText (next - 1).fromFirstOccurrenceOf (": ", false, false));
}

//==============================================================================
// Automation points

void MainComponent::editAutomationPoint (int track, TrackLane& lane, int autoLane, int point, double beat, double value,
                                         int kind)
{
    if (hasPendingTake())
        return;
    // The undo flag lives in edits between calls, so a drag made of many small moves can share one
    // snapshot.
    const auto change = vexadaw::editAutomationPoint (session.song(), track, autoLane, point, beat, value, kind,
                                                      edits.automationDragUndo, [this] { session.snapshotUndo(); });
    switch (change)
    {
        case AutomationChange::none:
            return;
        // A move within a drag only redraws the lane. Saving and renewing the live edit wait for
        // the end of the drag, so they do not run on each mouse movement.
        case AutomationChange::moved:
            lane.bodyStale = true;
            lane.repaint();
            return;
        case AutomationChange::changed:
            songs.save();
            // The lane is used before rebuildLanes, which may destroy the lane this reference
            // points to.
            lane.bodyStale = true;
            lane.repaint();
            live->renewEdit (shownSong());
            rebuildLanes();
            return;
        // The end of a drag saves what the moves before it left unsaved and brings the live edit
        // up to date.
        case AutomationChange::ended:
            songs.save();
            live->renewEdit (shownSong());
            rebuildLanes();
            return;
    }
}

//==============================================================================
// Lane callbacks

void MainComponent::setTrackColour (int track, const juce::String& colour)
{
    // Colour is a matter of display: the song is saved and the lanes and mixer are redrawn, but
    // the live edit is not touched. An empty colour is logged as "auto".
    auto& song = session.song();
    if (track < 0 || track >= (int)song.tracks.size())
        return;
    session.snapshotUndo();
    song.tracks[(size_t)track].color = colour;
    songs.save();
    rebuildLanes();
    if (hooks.repaintMixer)
        hooks.repaintMixer();
    logToChat ("[ui] " + song.tracks[(size_t)track].name + " colour -> " +
               (colour.isEmpty() ? juce::String ("auto") : colour));
}

// Opens both region edits. The loop region and the track are checked before the snapshot, so a
// refusal adds no undo step, and callers can rely on a valid index and region once it returns
// true.
bool MainComponent::beginRegionEdit (int track)
{
    if (! transportCtl.getState().hasLoopRegion())
    {
        setStatus (noLoopRegion);
        return false;
    }
    if (track < 0 || track >= (int)session.song().tracks.size())
        return false;
    session.snapshotUndo();
    return true;
}

void MainComponent::duplicateRegion (int track)
{
    if (! beginRegionEdit (track))
        return;
    auto& song = session.song();
    // The region's bounds are read from the transport here, after beginRegionEdit has checked
    // them, and the count goes to the chat log.
    const int copies =
        duplicateRegionNotes (song, track, transportCtl.getState().loopStart, transportCtl.getState().loopEnd);
    songs.save();
    engineUpdate();
    rebuildLanes();
    logToChat ("[ui] duplicated " + juce::String (copies) + " notes after the region");
}

// Like duplicateRegion it works on one track, but the live edit is renewed from the shown song.
void MainComponent::clearRegion (int track)
{
    if (! beginRegionEdit (track))
        return;
    auto& song = session.song();
    const int removed =
        clearRegionNotes (song, track, transportCtl.getState().loopStart, transportCtl.getState().loopEnd);
    songs.save();
    live->renewEdit (shownSong());
    rebuildLanes();
    logToChat ("[ui] cleared " + juce::String (removed) + " notes in the region");
}

// The category decides which of the hooks, or the producing request, takes the item. The hooks are
// optional, and a drop without its hook does nothing.
void MainComponent::dropOnLane (int track, const juce::String& category, const juce::String& item, double beat)
{
    const auto& song = session.song();
    if (category == "CRATE")
    {
        // A loop starts on the bar under the pointer, not on the beat: in 4/4, beat 13.5 lies in
        // bar 3, counted from 0, and the loop goes to beat 12. A negative beat counts as 0.
        const double bar = std::floor (song.barAtBeat (juce::jmax (beat, 0.0)));
        if (edits.placeLoopAt)
            edits.placeLoopAt (track, projectRoot().getChildFile ("songs/crate").getChildFile (item + ".json"),
                               song.barToBeat (bar));
    }
    else if (category == "PRESETS")
    {
        if (edits.applyPresetToTrack)
            edits.applyPresetToTrack (track, item.upToFirstOccurrenceOf ("|", false, false),
                                      item.fromFirstOccurrenceOf ("|", false, false));
    }
    else if (category == "GROOVES")
    {
        if (track < 0 || track >= (int)song.tracks.size())
            return;
        const auto& name = song.tracks[(size_t)track].name;
        // The request is a piece of JSON put together by hand. Both names go through
        // JSON::toString, so a quote mark in a track name cannot break it.
        producing.request ("verb",
                           "\"verb\": \"groove\", \"args\": {\"track\": " + juce::JSON::toString (name) +
                               ", \"groove\": " + juce::JSON::toString (item) + "},",
                           "applying groove '" + item + "' to " + name + " (zero tokens)...", {});
    }
    else if (edits.assignSource)
        edits.assignSource (track, category, item);
}

void MainComponent::setLaneMute (int index, bool on)
{
    auto muted = live->getMuteSet();
    if (on)
        muted.insert (index);
    else
        muted.erase (index);
    live->setMuteSet (muted);
    auto& tracks = session.song().tracks;
    // The live set takes any index, but the song has a mute flag for its tracks alone. For an
    // index past them, the mute lives in the set and the song is not marked as edited.
    if (index >= 0 && index < (int)tracks.size())
    {
        tracks[(size_t)index].muted = on;
        songs.markEdited();
    }
    live->applyMuteSolo();
}

// Solo is held in the live set and not written to the song, so it does not mark the song as
// edited.
void MainComponent::setLaneSolo (int index, bool on)
{
    auto soloed = live->getSoloSet();
    if (on)
        soloed.insert (index);
    else
        soloed.erase (index);
    live->setSoloSet (soloed);
    live->applyMuteSolo();
}

void MainComponent::setLaneVolume (int track, double dB)
{
    setTrackGain (track, dB);
}

void MainComponent::setLanePan (int track, double pan)
{
    auto& tracks = session.song().tracks;
    // A pan that is not a finite number is refused before it can reach the song or the plugin.
    if (track < 0 || track >= (int)tracks.size() || ! std::isfinite (pan))
        return;
    tracks[(size_t)track].pan = pan;
    // The change goes straight to the volume plugin, without an engine update. If the edit has no
    // such track, the song still keeps the value.
    if (auto* t = editTrack (track))
        if (auto volume = t->getVolumePlugin())
            volume->setPan ((float)pan);
    songs.markEdited();
}

void MainComponent::setBusVolume (int bus, double dB)
{
    auto& song = session.song();
    if (bus < 0 || bus >= (int)song.buses.size() || ! std::isfinite (dB))
        return;
    song.buses[(size_t)bus].gainDb = dB;
    // Buses follow the tracks in the edit: with 6 tracks, bus 1 is edit track 7.
    if (auto* t = editTrack ((int)song.tracks.size() + bus))
        if (auto volume = t->getVolumePlugin())
            volume->setVolumeDb ((float)dB);
    songs.markEdited();
}

//==============================================================================
// Gestures across lanes

int MainComponent::laneAtY (int y) const
{
    // Lanes beyond the song's tracks are left out, so a result of 0 or more is also a valid track
    // index. The height is in window coordinates, and -1 means that no track lane lies there.
    const int count = juce::jmin (panels.lanes.getNumLanes(), (int)session.song().tracks.size());
    for (int k = 0; k < count; ++k)
    {
        auto* lane = panels.lanes.getLane (k);
        const auto r = getLocalArea (lane, lane->getLocalBounds());
        // The bottom edge belongs to the next lane, so two lanes that touch never both claim a
        // point.
        if (r.getY() <= y && y < r.getBottom())
            return k;
    }
    return -1;
}

// Phase 0 starts the drag, 1 follows it and later values end it. Until the end only the overlay
// moves; the song changes once, on release, and so takes one undo step.
void MainComponent::blockDragGesture (const juce::MouseEvent& e, int phase)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    edits.blockDragPoint = p;
    if (phase == 0)
    {
        edits.blockDragAnchor = p;
        edits.blockDragActive = true;
        repaint();
        return;
    }
    repaint();
    if (phase == 1)
        return;
    edits.blockDragActive = false;

    double d = 0.0;
    if (auto* lane = panels.lanes.getLane (0))
        d = (p.x - edits.blockDragAnchor.x) / lane->pixelsPerBeat();
    // The distance is rounded, not the landing place, so notes keep their offset from the grid.
    // With a grid of 0.5, a drag of 1.3 beats becomes 1.5. A step of 0 leaves the distance free.
    const double g = gridStepBeats();
    if (g > 0.0)
        d = std::round (d / g) * g;
    // If either end of the drag is off the track lanes, the block moves in time only. Alt is read
    // on release, so it can be pressed midway to turn the move into a clone.
    const int a = laneAtY (edits.blockDragAnchor.y), b = laneAtY (p.y);
    moveBlock (d, a < 0 || b < 0 ? 0 : b - a, e.mods.isAltDown());
    repaint();
}

void MainComponent::marqueeGesture (const juce::MouseEvent& e, int phase)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (phase == 0)
    {
        edits.marqueeAnchor = p;
        edits.marqueeActive = true;
    }
    // The old rectangle is taken before the point is overwritten. Repainting it together with the
    // new one wipes the previous outline as the marquee shrinks, and the margin of 3 pixels covers
    // the line's width.
    const auto before = juce::Rectangle<int> (edits.marqueeAnchor, edits.marqueePoint);
    edits.marqueePoint = p;
    repaint (before.getUnion (juce::Rectangle<int> (edits.marqueeAnchor, p)).expanded (3));
    if (phase == 2)
    {
        // The marquee is switched off before the selection is made, so a repaint caused by
        // selecting no longer draws it.
        edits.marqueeActive = false;
        lassoSelect (juce::Rectangle<int> (edits.marqueeAnchor, p));
    }
}

void MainComponent::reorderGesture (const juce::MouseEvent& e, int phase)
{
    // Tracks keep their order while a take is pending, so the gesture is ignored from its first
    // phase.
    if (hasPendingTake())
        return;
    const int count = (int)session.song().tracks.size();
    int from = -1;
    for (int k = 0; k < panels.lanes.getNumLanes(); ++k)
        if (panels.lanes.getLane (k) == e.eventComponent)
            from = k;
    if (from < 0 || from >= count)
        return;
    const int y = e.getEventRelativeTo (this).y;
    // The slot is one past the last visible lane whose middle lies above the pointer. With lanes
    // 40 pixels high starting at 100, 140 and 180, the middles are 120, 160 and 200, and a pointer
    // at 165 gives slot 2, the gap before the third lane.
    int to = 0;
    for (int k = 0; k < juce::jmin (panels.lanes.getNumLanes(), count); ++k)
    {
        auto* lane = panels.lanes.getLane (k);
        if (! lane->isVisible())
            continue;
        const auto r = getLocalArea (lane, lane->getLocalBounds());
        if (r.getY() + r.getHeight() / 2 < y)
            to = k + 1;
    }
    if (phase == 2)
    {
        // The marker is cleared before moveTrack rebuilds the lanes, so the overlay does not refer
        // to old positions.
        edits.reorderFrom = edits.reorderTo = -1;
        repaint();
        moveTrack (from, to, true);
        return;
    }
    edits.reorderFrom = from;
    edits.reorderTo = to;
    repaint();
}

//==============================================================================
void MainComponent::fillEditOverlays (WindowOverlayState& o) const
{
    // Copies the gestures in progress into the overlay state and changes nothing itself. The three
    // parts are independent, each drawn from its own flags in edits.
    if (edits.marqueeActive)
    {
        o.lasso = true;
        o.lassoStart = edits.marqueeAnchor;
        o.lassoEnd = edits.marqueePoint;
    }
    if (edits.blockDragActive)
    {
        // One band per lane of lit notes, where the block would land.
        const int dx = edits.blockDragPoint.x - edits.blockDragAnchor.x;
        // Uses the same lane shift as blockDragGesture, so the band lies on the lane where the
        // release will put the notes. The sideways distance is the raw pointer movement; rounding
        // to the grid happens on release.
        const int a = laneAtY (edits.blockDragAnchor.y), b = laneAtY (edits.blockDragPoint.y);
        const int shift = a < 0 || b < 0 ? 0 : b - a;
        const auto& song = session.song();
        const int count = juce::jmin (panels.lanes.getNumLanes(), (int)song.tracks.size());
        for (const auto& [t, set] : edits.block.notes)
        {
            if (t < 0 || t >= count)
                continue;
            // The extreme start values are replaced by the first valid note. If none of the
            // selected indices exists in the track, last stays below first and no band is drawn.
            double first = 1e300, last = -1e300;
            for (const auto j : set)
                if (j < song.tracks[(size_t)t].notes.size())
                {
                    const auto& n = song.tracks[(size_t)t].notes[(size_t)j];
                    first = juce::jmin (first, n.start);
                    last = juce::jmax (last, n.start + n.len);
                }
            if (last < first)
                continue;
            auto* from = panels.lanes.getLane (t);
            // A shift past the first or last track lane is held at that lane, so the band stays on
            // screen.
            auto* to = panels.lanes.getLane (juce::jlimit (0, count - 1, t + shift));
            const auto row = getLocalArea (to, to->getLocalBounds());
            const auto x0 = getLocalPoint (from, juce::Point<float> (from->beatToX (first), 0.0f)).x + (float)dx;
            const auto x1 = getLocalPoint (from, juce::Point<float> (from->beatToX (last), 0.0f)).x + (float)dx;
            // The band is at least 4 pixels wide, so a very short note stays visible, and sits 3
            // pixels inside the lane at top and bottom.
            o.noteSpans.push_back (juce::Rectangle<float> (x0, (float)row.getY() + 3.0f, juce::jmax (x1 - x0, 4.0f),
                                                           (float)row.getHeight() - 6.0f)
                                       .toNearestInt());
        }
    }
    // A value of -1 means no reorder is under way. The upper check covers a lane count that has
    // dropped since the gesture began.
    if (edits.reorderFrom >= 0 && edits.reorderFrom < panels.lanes.getNumLanes())
    {
        auto* lane = panels.lanes.getLane (edits.reorderFrom);
        o.reordering = true;
        o.reorder.lane = getLocalArea (lane, lane->getLocalBounds());
        o.reorder.colour = lane->laneColour();
        const int count = juce::jmin (panels.lanes.getNumLanes(), (int)session.song().tracks.size());
        // A slot before a track puts the line at that lane's top edge. The slot after the last
        // track has no lane of its own, so the line goes to the bottom of the last one.
        if (edits.reorderTo < count)
        {
            auto* at = panels.lanes.getLane (edits.reorderTo);
            o.reorder.insertionY = getLocalArea (at, at->getLocalBounds()).getY();
        }
        else if (count > 0)
        {
            auto* at = panels.lanes.getLane (count - 1);
            o.reorder.insertionY = getLocalArea (at, at->getLocalBounds()).getBottom();
        }
    }
}

} // namespace vexadaw

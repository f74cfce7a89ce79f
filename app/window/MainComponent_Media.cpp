/*
 * Takes files dropped on the window and turns them into song content: audio clips, notes, loops,
 * opened songs or instrument voices. handleFileDrop works out the lane and beat, and dropFile
 * picks a route by extension. Audio and MIDI go to queues held in toolDesk, together with the
 * lane's index and name; pollDroppedAudio later collects the results, finds the lane again and
 * places them through dropAudio or placeMidiNotes. A shared timer, dropClock, is started when a
 * job is queued and stopped by the poll once the three queues are empty. Code that edits the song
 * here takes its undo snapshot first, then saves and rebuilds the lanes.
 */
#include "MainComponent.h"

#include "ToolDesk.h"
#include "agent/link/AgentReceipts.h"
#include "agent/tools/ToolCommands.h"
#include "arrange/SetShift.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"
#include "core/SafePaths.h"
#include "plugins/faust/BuiltinDsp.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
/** The first track of that name, or -1: a drop read in the background finds
    its lane again by name, since tracks may have moved meanwhile. */
int laneNamed (const Song& song, const juce::String& name)
{
    // The empty-name test sits in the loop condition, so an empty name gives -1 even if some track
    // has no name.
    for (int i = 0; name.isNotEmpty() && i < (int)song.tracks.size(); ++i)
        if (song.tracks[(size_t)i].name == name)
            return i;
    return -1;
}

/** The lane a drop was made on, found again once its work is done: the
    track still at the lane's index when it bears the name, else the first
    track of that name (tracks may share a name, and may have moved). */
int laneNamed (const Song& song, const juce::String& name, int lane)
{
    // With tracks Drums, Bass, Keys and a drop on lane 1, the name kept is Bass. If a track is
    // inserted at the top meanwhile, index 1 holds Drums, so the search by name runs and returns
    // 2.
    if (name.isNotEmpty() && juce::isPositiveAndBelow (lane, (int)song.tracks.size()) &&
        song.tracks[(size_t)lane].name == name)
        return lane;
    return laneNamed (song, name);
}

/** The name of the track at a lane, empty when there is none. */
juce::String laneNameAt (const Song& song, int lane)
{
    // The empty string is how "no lane" travels through the queues: laneNamed turns it back into
    // -1, and the placing code then makes a new track.
    return juce::isPositiveAndBelow (lane, (int)song.tracks.size()) ? song.tracks[(size_t)lane].name : juce::String();
}
} // namespace

//==============================================================================
// The file drag

void MainComponent::handleFileDrop (const juce::StringArray& files, int x, int y)
{
    // An empty zone means there is no chat target to hit, so the drop falls through to the lanes.
    // A hit hands over the whole batch at once and places nothing in the song.
    const auto zone = layout.chatDropZone;
    if (! zone.isEmpty() && zone.contains (x, y))
    {
        if (toolHooks.attachFiles)
            toolHooks.attachFiles (files);
        else
            setStatus ("attachments: not available yet");
        return;
    }

    // Below the last lane the drop still reads its beat from the first lane's scale.
    const int lane = laneAtY (y);
    // Stays 0 when there is no lane to measure against or it has no width yet, so the drop lands
    // at the start of the song.
    double beat = 0.0;
    // x is in this component's coordinates, so the lane's own left edge is taken off before
    // xToBeat. Positions left of beat 0 are clamped to it.
    if (auto* l = panels.lanes.getLane (lane >= 0 ? lane : 0); l != nullptr && l->getWidth() > 0)
        beat = juce::jmax (0.0, l->xToBeat (x - getLocalArea (l, l->getLocalBounds()).getX()));

    // Accepted files in a mixed batch are still placed; the first refused extension alone gets a
    // hint, shown after the loop.
    juce::String firstRefused;
    for (const auto& path : files)
    {
        const juce::File file (path);
        const auto ext = tools::lowerExtension (file);
        if (tools::dropHint (ext).accepted)
            dropFile (file, lane, beat);
        else if (firstRefused.isEmpty())
            firstRefused = ext.isEmpty() ? juce::String (" ") : ext;
    }
    if (firstRefused.isNotEmpty())
        setStatus (tools::dropHint (firstRefused.trim()).hint);
}

//==============================================================================
// Routing

void MainComponent::dropFile (const juce::File& file, int lane, double beat)
{
    const auto ext = tools::lowerExtension (file);
    const auto name = file.getFileName();
    // A FIFO or a device would block the first read of it.
    if (! isRegularFile (file))
    {
        reportError (2, "can't read " + name + (file.exists() ? ": not a regular file" : ": no such file"));
        return;
    }
    // Placement snaps back to the start of the bar under the pointer; the routes below that need a
    // beat get this one.
    const double barBeat = tools::barStartBeat (session.song(), beat);

    if (tools::isImportableAudio (ext))
    {
        // The engine plays files inside the project only (a song may come
        // from anywhere, so it must not name others): audio from elsewhere
        // is copied into the media folder and the clip names the copy. Even
        // a look at the audio reads all of a FLAC or Ogg file to learn its
        // length, so both happen on the copy queue's worker; the drop clock
        // places the clip (pollDroppedAudio).
        auto& d = *toolDesk;
        const auto root = projectRoot();
        // Both tests must hold for the file to count as inside the project; if either fails it is
        // treated as outside and copied.
        const bool outside = ! (file.isAChildOf (root) && isInsideFolder (file, root));
        if (d.audioCopies.isCopying (file))
        {
            setStatus ((outside ? "already copying " : "already reading ") + name + " ...");
            return;
        }
        // Both the lane's name and its index go along, because laneNamed needs the pair to tell
        // apart tracks that share a name.
        d.audioCopies.start (file, root.getChildFile ("songs/media"), tools::maxDroppedAudioBytes,
                             laneNameAt (session.song(), lane), barBeat, lane, outside);
        // Starting a JUCE timer that already runs resets its countdown, so a run of quick drops
        // would keep pushing the next poll back.
        if (! d.dropClock.isTimerRunning())
            d.dropClock.startTimer (150);
        setStatus (outside ? "copying " + name + " into the project - keep playing"
                           : "reading " + name + " in the background - keep playing");
    }
    else if (ext == "mid" || ext == "midi")
        dropMidi (file, lane, barBeat);
    else if (const auto script = tools::importScriptForExtension (ext); script.isNotEmpty())
        runImportTool (file, script);
    else if (ext == "json")
        dropSongOrLoop (file, lane, barBeat);
    else if (ext == "dsp")
        dropDspVoice (file, lane);
}

// Leaves the chat-first view only: the producer's panel stays as the user
// had it, so the chat is still at hand in the view the user goes to.
void MainComponent::leaveAgentMode()
{
    if (! view.agentMode)
        return;
    view.agentMode = false;
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
    resized();
    repaint();
}

// Places a finished clip, adding an audio track if the target can't hold one. dropped is the file
// the user let go of and supplies the names shown; audio is the file the clip plays, which may be
// a copy or a decode of it. lane may be -1 for no lane.
void MainComponent::dropAudio (const juce::File& dropped, const juce::File& audio, double seconds, int lane,
                               double beat)
{
    const auto root = projectRoot();
    session.snapshotUndo();
    auto& song = session.song();
    const int count = (int)song.tracks.size();
    // While the piano roll is shown its track takes the place of the lane passed in, clamped to
    // the last track, or -1 in an empty song.
    if (hand.rollShown)
        lane = count > 0 ? juce::jmin (panels.pianoRoll.trackIndex, count - 1) : -1;

    if (! juce::isPositiveAndBelow (lane, count) || song.tracks[(size_t)lane].source.kind != "audio")
    {
        SongTrack track;
        track.name = dropped.getFileNameWithoutExtension().substring (0, 24);
        track.source.kind = "audio";
        // The new track goes directly below a lane that isn't audio, or at the end when there is
        // no lane. With 4 tracks and a drop on lane 1 it becomes index 2; with no lane it becomes
        // index 4.
        const int at = juce::isPositiveAndBelow (lane, count) ? lane + 1 : count;
        song.tracks.insert (song.tracks.begin() + at, std::move (track));
        // The live mute and solo sets count tracks by index.
        auto muted = live->getMuteSet(), soloed = live->getSoloSet();
        // at - 1 is the track just above the new one, or -1 if the song was empty. Without this
        // shift, a mute on a track below the insertion would end up on its neighbour.
        shiftSetAfterInsert (at - 1, muted);
        shiftSetAfterInsert (at - 1, soloed);
        live->setMuteSet (muted);
        live->setSoloSet (soloed);
        lane = at;
    }
    // Taken after the insert, which can move the vector's storage and leave earlier references
    // dangling.
    auto& track = song.tracks[(size_t)lane];

    SongAudioClip clip;
    // Stored relative to the project root, so audio has to lie inside the project by now.
    clip.file = audio.getRelativePathFrom (root);
    clip.startBeat = beat;
    clip.lengthBeats = tools::clipLengthBeats (seconds, song.bpm);
    track.audioClips.push_back (clip);

    const double end = clip.startBeat + clip.lengthBeats;
    // The small slack absorbs rounding in the beat arithmetic: an end at bar position 4.0000000001
    // gives 4 bars, not 5, while 4.25 gives 5.
    const double bars = std::ceil (song.barAtBeat (end) - 1e-9);
    const bool grew = bars > song.lengthBars;
    if (grew)
    {
        song.lengthBars = bars;
        hand.zoom = 0.0;
        hand.scroll = 0.0;
    }
    // A copy, so the messages below don't lean on a reference into the track list after the save
    // and rebuild.
    const auto trackName = track.name;

    songs.save();
    hand.editStale = true;
    if (hand.rollShown || hand.mixOn || hand.liveOn)
        setEditorMode (0);
    leaveAgentMode();
    rebuildLanes();
    syncTimelineView();
    revealLane (lane);

    // Bars are counted from 1 for the user: position 8.0 reads as bar 9. The slack is added here,
    // so that 7.9999999999 also reads as bar 9 and not bar 8.
    const int bar = (int)std::floor (song.barAtBeat (beat) + 1e-9) + 1;
    setStatus ("THE THRESHOLD: " + dropped.getFileName() + " -> " + trackName + " at bar " + juce::String (bar) +
               (grew ? " (timeline -> " + juce::String ((int)bars) + " bars)" : juce::String()));
    writeReceipt ("hand.drop_audio", { trackName },
                  dropped.getFileName() + " placed at beat " + juce::String (beat, 1));
}

// Queues the read and returns; pollMidiReads picks up the notes on a later tick of the drop clock.
// A file still being read is refused, so a repeated drop doesn't merge it twice.
void MainComponent::dropMidi (const juce::File& file, int lane, double beat)
{
    auto& d = *toolDesk;
    const auto name = file.getFileName();
    if (d.midiImports.isReading (file))
    {
        setStatus ("already reading " + name + " ...");
        return;
    }
    d.midiImports.start (file, laneNameAt (session.song(), lane), beat, lane);
    if (! d.dropClock.isTimerRunning())
        d.dropClock.startTimer (150);
    setStatus ("reading " + name + " in the background - keep playing");
}

int MainComponent::getNumMidiReads() const
{
    // The desk may not exist yet, in which case nothing can be pending.
    return toolDesk != nullptr ? toolDesk->midiImports.size() : 0;
}

int MainComponent::getNumAudioCopies() const
{
    return toolDesk != nullptr ? toolDesk->audioCopies.size() : 0;
}

// Needs toolDesk to exist. A failed read is reported and skipped, so the others still land.
void MainComponent::pollMidiReads()
{
    for (auto& read : toolDesk->midiImports.takeFinished())
    {
        if (! read.ok)
        {
            reportError (2, "can't read " + read.file.getFileName() + ": " + read.error);
            continue;
        }
        // The lane is looked up for each read in turn, because placing the one before may have
        // added a track.
        placeMidiNotes (read.file, laneNamed (session.song(), read.laneName, read.lane), read.beat,
                        std::move (read.notes));
    }
}

// Appends the notes to a track and leaves them selected as one block. They keep the starts they
// arrive with; beat goes into the receipt alone. An empty list returns before the snapshot, so it
// leaves no undo step.
void MainComponent::placeMidiNotes (const juce::File& file, int lane, double beat, std::vector<SongNote> notes)
{
    if (notes.empty())
    {
        setStatus (file.getFileName() + ": no notes");
        return;
    }

    session.snapshotUndo();
    auto& song = session.song();
    // A missing lane gets a new track at the end, so the indices of the other tracks, and the mute
    // and solo sets built on them, stay valid.
    if (! juce::isPositiveAndBelow (lane, (int)song.tracks.size()))
    {
        SongTrack track;
        track.name = file.getFileNameWithoutExtension().substring (0, 24);
        track.source.id = "pluck2";
        song.tracks.push_back (std::move (track));
        lane = (int)song.tracks.size() - 1;
    }
    auto& track = song.tracks[(size_t)lane];
    std::set<juce::uint64> added;
    double latestEnd = 0.0;
    track.notes.reserve (track.notes.size() + notes.size());
    for (const auto& note : notes)
    {
        // The selection is a set of note indices. For a track with 10 notes and 3 arriving it
        // becomes 10, 11, 12. The indices rise, so the end of the set is the right insertion hint.
        added.insert (added.end(), (juce::uint64)track.notes.size());
        track.notes.push_back (note);
        latestEnd = juce::jmax (latestEnd, note.start + note.len);
    }
    // The song grows to the bar that holds the latest note end and is not shortened here.
    song.lengthBars = juce::jmax (song.lengthBars, std::ceil (song.barAtBeat (latestEnd) - 1e-9));
    const auto trackName = track.name;

    songs.save();
    hand.editStale = true;
    rebuildLanes();
    // The old block is dropped first, so a move right after the drop takes the new notes alone.
    // This follows rebuildLanes, so the selection is set on the rebuilt panels.
    edits.block.clear();
    edits.block.notes[lane] = added;
    pushSelectionToLanes();
    // A panel's position need not match its track's index, so the match goes by laneIndex. Song
    // lanes other than the target get an empty set, which clears their old selection.
    for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
        if (auto* l = panels.lanes.getLane (j); l != nullptr && panels.lanes.getKind (j) == LanePanel::Kind::song)
            setLaneNoteSelection (*l, l->laneIndex == lane ? added : std::set<juce::uint64>());
    leaveAgentMode();
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();

    setStatus ("THE THRESHOLD: " + juce::String ((int)notes.size()) + " notes -> " + trackName +
               " (selected - grab the block to place them)");
    writeReceipt ("hand.drop_midi", { trackName }, file.getFileName() + " merged at beat " + juce::String (beat, 1));
}

// Tells the two kinds of JSON apart by content: an object with a "tracks" property is a song and
// needs no lane, and anything else is handed on as a loop, which does.
void MainComponent::dropSongOrLoop (const juce::File& file, int lane, double beat)
{
    juce::var json;
    if (auto read = readJsonFile (file, maxSongFileBytes, json); read.failed())
    {
        reportError (2, read.getErrorMessage());
        return;
    }
    if (json.isObject() && json.hasProperty ("tracks"))
    {
        // A song from outside songs/ opens as an imported copy.
        songs.openChosen (file, "THE THRESHOLD: ");
        return;
    }
    if (! juce::isPositiveAndBelow (lane, (int)session.song().tracks.size()))
    {
        setStatus ("drop loop jsons ON a lane (songs open anywhere)");
        return;
    }
    if (! edits.placeLoopAt)
    {
        setStatus ("loops: not available yet");
        return;
    }
    // Copied before the loop is placed, since that call may change the track list.
    const auto trackName = session.song().tracks[(size_t)lane].name;
    edits.placeLoopAt (lane, file, beat);
    writeReceipt ("hand.drop_loop", { trackName }, file.getFileName());
}

// Installs the voice file first and assigns it second, so a drop outside the lanes still leaves it
// in instruments/ for later use.
void MainComponent::dropDspVoice (const juce::File& file, int lane)
{
    const auto placement =
        tools::placeDspVoice (file, projectRoot().getChildFile ("instruments"),
                              [] (const juce::String& id)
                              {
                                  const auto& ids = faustIds();
                                  return std::find (ids.begin(), ids.end(), id.toStdString()) != ids.end();
                              });
    if (! tools::installDspVoice (file, placement))
    {
        reportError (2, "couldn't copy " + file.getFileName());
        return;
    }
    const auto& id = placement.id;
    // Comparing the final id with the file's own name shows whether placement had to rename it;
    // the note then joins either status below.
    const juce::String renamed =
        id != file.getFileNameWithoutExtension() ? " (saved as " + id + ".dsp - that name was taken)" : juce::String();
    auto& song = session.song();
    if (! juce::isPositiveAndBelow (lane, (int)song.tracks.size()))
    {
        setStatus (id + ".dsp landed in instruments/ - drop it on a lane to voice it" + renamed);
        return;
    }

    // Taken only once the file is installed and a lane is known, so a failed or laneless drop adds
    // no undo step.
    session.snapshotUndo();
    auto& track = song.tracks[(size_t)lane];
    track.source.kind = "faust";
    track.source.id = id;
    const auto trackName = track.name;
    songs.save();
    engineUpdate();
    rebuildLanes();
    setStatus ("THE THRESHOLD: " + trackName + " voice -> " + id + " (JIT)" + renamed);
    writeReceipt ("hand.drop_dsp", { trackName }, "voice -> " + id);
}

//==============================================================================
// Background decodes

juce::File MainComponent::mediaFileFor (const juce::File& source) const
{
    // Creates the folder as a side effect, so a decode has somewhere to write even in a project
    // without media.
    auto folder = projectRoot().getChildFile ("songs/media");
    folder.createDirectory();
    return tools::mediaFileFor (folder, source);
}

juce::StringArray MainComponent::ffmpegDecodeArgs (const juce::File& in, const juce::File& out) const
{
    return tools::ffmpegDecodeArgs (tools::findFfmpeg (toolHooks.ffmpegCandidates), in, out);
}

int MainComponent::getNumDecodes() const
{
    return toolDesk != nullptr ? toolDesk->decodes.size() : 0;
}

// Last route for audio that the copy queue marked as needing a decode. The ffmpeg output goes to
// the media folder, and pollDroppedAudio places it when the job ends.
void MainComponent::decodeInBackground (const juce::File& file, int lane, double beat)
{
    auto& d = *toolDesk;
    const auto name = file.getFileName();
    const auto target = mediaFileFor (file);
    // A running decode is recognised by its output file, whereas the copy and MIDI queues go by
    // the dropped file.
    if (d.decodes.isDecoding (target))
    {
        setStatus ("already decoding " + name + " ...");
        return;
    }
    juce::String error;
    if (! d.decodes.start (
            file, target, laneNameAt (session.song(), lane), beat,
            [this] (const juce::File& in, const juce::File& out) { return ffmpegDecodeArgs (in, out); },
            juce::Time::getMillisecondCounter(), error, lane))
    {
        reportError (2, "can't start ffmpeg for " + name);
        return;
    }
    if (! d.dropClock.isTimerRunning())
        d.dropClock.startTimer (150);
    setStatus ("decoding " + name + " in the background - keep playing");
}

// Collects finished work from the three queues and places it. A nowMs of 0 means the real clock;
// another value is passed to the decode queue as the current time.
void MainComponent::pollDroppedAudio (juce::uint32 nowMs)
{
    auto& d = *toolDesk;
    // The callback accepts an output file only if it has a length above zero.
    const auto finished = d.decodes.poll (nowMs != 0 ? nowMs : juce::Time::getMillisecondCounter(),
                                          [] (const juce::File& f) { return tools::audioFileSeconds (f) > 0.0; });
    for (const auto& job : finished)
    {
        if (! job.ok)
        {
            reportError (2, "can't decode " + job.source.getFileName() +
                                (job.timedOut ? juce::String (" (timed out)") : juce::String()));
            continue;
        }
        // A WAV that ffmpeg wrote: a look at it reads its header only.
        if (const auto probe = tools::probeAudioFile (job.target); ! probe.holdsAudio())
            reportError (2, "can't read " + job.source.getFileName() + ": " + probe.problem);
        else
            dropAudio (job.source, job.target, probe.seconds(), laneNamed (session.song(), job.laneName, job.lane),
                       job.beat);
    }
    pollMidiReads();
    for (const auto& copy : d.audioCopies.takeFinished())
    {
        const int lane = laneNamed (session.song(), copy.laneName, copy.lane);
        // Four outcomes, in order: ready to place, failed for good, needs ffmpeg but none is
        // found, or needs ffmpeg and gets it. The decode starts from the dropped source file, with
        // the lane as found just now.
        if (copy.ok)
            dropAudio (copy.source, copy.copy, copy.probe.seconds(), lane, copy.beat);
        else if (! copy.needsDecode)
            reportError (2, copy.error);
        else if (tools::findFfmpeg (toolHooks.ffmpegCandidates).isEmpty())
            reportError (2, "can't read " + copy.source.getFileName() + " (install ffmpeg for mp3/m4a)");
        else
            decodeInBackground (copy.source, lane, copy.beat);
    }
    // Checked last because the loop above may have started a decode; the clock must keep running
    // to collect it on a later tick.
    if (d.decodes.isEmpty() && d.midiImports.isEmpty() && d.audioCopies.isEmpty())
        d.dropClock.stopTimer();
}

} // namespace vexadaw

/*
 * Connects the launcher grid and the pad grid to the song, the window's transport and the lights
 * of a MIDI pad controller. attach() has to run first: it hands over the grid that launching,
 * stopping and the lights depend on, and until then those calls do nothing. Launches from the
 * on-screen pads, from stepping and from MIDI notes all end in the grid's own launchScene(). Slot
 * edits keep one order: read the loop file, take the undo snapshot, change the session's song,
 * then save and bring the engine and the lanes up to it.
 */
#include "LiveController.h"

#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "control/ControllerProfiles.h"
#include "core/ProjectRoot.h"
#include "live/LiveEdit.h"
#include "session/SongSession.h"
#include "song/SongReader.h"

namespace vexadaw
{

LiveController::LiveController (Window& w, SongSession& s, PadLights& padLights)
    : window (w)
    , session (s)
    , lights (&padLights)
{
}

void LiveController::attach (LiveEdit& edit, LiveGrid& launcher, PadGrid& padGrid)
{
    // The callbacks set below capture this controller, so it must stay alive as long as either
    // grid can call them.
    JUCE_ASSERT_MESSAGE_THREAD
    live = &edit;
    grid = &launcher;
    pads = &padGrid;

    auto& g = *grid;
    g.song = &session.song();
    // Asked at each call instead of stored, so the grid sees whatever edit the live edit holds at
    // that moment, null included.
    g.getEdit = [this] { return live->getEdit(); };
    // The undo snapshot is taken before the grid touches the song, so an
    // undo brings back the song as it was before each seed, clear, follow,
    // rename or capture.
    g.onSongWillChange = [this] { gridWillEdit(); };
    g.onSongChanged = [this] { gridEdited(); };
    // Launches and "stop" go through the window's transport, so the Play
    // button, the display and the end-of-song stop see the same state.
    g.onWillLaunch = [this] { window.startTransport(); };
    g.onStoppedAll = [this] { window.stopTransport(); };
    g.onSceneLaunched = [this] { sendPadLeds(); };
    // Without an edit the grid reads beat 0 and the transport is not asked.
    g.playheadBeat = [this] { return live->getEdit() != nullptr ? window.transportBeat() : 0.0; };
    g.barsToBeats = [this] (double bar) { return window.shownSong().barToBeat (bar); };
    g.beatsToBars = [this] (double beat) { return window.shownSong().barAtBeat (beat); };
    g.onDropToSlot = [this] (int track, int scene, const juce::String& kind, const juce::String& name)
    { dropOnGridSlot (track, scene, kind, name); };

    // The pads keep no scene data of their own here: count, names and current scene are read from
    // the grid, so the two views agree.
    pads->sceneCountFn = [this] { return grid->sceneCount(); };
    pads->sceneNameFn = [this] (int scene) { return grid->sceneName (scene); };
    pads->currentSceneFn = [this] { return grid->currentScene; };
    pads->onLaunch = [this] (int scene)
    {
        launchScene (scene);
        sendPadLeds();
    };
}

//==============================================================================
// Scenes

void LiveController::launchScene (int scene)
{
    // The grid lights the pads after a launch (onSceneLaunched).
    if (grid != nullptr)
        grid->launchScene (scene);
}

void LiveController::stepScene (bool next)
{
    const int scenes = sceneCount();
    const int target = sceneStepTarget (next, lastLaunchedScene(), scenes);
    // A target outside the scenes launches nothing. Without a grid the count is 0, so no target
    // passes.
    if (juce::isPositiveAndBelow (target, scenes))
        launchScene (target);
    sendPadLeds();
}

// Notes count scenes up from 36: note 36 is scene 0 and note 40 is scene 4. Note 51 is taken for
// stopping every slot, so it never launches scene 15. A note below 36 gives a negative scene and
// is ignored.
void LiveController::padPressed (int note)
{
    const auto& names = session.song().scenes;
    if (grid == nullptr || names.isEmpty())
        return;
    if (note == 51)
        stopAllSlots();
    else
    {
        const int scene = note - 36;
        if (juce::isPositiveAndBelow (scene, sceneCount()))
        {
            launchScene (scene);
            // The grid's count may be larger than the list of names, so the index is held at the
            // last name.
            window.setStatus ("midi pad -> scene " + names[std::min (scene, names.size() - 1)]);
        }
    }
    sendPadLeds();
}

void LiveController::stopAllSlots()
{
    if (grid != nullptr)
        grid->stopAll();
}

int LiveController::sceneCount() const
{
    return grid != nullptr ? grid->sceneCount() : 0;
}

int LiveController::lastLaunchedScene() const
{
    return grid != nullptr ? grid->currentScene : -1;
}

// Sends one note-on per scene on channel 1, on the same notes padPressed() reads: scene 2 lights
// note 38. A velocity of 0 is a note-off by the MIDI standard.
void LiveController::sendPadLeds()
{
    if (grid == nullptr)
        return;
    const auto velocities = grid->padLightVelocities();
    for (size_t s = 0; s < velocities.size(); ++s)
        lights->send (juce::MidiMessage::noteOn (1, 36 + (int)s, (juce::uint8)velocities[s]));
}

//==============================================================================
// Launcher edits that come from outside the grid

void LiveController::gridWillEdit()
{
    session.snapshotUndo();
}

// Runs after the song has changed, for the grid's own edits and for drops. It takes no snapshot,
// so gridWillEdit() must have run before the change.
void LiveController::gridEdited()
{
    window.saveSong();
    window.engineUpdate();
    window.rebuildLanes();
    if (grid != nullptr)
        grid->repaint();
    window.layoutChanged();
}

// A refused name gives an empty File, which then fails the caller's existsAsFile() test.
juce::File LiveController::crateLoopFile (const juce::String& name)
{
    // A loop name from a drag or a rail: a plain file name, never a path.
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name == "." || name == "..")
        return {};
    return projectRoot().getChildFile ("songs").getChildFile ("crate").getChildFile (name + ".json");
}

void LiveController::dropOnGridSlot (int track, int scene, const juce::String& kind, const juce::String& name)
{
    auto& song = session.song();
    // The scene has no upper limit here, because missing slots and scene names are added below.
    if (grid == nullptr || ! juce::isPositiveAndBelow (track, (int)song.tracks.size()) || scene < 0)
        return;
    // Any other kind is a sound source for the whole track: the scene plays no part, and no
    // snapshot is taken here.
    if (kind != "CRATE")
    {
        window.assignSource (track, kind, name);
        return;
    }
    Song loop;
    const auto file = crateLoopFile (name);
    // The loop is read completely before the snapshot, so a missing, broken or empty one leaves
    // the song and the undo history as they were.
    if (! file.existsAsFile() || ! parseSong (file, loop) || loop.tracks.empty())
        return;

    // One undo step for the whole drop: the slots, the notes and the scene names.
    gridWillEdit();
    auto& t = song.tracks[(size_t)track];
    // A drop on scene 3 of a track with one slot grows it to four; the slots between stay as
    // default-made ones.
    if ((int)t.slots.size() < scene + 1)
        t.slots.resize ((size_t)scene + 1);
    auto& slot = t.slots[(size_t)scene];
    slot.filled = true;
    slot.name = name.substring (0, 14);
    slot.lengthBeats = loop.totalBeats();
    slot.notes.clear();
    // A slot belongs to one track, so the notes of all the loop's tracks are merged into it.
    for (const auto& lt : loop.tracks)
        slot.notes.insert (slot.notes.end(), lt.notes.begin(), lt.notes.end());
    // With two names, a drop on scene 4 adds "Scene 3", "Scene 4" and "Scene 5".
    while (song.scenes.size() < scene + 1)
        song.scenes.add ("Scene " + juce::String (song.scenes.size() + 1));
    gridEdited();
    window.logToChat ("[ui] crate loop -> slot [" + t.name + " x " + grid->sceneName (scene) + "]");
}

// Adds a loop as a new scene at the end, with one slot for each loop track, unlike a drop, which
// merges them into one slot.
void LiveController::loopToLauncherScene (const juce::File& loopFile)
{
    Song loop;
    if (! parseSong (loopFile, loop))
    {
        window.logToChat ("[ui] bad loop file");
        return;
    }
    session.snapshotUndo();
    auto& song = session.song();
    // The count before the add is the new scene's index: with three scenes it is 3.
    const int scene = song.scenes.size();
    const auto sceneName = loopFile.getFileNameWithoutExtension().substring (0, 14);
    song.scenes.add (sceneName);
    for (const auto& loopTrack : loop.tracks)
    {
        // A loop track "Bass" looks for "Bass_loop" with the same source. Sending another loop
        // with that track reuses the song track and fills its next scene.
        const auto target = (loopTrack.name + "_loop").substring (0, 20);
        auto it = std::find_if (song.tracks.begin(), song.tracks.end(),
                                [&] (const SongTrack& t) {
                                    return t.name == target && t.source.kind == loopTrack.source.kind &&
                                           t.source.id == loopTrack.source.id;
                                });
        if (it == song.tracks.end())
        {
            // The copy keeps the loop track's sound but needs its own ID, and its notes are
            // cleared because they belong in the slot, not in the arrangement.
            auto copy = loopTrack;
            copy.name = target;
            copy.trackId = newTrackId();
            copy.notes.clear();
            song.tracks.push_back (copy);
            // Adding a track can move the whole vector, so the iterator is taken again.
            it = song.tracks.end() - 1;
        }
        if ((int)it->slots.size() < scene + 1)
            it->slots.resize ((size_t)scene + 1);
        auto& slot = it->slots[(size_t)scene];
        slot.filled = true;
        slot.name = sceneName;
        slot.lengthBeats = loop.totalBeats();
        slot.notes = loopTrack.notes;
    }
    window.saveSong();
    window.engineUpdate();
    window.rebuildLanes();
    window.showLivePage();
    window.layoutChanged();
    window.logToChat ("[ui] loop -> launcher scene '" + sceneName + "' - jam it in Live");
}

} // namespace vexadaw

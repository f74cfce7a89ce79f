/*
 * Feeds the menus and carries out what is chosen in them. When a menu is asked for, the window's
 * state is copied into a MenuState and buildMenu makes the items from it; a choice comes back as a
 * command id with an argument and goes through runCommand to the commands table filled here. Many
 * entries reach other panels through hooks, which are tested when the command runs, so a hook may
 * be set after the table is filled. The plug-in scan is a chain of its own: a child process is
 * started, polled at intervals, and its cache is read once it has ended.
 */
#include "MainComponent.h"

#include "DesktopOpener.h"
#include "agent/link/AgentFiles.h"
#include "agent/tools/ToolCommands.h"
#include "core/ProjectRoot.h"
#include "core/UiPrefs.h"
#include "program/VexadawEngineBehaviour.h"
#include "plugins/guard/PluginGuard.h"
#include "look/Palette.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace vexadaw
{

// Takes a fresh MenuState on each call, so ticks and greyed items show the window as it is when
// the menu is built, not as it was at the last one.
juce::PopupMenu MainComponent::getMenuForIndex (int index, const juce::String&)
{
    return buildMenu (
        index, makeMenuState(),
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& id, const juce::var& argument)
        {
            // The choice can arrive after the window has been deleted; the SafePointer then reads
            // as null and the choice is dropped.
            if (safe != nullptr)
                safe->runCommand (id, argument);
        });
}

// Copies the state by value, so the menu does not follow later changes. Commands that take an
// index therefore check it again when they run.
MenuState MainComponent::makeMenuState() const
{
    MenuState s;
    s.root = projectRoot();
    s.songName = session.songName();
    s.exportRunning = toolJobs.isRunning (ToolJobKind::masterExport);

    const auto& song = session.song();
    s.canUndo = session.canUndo();
    s.canRedo = session.canRedo();
    // The primary track can be negative or past the end of the song; the two track fields then
    // keep the defaults of MenuState.
    if (juce::isPositiveAndBelow (hand.primaryTrack, (int)song.tracks.size()))
    {
        s.selectedTrack = hand.primaryTrack;
        s.selectedTrackName = song.tracks[(size_t)hand.primaryTrack].name;
    }
    s.takePending = take.takePending;
    s.loopRegionValid = transportCtl.getState().hasLoopRegion();
    s.snapItemId = snapBox.getSelectedId();
    s.loopOn = loopButton.getToggleState();

    // The same numbers that setEditorMode takes: 0 arrange, 1 mix, 2 live. Live is tested first,
    // so it wins if both flags are set.
    s.centreView = hand.liveOn ? 2 : (hand.mixOn ? 1 : 0);
    s.rollVisible = hand.rollShown;
    s.scoreVisible = hand.scoreShown;
    s.filesRailOn = view.filesOn;
    s.soundsRailOn = view.soundsOn;
    s.agentDockOn = agentButton.getToggleState();
    s.agentMode = view.agentMode;
    // An empty hook counts as no jam running; calling an empty std::function would throw.
    s.jamRunning = controlHooks.jamRunning && controlHooks.jamRunning();
    s.helpShown = view.helpShown;
    s.laneScale = view.laneScale;
    s.hasFamilies = ! groups.laneGroups.empty();
    s.anyFolded = ! viewState.folds.empty();
    s.uiScale = uiScale;

    s.agentBusy = producing.isBusy();
    s.auditioningTake = take.auditioningTake;
    s.labOn = view.labOn;
    s.mockAgent = agent.sidecar.isMock();
    s.persona = controls.persona;
    // An empty reason means that the script can run, so toolUnavailable holds entries for the
    // blocked scripts alone and a missing key means available.
    for (auto* script : { "als_import.py", "flp_import.py", "stems_import.py", "rekordbox_import.py", "als_export.py" })
        if (const auto reason = tools::toolUnavailableReason (tools::toolScript (projectRoot(), script));
            reason.isNotEmpty())
            s.toolUnavailable[script] = reason;

    s.keymapDialect = currentKeymapDialect();
    s.cpus = juce::jmax (1, juce::SystemStats::getNumCpus());
    s.automaticThreads = defaultLiveAudioThreads (s.cpus);
    // Without a stored preference this is 0. The count the machine would get by default travels
    // beside it in automaticThreads, worked out from at least one CPU.
    s.audioThreads = (int)uiPrefNumber ("audioThreads", 0);
    s.audioThreadsFromEnvironment = audioThreadsSetByUser();
    for (const auto& b : song.midiMap)
        s.midiBindings.push_back ({ b.cc, b.track, b.param });
    // An output is ticked when it is both enabled and sending clock, the same test that
    // toggleMidiClockOutput uses to decide which way to switch.
    if (controls.midiOutputs != nullptr)
        for (const auto& d : controls.midiOutputs->getDevices())
            s.midiOutputs.push_back ({ d.info.name, d.info.identifier, d.enabled && d.sendingClock });
    for (const auto& d : juce::MidiInput::getAvailableDevices())
        s.midiInputs.push_back ({ d.name, d.identifier, deviceManager.isMidiInputDeviceEnabled (d.identifier) });
    s.linkOn = hand.linkEnabled;
    s.hasEdit = live != nullptr && live->getEdit() != nullptr;
    // The peer count is asked for when Link is on, an edit exists and a Link object is attached;
    // otherwise the field keeps its default.
    if (s.linkOn && s.hasEdit && controls.attachedLink != nullptr)
        s.linkPeers = controls.attachedLink->getNumPeers();
    // Zero stands for no open audio device, as the stored setup may still name a buffer size that
    // nothing is using.
    s.bufferSize =
        deviceManager.getCurrentAudioDevice() != nullptr ? deviceManager.getAudioDeviceSetup().bufferSize : 0;
    return s;
}

//==============================================================================
// The one table of commands that keys, menus and the palette run. Commands of
// areas that have not landed are missing here (runCommand says so) or go
// through their hook.
void MainComponent::setUpCommands()
{
    auto& c = commands;
    // Takes the address of the hook, not a copy: the std::function is looked at on each run, so
    // one that is assigned later still works. The pointer must stay valid as long as the table,
    // which holds for members of this window.
    auto hook = [this] (const std::function<void()>* f, const char* what)
    {
        return [this, f, what] (const juce::var&)
        {
            if (*f)
                (*f)();
            else
                setStatus (juce::String (what) + ": not available yet");
        };
    };
    // One hook serves all block commands and is told which one by its id. The id is captured by
    // value because the parameter is a reference that ends with this call.
    auto blockCommand = [this] (const juce::String& id)
    {
        return [this, id] (const juce::var& argument)
        {
            if (controlHooks.blockCommand)
                controlHooks.blockCommand (id, argument);
            else
                setStatus (id + ": not available yet");
        };
    };

    // Transport and view
    c["transport.play"] = [this] (const juce::var&) { transportCtl.togglePlay(); };
    c["transport.loop"] = [this] (const juce::var&) { transportCtl.toggleLoop(); };
    c["transport.loopSelection"] = blockCommand ("transport.loopSelection");
    c["transport.home"] = [this] (const juce::var&)
    {
        // The playhead goes home first, then the view scrolls to the start and the timeline is
        // brought in line with the new scroll.
        transportCtl.goHome();
        hand.scroll = 0.0;
        syncTimelineView();
    };
    c["agent.voice"] = hook (&controlHooks.voiceClick, "voice");
    c["view.zoomIn"] = c["view.zoomIn2"] = hook (&controlHooks.zoomIn, "zoom");
    c["view.zoomOut"] = hook (&controlHooks.zoomOut, "zoom");
    c["view.uiScaleUp"] = [this] (const juce::var&) { setUiScale (uiScale + 0.1); };
    c["view.uiScaleDown"] = [this] (const juce::var&) { setUiScale (uiScale - 0.1); };
    c["view.uiScaleReset"] = [this] (const juce::var&) { setUiScale (1.0); };
    c["view.uiScale"] = [this] (const juce::var& scale) { setUiScale ((double)scale); };
    // Switches between item 1 and the last other item of the snap box. With item 4 selected,
    // lastGridId becomes 4 and item 1 is chosen; the next run sees 1 and chooses 4 again.
    c["grid.flip"] = [this] (const juce::var&)
    {
        // When this hook is set it does the whole job and the snap box is left alone.
        if (controlHooks.toggleSnapMode)
            return controlHooks.toggleSnapMode();
        const int id = snapBox.getSelectedId();
        if (id > 1)
            lastGridId = id;
        // Sent as a notification, so the box's own change handler applies the grid; nothing else
        // here does.
        snapBox.setSelectedId (id > 1 ? 1 : lastGridId, juce::sendNotificationAsync);
    };
    c["grid.snap"] = [this] (const juce::var& id) { snapBox.setSelectedId ((int)id, juce::sendNotificationAsync); };
    // The ids count from 1 and the launcher from 0: "live.scene1" launches scene 0. The lambda
    // copies n, which changes as the loop goes on.
    for (int n = 1; n <= 8; ++n)
        c["live.scene" + juce::String (n)] = [this, n] (const juce::var&) { launcher.launchScene (n - 1); };
    c["view.arrange"] = [this] (const juce::var&) { setEditorMode (0); };
    c["view.mix"] = [this] (const juce::var&) { setEditorMode (1); };
    c["view.live"] = [this] (const juce::var&) { setEditorMode (2); };
    c["view.flipLive"] = [this] (const juce::var&) { setEditorMode (hand.liveOn ? 0 : 2); };
    c["view.score"] = [this] (const juce::var&)
    {
        view.agentMode = false;
        showScore (! hand.scoreShown);
    };
    // Shows the score whatever its state, so running it twice does not hide it again, unlike
    // "view.score". Agent mode is left through setAgentMode, which does nothing if it is already
    // off.
    c["view.scoreShow"] = [this] (const juce::var&)
    {
        setAgentMode (false);
        showScore (true);
    };
    c["ask.inline"] = hook (&controlHooks.askInline, "inline ask");
    c["edit.undo"] = [this] (const juce::var&) { songs.undo(); };
    c["edit.redo"] = c["edit.redo2"] = [this] (const juce::var&) { songs.redo(); };
    c["file.save"] = [this] (const juce::var&) { songs.saveAndReport(); };
    for (auto id : { "block.delete", "block.delete2", "block.nudgeLeft", "block.nudgeRight", "block.repeat",
                     "block.duplicate", "block.copy", "block.cut", "block.paste", "block.transposeUp",
                     "block.transposeDown", "block.transposeUpOct", "block.transposeDownOct", "track.selectNotes" })
        c[id] = blockCommand (id);

    // File
    c["file.new"] = [this] (const juce::var&) { songs.newSong(); };
    c["file.open"] = [this] (const juce::var& path) { songs.openChosen (juce::File (path.toString())); };
    // A second run while the picker is open does nothing, so pickers do not pile up.
    c["file.openPicker"] = [this] (const juce::var&)
    {
        if (getSongPicker() == nullptr)
            openSongPicker();
    };
    c["file.exportMidi"] = [this] (const juce::var&)
    {
        // Saved before the tool is started, so that edits still in memory are in the song on disk
        // by then.
        songs.save();
        if (hooks.runExportTool)
            hooks.runExportTool ("midi_bridge.py", ".mid", "export");
        else
            setStatus ("MIDI export: not available yet");
    };
    c["file.reveal"] = [this] (const juce::var& path)
    {
        const juce::File target (path.toString());
        // A folder is opened itself, while a file is shown in its folder. Both calls return the
        // problem as text, empty when all went well.
        const auto problem = target.isDirectory() ? openWithDesktop (target) : revealInFileBrowser (target);
        if (problem.isNotEmpty())
            reportError (1, problem);
    };
    // Asks in the way the system does, which lets the application run its own quit handling
    // instead of ending the message loop outright.
    c["file.quit"] = [] (const juce::var&)
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };

    // Edit
    c["track.add"] = hook (&hooks.addTrackMenu, "add track");
    // The index was fixed when the menu was built, so it is checked against the song as it stands
    // now; an index past the end is ignored.
    c["track.delete"] = [this] (const juce::var& index)
    {
        if (panels.lanes.actions.deleteTrack &&
            juce::isPositiveAndBelow ((int)index, (int)session.song().tracks.size()))
            panels.lanes.actions.deleteTrack ((int)index);
    };
    c["track.roll"] = [this] (const juce::var& index)
    {
        // The take may have arrived since the menu opened.
        if (! take.takePending && panels.lanes.actions.editTrackInRoll &&
            juce::isPositiveAndBelow ((int)index, (int)session.song().tracks.size()))
            panels.lanes.actions.editTrackInRoll ((int)index, false);
    };
    c["track.rack"] = [this] (const juce::var& index)
    {
        // The first argument tells the rack's kind: 0 goes with a track index, while "master.rack"
        // passes 2 and a track of 0.
        if (hooks.openRack)
            hooks.openRack (0, (int)index);
        else
            setStatus ("rack: not available yet");
    };
    c["master.rack"] = [this] (const juce::var&)
    {
        if (hooks.openRack)
            hooks.openRack (2, 0);
        else
            setStatus ("rack: not available yet");
    };
    // Holds a pointer to a member of LaneActions and not the function itself, so the action is
    // fetched from the lanes on each run. An empty action or a bad index does nothing.
    auto laneAction = [this] (std::function<void (int)> LaneActions::*member)
    {
        return [this, member] (const juce::var& index)
        {
            const int i = (int)index;
            if (juce::isPositiveAndBelow (i, (int)session.song().tracks.size()) && panels.lanes.actions.*member)
                (panels.lanes.actions.*member) (i);
        };
    };
    c["loop.duplicateBars"] = laneAction (&LaneActions::duplicateRegion);
    c["loop.clearNotes"] = laneAction (&LaneActions::clearRegion);

    // View
    c["view.agentDock"] = [this] (const juce::var&)
    {
        // The state is changed without a notification, so onClick has to be called by hand; it
        // then runs once, with the new state already in place.
        agentButton.setToggleState (! agentButton.getToggleState(), juce::dontSendNotification);
        if (agentButton.onClick)
            agentButton.onClick();
        resized();
    };
    c["jam.toggle"] = hook (&controlHooks.toggleJam, "jam");
    c["view.helpShow"] = [this] (const juce::var&)
    {
        view.helpShown = true;
        repaint();
    };
    c["view.helpToggle"] = [this] (const juce::var&)
    {
        view.helpShown = ! view.helpShown;
        repaint();
    };
    c["view.fit"] = [this] (const juce::var&)
    {
        hand.zoom = 0.0;
        hand.scroll = 0.0;
        syncTimelineView();
    };
    c["view.resetDensity"] = [this] (const juce::var&)
    {
        // Density is part of the saved view state, so it is written before the panes are laid out
        // with the new scale.
        view.laneScale = 1.0f;
        saveViewState();
        resized();
        if (hooks.updateGhostPanes)
            hooks.updateGhostPanes();
    };

    // Agent
    c["agent.stop"] = [this] (const juce::var&)
    {
        // Only say the run is stopping when the agent can see the request.
        const auto result = replaceFileAtomically (agentCancelFile(), juce::String ("1"));
        if (result.wasOk())
            logToChat ("[ui] stop requested...");
        else
            reportError (1, "could not ask the agent to stop: " + result.getErrorMessage());
    };
    c["take.audition"] = [this] (const juce::var&) { toggleListen(); };
    c["agent.persona"] = [this] (const juce::var& keyAndLabel)
    {
        // The argument must be an array of exactly two: the key, which is stored, and the label,
        // which goes to the chat. Anything else is ignored.
        if (auto* pair = keyAndLabel.getArray(); pair != nullptr && pair->size() == 2)
        {
            controls.persona = (*pair)[0].toString();
            logToChat ("[ui] agent persona -> " + (*pair)[1].toString());
        }
    };
    c["agent.key"] = hook (&hooks.promptForKey, "API key");
    // The sidecar's own switch: it starts again with or without "--mock".
    c["agent.mock"] = [this] (const juce::var&)
    {
        // Flips the flag first, since the restart below has to start the sidecar in the new mode.
        agent.setMock (! agent.sidecar.isMock());
        // Remembered for the next start (VEXADAW_MOCK, when set, still wins).
        if (! snapshotRun)
            setUiPrefBool ("mockAgent", agent.sidecar.isMock());
        // Goes through the table, so the restart is the same as the one chosen from the menu.
        runCommand ("agent.restart");
    };
    c["export.tool"] = [this] (const juce::var& args)
    {
        // Needs three strings in the order the hook takes them, as in "midi_bridge.py", ".mid",
        // "export" above. A missing hook and a malformed argument end in the same message.
        auto* a = args.getArray();
        if (hooks.runExportTool && a != nullptr && a->size() == 3)
            hooks.runExportTool ((*a)[0].toString(), (*a)[1].toString(), (*a)[2].toString());
        else
            setStatus ("export: not available yet");
    };

    // Settings
    c["settings.audio"] = [this] (const juce::var&)
    {
        // Allows 0 to 2 inputs and outputs, shows the MIDI inputs but no MIDI output selector, and
        // lists channels as stereo pairs.
        auto* selector = new juce::AudioDeviceSelectorComponent (deviceManager, 0, 2, 0, 2, true, false, true, false);
        selector->setSize (500, 450);
        juce::DialogWindow::LaunchOptions o;
        // The dialog owns the selector from here and deletes it; launchAsync returns at once, so
        // nothing after it may rely on the dialog being closed.
        o.content.setOwned (selector);
        o.dialogTitle = "Audio & MIDI Settings";
        o.dialogBackgroundColour = Palette::panelHi;
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        o.launchAsync();
    };
    c["settings.audioThreads"] = [this] (const juce::var& n) { setAudioThreads ((int)n); };
    c["keymap.dialect"] = [this] (const juce::var& id) { setKeymapDialect (id.toString()); };
    // The order matters: the undo snapshot comes before the change, then the song is saved, the
    // engine updated and the live bindings made again from the new map. Without the last step the
    // controller would go on moving the parameter.
    c["midi.forget"] = [this] (const juce::var& index)
    {
        auto& map = session.song().midiMap;
        const int i = (int)index;
        // Erasing shifts the later bindings down: after 1 is forgotten, the old 2 is 1. An index
        // past the end is ignored, and no undo step is spent on it.
        if (! juce::isPositiveAndBelow (i, (int)map.size()))
            return;
        session.snapshotUndo();
        map.erase (map.begin() + i);
        songs.save();
        engineUpdate();
        live->rebindMidiMap();
        setStatus ("binding forgotten");
    };
    // Follows the same order as "midi.forget", with one undo step for the whole map.
    c["midi.forgetAll"] = [this] (const juce::var&)
    {
        session.snapshotUndo();
        session.song().midiMap.clear();
        songs.save();
        engineUpdate();
        live->rebindMidiMap();
        setStatus ("all MIDI bindings forgotten");
    };
    c["midi.clockOut"] = [this] (const juce::var& name) { toggleMidiClockOutput (name.toString()); };
    c["link.toggle"] = [this] (const juce::var&) { toggleLink(); };
    c["audio.buffer"] = [this] (const juce::var& size)
    {
        // Starts from the present setup so that device, sample rate and channels stay as they are
        // and the buffer size alone changes.
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.bufferSize = (int)size;
        deviceManager.setAudioDeviceSetup (setup, true);
        logToChat ("[ui] audio buffer -> " + juce::String ((int)size) + " samples");
    };
    c["midi.input"] = [this] (const juce::var& identifier)
    {
        const auto id = identifier.toString();
        deviceManager.setMidiInputDeviceEnabled (id, ! deviceManager.isMidiInputDeviceEnabled (id));
    };
    c["plugins.rescan"] = [this] (const juce::var&) { startPluginScan(); };
    c["engine.rebuild"] = [this] (const juce::var&)
    {
        // Makes the engine's edit anew from the song, then the lanes to go with it.
        live->rebuildEdit (session.song());
        rebuildLanes();
        setStatus ("engine rebuilt");
    };
    c["app.about"] = [] (const juce::var&)
    {
        const auto version = juce::JUCEApplicationBase::getInstance() != nullptr
                                 ? juce::JUCEApplicationBase::getInstance()->getApplicationVersion()
                                 : juce::String();
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::NoIcon, "VEXA DAW",
            "A session studio - with a producer inside.\n\nVersion " + version +
                "\nEverything the producer makes is symbolic: .dsp sources, song.json, engine edits.\nNo black-box "
                "audio generation.");
    };
}

//==============================================================================
// The plug-in scan runs as the console program's own command, a child of ours;
// its output is not needed, only the cache it rewrites.
void MainComponent::startPluginScan()
{
    // A non-null pluginScan means that a scan is under way; pollPluginScan clears it when the
    // child has ended.
    if (controls.pluginScan != nullptr)
    {
        setStatus ("plugin scan already running");
        return;
    }
    // Held in a local until the start has worked, so a failed start leaves pluginScan null and the
    // command can be tried again.
    auto scan = std::make_unique<ChildProcess>();
    const auto k4 = k4Program();
    if (! scan->start ({ k4 != juce::File() ? k4.getFullPathName() : juce::String ("k4"), "scan-plugins" }))
    {
        reportError (1, "plugin scan could not start: " + scan->getLastError());
        return;
    }
    controls.pluginScan = std::move (scan);
    setStatus ("plugin scan running...");
    // Polled and not waited for, so the window stays responsive during the scan.
    later (250, [this] { pollPluginScan(); });
}

// One step of the polling: it empties the pipe, comes back after 250 ms while the child runs, and
// otherwise drops the child and reads the cache. A null scan ends the chain.
void MainComponent::pollPluginScan()
{
    auto* scan = controls.pluginScan.get();
    if (scan == nullptr)
        return;
    // Keep the pipe empty so that the child never blocks on a full one.
    char discard[4096];
    while (scan->readOutput (discard, (int)sizeof (discard)) > 0)
    {
    }
    if (scan->isRunning())
    {
        later (250, [this] { pollPluginScan(); });
        return;
    }
    // Cleared before the cache is read, so a new scan can be started whether the reading works or
    // not.
    controls.pluginScan.reset();
    // A scan that died before writing its cache leaves the old list: say so
    // rather than announce a reload that did not happen.
    if (! loadPluginCache (*engine))
    {
        reportError (1, "plugin scan wrote no readable plug-in list - the old one stays");
        return;
    }
    // The rails are filled again after the cache has been loaded, as they would otherwise go on
    // showing the old list.
    populateRails();
    setStatus ("plugin list reloaded");
}

} // namespace vexadaw

/*
 * Runs outside tools for the window and brings their results back into the song, the ruler, the
 * chat and the status line. Imports and most exports share one connector job: a chooser, menu or
 * bay action ends in runConnectorJob, tickTools watches the job, and finishConnectorJob judges its
 * end. The master export goes through toolJobs instead. The chord, hearing and energy analyses are
 * first marked as wanted, then started one at a time by stepSongAnalyses. Their shared state lives
 * in toolDesk, which setUpTools creates and tearDownTools releases. Exports save the song and wait
 * for the write before a tool reads it.
 */
#include "MainComponent.h"

#include "DesktopOpener.h"
#include "StartupOptions.h"
#include "ToolDesk.h"
#include "agent/tools/AnalysisResults.h"
#include "agent/tools/LaneJoin.h"
#include "agent/tools/ToolCommands.h"
#include "core/ProjectRoot.h"
#include "plugins/guard/PluginGuard.h"
#include "song/SongReader.h"
#include "song/SongTime.h"
#include "song/SongWriter.h"

#include <cstdlib>
#include <unistd.h>

namespace vexadaw
{

namespace
{
/** The chord vote and the energy curve are polled every 150 ms. */
constexpr juce::uint32 songToolPollMs = 150;

/** The exit status (sysexits' EX_UNAVAILABLE) of a conversion tool that
    this build carries only to say, on its last line, why the conversion is
    not available. */
constexpr int toolNotInThisBuild = 69;

/** Written by this job: present, not empty, and not older than its start. */
bool writtenSince (const juce::File& file, double startEpochSeconds)
{
    // Some file systems keep whole seconds: allow for the truncation.
    return file.existsAsFile() && file.getSize() > 0 &&
           (double)file.getLastModificationTime().toMilliseconds() >= startEpochSeconds * 1000.0 - 2000.0;
}
} // namespace

void ToolDesk::DropClock::timerCallback()
{
    owner.pollDroppedAudio();
}

//==============================================================================
void MainComponent::setUpTools()
{
    // Everything below hangs callbacks on the desk's components, so the desk has to exist first.
    toolDesk = std::make_shared<ToolDesk> (*this);
    auto& bay = toolDesk->bay;
    bay.onAction = [this] (const juce::String& id) { onConnectorAction (id); };
    bay.onClose = [this] { closeConnectorBay(); };
    // addChildComponent leaves the bay hidden until openConnectorBay shows it. The cancel button
    // below is added the same way and is shown by tickTools while a job runs.
    addChildComponent (bay);
    auto& cancel = toolDesk->cancelConnector;
    cancel.setComponentID ("cancelConnectorJob");
    cancel.setTooltip ("stop the running import or export");
    cancel.onClick = [this] { cancelConnectorJob(); };
    addChildComponent (cancel);

    panels.rack.onCancelMasterJob = [this] { cancelMasterJobs(); };
    hooks.runExportTool = [this] (const juce::String& script, const juce::String& extension, const juce::String& mode)
    { runExportTool (script, extension, mode); };
    // One button both starts and cancels the export. The choice follows the job's real state and
    // not the button's text, which jobsChanged sets separately.
    exportButton.onClick = [this]
    {
        if (toolJobs.isRunning (ToolJobKind::masterExport))
            toolJobs.cancel (ToolJobKind::masterExport, "export cancelled - nothing written");
        else
            exportMaster();
    };

    commands["connectors.open"] = [this] (const juce::var&) { openConnectorBay(); };
    // The command's argument names a row of the chooser table. When no row matches, nothing opens.
    commands["import.choose"] = [this] (const juce::var& title)
    {
        if (const auto* row = tools::findImportChooser (title.toString()))
            chooseAndImport (row->title, row->patterns, row->script, {});
    };
    commands["import.midi"] = [this] (const juce::var&) { importMidiViaChooser(); };
    commands["import.rekordbox"] = [this] (const juce::var&) { importRekordboxViaChooser(); };
    commands["file.exportMaster"] = [this] (const juce::var&) { exportMaster(); };
    commands["file.exportMidi"] = [this] (const juce::var&) { exportMidi(); };
}

// Stops the clock and the running work first, then detaches the child components, and releases the
// desk last because the earlier steps still use it. A second call finds no desk and returns.
void MainComponent::tearDownTools()
{
    if (toolDesk == nullptr)
        return;
    auto& d = *toolDesk;
    d.dropClock.stopTimer();
    d.decodes.cancelAll();
    d.connector.cancel();
    toolJobs.cancelAll();
    d.chordVote.kill();
    d.energy.kill();
    // Comes after energy.kill(), so the link is not removed while the curve tool may still be
    // reading it.
    dropEnergyRender();
    d.chooser.reset();
    removeChildComponent (&d.bay);
    removeChildComponent (&d.cancelConnector);
    toolDesk.reset();
}

// Runs on each window tick. It keeps the bay fitted to the window, puts voted chords back, starts
// waiting analyses, and then looks after the connector job if there is one. Without a desk, before
// set-up or after tear-down, it does nothing.
void MainComponent::tickTools()
{
    if (toolDesk == nullptr)
        return;
    if (toolDesk->bay.isVisible() && toolDesk->bay.getBounds() != getLocalBounds())
        toolDesk->bay.setBounds (getLocalBounds());
    // Called on each tick because the ruler's chords can be emptied after a vote has been shown.
    // It returns at once when there is nothing to put back.
    restoreVotedChords();
    stepSongAnalyses();

    auto& job = toolDesk->connector;
    auto& cancel = toolDesk->cancelConnector;
    // The button follows the job's state here, so the code that starts a job need not show it.
    if (cancel.isVisible() != job.isRunning())
        cancel.setVisible (job.isRunning());
    if (! job.isRunning())
        return;
    // Beside the badge, where the load chip shows only now and then.
    if (cancel.getBounds() != layout.loadChipArea)
        cancel.setBounds (layout.loadChipArea);
    // A job that has already ended is left out, so one that finishes right at the limit still gets
    // its result handled below instead of being reported as hung.
    if (! job.hasEnded() && juce::Time::getMillisecondCounter() - job.startMs > toolHooks.connectorLimitMs)
    {
        // A hung import or export must not refuse every later one.
        const auto label = job.getRequest().label;
        // The limit is shown with one decimal: 600000 ms reads as 10.0 min.
        const auto minutes = juce::String (toolHooks.connectorLimitMs / 60000.0, 1);
        job.cancel();
        cancel.setVisible (false);
        reportError (2, label + " gave no answer in " + minutes + " min and was stopped");
        setStatus (label + " stopped");
        return;
    }
    // Progress is looked up on every third tick; the badge itself is repainted on each tick below.
    if (ticks.tickCount % 3 == 0)
        pollImportProgress();
    // The job's badge stands where the status line is while it runs.
    statusLabel.setText ({}, juce::dontSendNotification);
    repaint (statusLabel.getBounds().expanded (6));
    // Finishing comes after the status label is cleared, so the outcome that finishConnectorJob
    // sets is not wiped in the same tick.
    if (job.hasEnded())
        finishConnectorJob();
}

//==============================================================================
// The bay

ConnectorBay& MainComponent::getConnectorBay()
{
    // Needs the desk, so it may be called only between setUpTools and tearDownTools.
    return toolDesk->bay;
}

// Works out afresh at each opening which tools cannot run, so a tool that has appeared or gone
// since the last opening is shown correctly.
void MainComponent::openConnectorBay()
{
    auto& bay = toolDesk->bay;
    bay.setSongName (session.songName());
    // Holds only tiles that have a script and a reason against it. A tile without an entry counts
    // as available.
    std::map<juce::String, juce::String> unavailable;
    for (const auto& tile : ConnectorBay::tiles())
        if (const auto script = tools::connectorScript (tile.id); script.isNotEmpty())
            if (const auto reason = tools::toolUnavailableReason (tools::toolScript (projectRoot(), script));
                reason.isNotEmpty())
                unavailable[tile.id] = reason;
    bay.setUnavailable (std::move (unavailable));
    bay.setBounds (getLocalBounds());
    bay.setVisible (true);
    bay.toFront (true);
    // JUCE expects a component to be on screen before it takes the keyboard focus, which is not so
    // while the window itself is hidden.
    if (bay.isShowing())
        bay.grabKeyboardFocus();
}

void MainComponent::closeConnectorBay()
{
    toolDesk->bay.setVisible (false);
}

// Closes the bay first, so that it does not cover the chooser or menu that follows. The import
// table is tried first, then the fixed ids, with the export table looked up between them. An id
// that matches nothing just closes the bay.
void MainComponent::onConnectorAction (const juce::String& id)
{
    closeConnectorBay();
    if (const auto* row = tools::findImportChooser (id))
        chooseAndImport (row->title, row->patterns, row->script, {});
    else if (id == "in_midi")
        importMidiViaChooser();
    else if (id == "in_rekordbox")
        importRekordboxViaChooser();
    else if (id == "out_master")
        exportMaster();
    else if (const auto* tool = tools::findExportTool (id))
        runExportTool (tool->script, tool->extension, tool->mode);
    else if (id == "out_midi")
        exportMidi();
}

void MainComponent::onMakeMenu (int index)
{
    if (index == 0)
    {
        // The row is used without a null test, so the chooser table must keep its in_audio entry.
        const auto* row = tools::findImportChooser ("in_audio");
        chooseAndImport (row->title, row->patterns, row->script, {});
    }
    else if (index == 1)
    {
        panels.chat.addMessage (0, "MAKE A TRACK");
        setStatus ("MAKE: a full take is landing (free, instant, offline)...");
        producing.requestMakeTrack (chosenGenre(), {});
    }
    else if (index == 2)
    {
        // Presses the producer's own button, so the menu and the button share one action. If no
        // such button is found, nothing happens.
        if (auto* verb = findProducerButton ("Finish"))
            verb->triggerClick();
    }
}

//==============================================================================
// Choosers and imports

namespace
{
// The slot owns the chooser while its dialog is open, since launchAsync returns at once and the
// dialog needs the object until it is answered.
void openChooser (std::unique_ptr<juce::FileChooser>& slot, const juce::String& title, const juce::String& patterns,
                  std::function<void (const juce::File&)> chosen)
{
    // Opening another chooser replaces (and deletes) the one still open.
    slot = std::make_unique<juce::FileChooser> (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                patterns, true);
    // The callback is captured by value because this function has long returned when it runs. A
    // cancelled dialog delivers an empty File, which the importChosen methods turn away with
    // existsAsFile().
    slot->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}
} // namespace

void MainComponent::chooseAndImport (const juce::String& title, const juce::String& patterns,
                                     const juce::String& script, const juce::String& suffix)
{
    // The window can be closed while the dialog is still open. The safe pointer then reads as null
    // and the choice is dropped.
    juce::Component::SafePointer<MainComponent> safe (this);
    openChooser (toolDesk->chooser, title, patterns,
                 [safe, script, suffix] (const juce::File& file)
                 {
                     if (safe != nullptr)
                         safe->importChosenFile (file, script, suffix);
                 });
}

// MIDI has its own route because its command comes from midiImportCommand and not from the general
// importCommand.
void MainComponent::importMidiViaChooser()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    openChooser (toolDesk->chooser, "Import MIDI file", "*.mid;*.midi",
                 [safe] (const juce::File& file)
                 {
                     if (safe != nullptr)
                         safe->importChosenMidi (file);
                 });
}

void MainComponent::importRekordboxViaChooser()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    openChooser (toolDesk->chooser, "Import Rekordbox collection", "*.xml",
                 [safe] (const juce::File& file)
                 {
                     if (safe != nullptr)
                         safe->importChosenRekordbox (file);
                 });
}

juce::File MainComponent::importedSongFile (const juce::String& name) const
{
    return tools::importedSongFile (projectRoot().getChildFile ("songs"), name);
}

// Reports the missing tool itself, so callers can simply return on false.
bool MainComponent::toolScriptPresent (const juce::String& script)
{
    if (tools::toolScript (projectRoot(), script).existsAsFile())
        return true;
    reportError (2, "tool not found: tools/" + script);
    return false;
}

namespace
{
/** The song an import writes, or a report when every numbered name is taken. */
juce::File songForImport (MainComponent& owner, const juce::String& name)
{
    // An empty File means no free name was left. The report is made here, and callers need only
    // stop.
    auto song = owner.importedSongFile (name);
    if (song == juce::File())
        owner.reportError (2, "no free song name for " + tools::importedSongBase (name) + " (" +
                                  tools::importedSongBase (name) + "_2 .. _98 are taken) - nothing imported");
    return song;
}
} // namespace

// Starts the import for a chosen file, except for stems, which first ask which instruments to use
// and continue in startStemsImport.
void MainComponent::importChosenFile (const juce::File& file, const juce::String& script, const juce::String& suffix)
{
    if (! file.existsAsFile())
        return;
    if (script == "stems_import.py")
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("INSTRUMENTS FOR THIS CONVERSION");
        menu.addItem (1, "THE RECORD'S OWN - kits sliced from the song itself");
        menu.addItem (2, "PICK BY EAR - the palette twin of every stem, measured");
        juce::Component::SafePointer<MainComponent> safe (this);
        // The menu answers later, so the file and suffix are captured by value. The song's name is
        // picked after the answer, which means it is free at the start of the import and not
        // merely when the menu opened.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safe, file, suffix] (int choice)
                            {
                                if (safe != nullptr)
                                    safe->startStemsImport (file, suffix, choice);
                            });
        return;
    }
    const auto song = songForImport (*this, file.getFileNameWithoutExtension() + suffix);
    // The two checks run in this order and the first failure stops the test, so the user sees one
    // report and not two.
    if (song == juce::File() || ! toolScriptPresent (script))
        return;
    // Passing a song and no output file makes finishConnectorJob judge the job by whether that
    // song exists.
    runConnectorJob (tools::importCommand (venvPython(), projectRoot(), script, file, song),
                     tools::importLabel (script, file), song, {}, false);
}

void MainComponent::startStemsImport (const juce::File& file, const juce::String& suffix, int menuChoice)
{
    // JUCE reports 0 when a menu is dismissed, so closing it without a choice ends the import
    // here.
    if (menuChoice != 1 && menuChoice != 2)
        return;
    const juce::String script ("stems_import.py");
    const auto song = songForImport (*this, file.getFileNameWithoutExtension() + suffix);
    if (song == juce::File() || ! toolScriptPresent (script))
        return;
    // Choice 2 is passed to the command as a flag. The last argument asks for the imported lanes
    // to join the open song instead of opening a new one.
    runConnectorJob (tools::importCommand (venvPython(), projectRoot(), script, file, song, menuChoice == 2),
                     tools::importLabel (script, file), song, {}, false, true);
}

void MainComponent::importChosenMidi (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    const auto song = songForImport (*this, file.getFileNameWithoutExtension());
    if (song == juce::File() || ! toolScriptPresent ("midi_bridge.py"))
        return;
    runConnectorJob (tools::midiImportCommand (venvPython(), projectRoot(), file, song), "midi: " + file.getFileName(),
                     song, {}, false);
}

// This import names neither a song nor an output file, so its exit code alone decides whether it
// succeeded.
void MainComponent::importChosenRekordbox (const juce::File& file)
{
    if (! file.existsAsFile() || ! toolScriptPresent ("rekordbox_import.py"))
        return;
    runConnectorJob (tools::rekordboxCommand (venvPython(), projectRoot(), file), "rekordbox: " + file.getFileName(),
                     {}, {}, false);
}

// The import for a file that is already known, without a chooser. It returns true once the job has
// started, not when the song has arrived.
bool MainComponent::runImportTool (const juce::File& file, const juce::String& script)
{
    const auto song = songForImport (*this, file.getFileNameWithoutExtension());
    if (song == juce::File() || ! toolScriptPresent (script))
        return false;
    return runConnectorJob (tools::importCommand (venvPython(), projectRoot(), script, file, song),
                            tools::importLabel (script, file), song, {}, false);
}

//==============================================================================
// Exports

bool MainComponent::runExportTool (const juce::String& script, const juce::String& extension, const juce::String& mode)
{
    const auto name = session.songName();
    if (name.isEmpty() || ! toolScriptPresent (script))
        return false;
    songs.save();
    // save() may leave the write still going on. Without the wait the tool could read the song as
    // it was before the latest edit.
    session.waitForSaves(); // the tool reads the song file
    // The result lands beside the song under its name: a song called demo with .mid gives
    // songs/demo.mid and the label demo -> demo.mid.
    const auto target = projectRoot().getChildFile ("songs").getChildFile (name + extension);
    return runConnectorJob (
        tools::exportCommand (venvPython(), projectRoot(), script, mode, session.songFile(), target),
        name + " -> " + target.getFileName(), {}, target, false);
}

bool MainComponent::exportMidi()
{
    return runExportTool ("midi_bridge.py", ".mid", "export");
}

// Exports what the user hears: live mutes and solos are baked into a temporary copy of the song
// when they change it, and the copy is rendered in its place. This runs as a tool job and not as
// the connector job, so neither kind refuses the other.
void MainComponent::exportMaster()
{
    const auto name = session.songName();
    if (toolJobs.isRunning (ToolJobKind::masterExport) || name.isEmpty())
        return;
    songs.save();
    session.waitForSaves(); // k4 reads the song file

    const auto root = projectRoot();
    // plan.changed is what decides between the two routes. When it is false the song's own file is
    // exported and copy stays empty.
    const auto plan = tools::planMasterExport (session.song(), live->getMuteSet(), live->getSoloSet());
    auto exportFile = session.songFile();
    auto exportName = name;
    juce::File copy;
    if (plan.changed)
    {
        // A song of the user's that happens to carry the copy's name is
        // never written over (nor deleted when the export ends).
        copy = tools::freeSongFile (root.getChildFile ("songs"), name + "_export");
        juce::String error;
        // Two failures meet here: no free name for the copy, which leaves error empty, and a
        // failed write. The message adds the bracketed reason only when there is one.
        if (copy == juce::File() || ! saveSongFile (plan.song, copy, &error))
        {
            reportError (2, "export: could not write the export copy of " + name +
                                (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
            return;
        }
        exportFile = copy;
        exportName = copy.getFileNameWithoutExtension();
        logToChat ("[ui] export honors your ears: live mutes" + juce::String (plan.anySoloed ? " + solo" : "") +
                   " baked in");
    }

    // The command takes the song's own name as well as the name of the file being rendered, which
    // differ when a copy is used.
    const auto command = tools::masterExportCommand (root, name, exportName, exportFile);
    if (command.mastered)
        logToChat ("[ui] exporting the master -> songs/" + command.output.getFileName() + " ...");
    else
        logToChat ("[ui] exporting songs/" + command.output.getFileName() +
                   " (a plain render: tools/export_master.py is missing) ...");
    // A started job has the copy in its scratch list. If the start failed, the copy is still ours
    // and would stay in the songs folder.
    if (! startExport (command.args, command.output, copy) && copy != juce::File())
        copy.deleteFile();
}

// Looks for the mastered file first and falls back to the plain render, the two kinds of file an
// export can leave.
void MainComponent::hearExport()
{
    const auto name = session.songName();
    const auto songs = projectRoot().getChildFile ("songs");
    auto file = songs.getChildFile (name + "_master.wav");
    if (! file.existsAsFile())
        file = songs.getChildFile (name + ".wav");
    if (file.existsAsFile() && ! snapshotRun)
        panels.hearStrip.listen (file, session.song().bpm, "EXPORT - " + name, projectRoot().getFullPathName());
}

//==============================================================================
// The connector job

JobBadgeState MainComponent::connectorBadge() const
{
    JobBadgeState badge;
    // With no job running, the badge is the snapshot's import card if one is set, and otherwise a
    // default one that is not busy.
    if (! isConnectorJobRunning())
        return snap.importCard.value_or (badge);
    const auto& job = toolDesk->connector;
    badge.busy = true;
    badge.label = job.getRequest().label;
    badge.stage = job.progress.stage;
    badge.detail = job.progress.detail;
    badge.progress = job.progress.progress;
    badge.startMs = job.startMs;
    return badge;
}

// Tolerates a missing desk, so it can be asked before set-up and after tear-down.
bool MainComponent::isConnectorJobRunning() const
{
    return toolDesk != nullptr && toolDesk->connector.isRunning();
}

void MainComponent::cancelConnectorJob()
{
    if (! isConnectorJobRunning())
        return;
    auto& job = toolDesk->connector;
    // The label is copied before the job is cancelled, because the two messages below still need
    // it.
    const auto label = job.getRequest().label;
    job.cancel();
    // Hidden at once; otherwise the button would stay until the next tick noticed.
    toolDesk->cancelConnector.setVisible (false);
    logToChat ("[connector] " + label + " cancelled");
    setStatus (label + " cancelled");
}

// Points into the live job, so the result is for immediate use and must not be kept past the
// desk's lifetime. It is null when no job runs.
const tools::JobProgress* MainComponent::getConnectorProgress() const
{
    return isConnectorJobRunning() ? &toolDesk->connector.progress : nullptr;
}

// The way into the connector job for the imports and exports here. One job runs at a time, and a
// second request is refused rather than queued. True means started; the result comes later through
// finishConnectorJob. Which of outputSong and outputFile is given decides how success is judged.
bool MainComponent::runConnectorJob (const juce::StringArray& command, const juce::String& label,
                                     const juce::File& outputSong, const juce::File& outputFile, bool reloadPlugins,
                                     bool joinLanes)
{
    // Filled by position, so the arguments must stay in the order of the request's fields.
    tools::ConnectorJob::Request request{ command, label, outputSong, outputFile, reloadPlugins, joinLanes };
    switch (toolDesk->connector.start (request))
    {
        case tools::ConnectorJob::Start::busy:
            setStatus ("a connector job is already running - wait for it");
            return false;
        case tools::ConnectorJob::Start::failed:
            reportError (2, "failed to start: " + label);
            return false;
        case tools::ConnectorJob::Start::started:
            break;
    }
    logToChat ("[connector] " + label + " ...");
    setStatus (label + " ...");
    return true;
}

void MainComponent::pollImportProgress()
{
    auto& job = toolDesk->connector;
    if (! job.isRunning())
        return;
    // The tool's progress file comes first. Only when that yields nothing is the stage guessed
    // from the text the job has printed.
    if (! tools::applyProgressFile (paths.ipc.getChildFile ("import_progress.json"), job.startEpochSeconds,
                                    job.progress))
        tools::applyOutputGuess (job.peekOutput (16384), job.progress);
}

// Judges the ended job in one of three ways. A job with an output song succeeds if the song
// exists, whatever its exit code. Any other job needs exit code 0 and, if it names an output file,
// one written since the start. The rest is reported as failed.
void MainComponent::finishConnectorJob()
{
    auto& job = toolDesk->connector;
    // Read before finish() ends the job, as writtenSince needs it afterwards.
    const double startedAt = job.startEpochSeconds;
    const auto result = job.finish();
    const auto& r = result.request;
    const auto tail = lastOutputLine (result.output);

    // An export's file, or why it failed, stays in the status line.
    juce::String outcome;
    if (r.outputSong != juce::File())
    {
        // The imports here pick a name that was free when they started, so a file found under it
        // now is taken as this job's song.
        if (r.outputSong.existsAsFile())
        {
            const auto arrived = "[connector] " + r.label + " -> " + r.outputSong.getFileNameWithoutExtension();
            // Joining needs a saved, open song that has tracks. Otherwise there is nothing to join
            // and the import opens as a song of its own.
            if (r.join && session.songFile() != juce::File() && ! session.song().tracks.empty())
            {
                logToChat (arrived);
                joinImportedLanes (r.outputSong);
                // joinImportedLanes has already set a fitting status. Reading it back lets it
                // survive the setStatus at the end.
                outcome = getStatus();
            }
            else
            {
                // The new song's chat opens empty: what the import says
                // goes there, after the switch.
                songs.load (r.outputSong);
                logToChat (arrived);
                outcome = "imported " + r.outputSong.getFileNameWithoutExtension();
            }
            // Each thing the tool left out of the song, as it said it.
            for (const auto& line : juce::StringArray::fromLines (result.output))
                if (line.trim().startsWith ("skipped: "))
                    logToChat (line.trim());
        }
        else
        {
            // The recognised failure text is preferred, and the last line of output stands in for
            // it in brackets. With neither, the message ends at "produced no song".
            const auto why = connectorFailureText (result.output);
            const auto failure = r.label + " produced no song" +
                                 (why.isNotEmpty()    ? " - " + why
                                  : tail.isNotEmpty() ? " (" + tail + ")"
                                                      : juce::String());
            logToChat ("ERROR: " + failure);
            outcome = "import failed: " + failure;
        }
    }
    else if (result.exitCode == 0 && (r.outputFile == juce::File() || writtenSince (r.outputFile, startedAt)))
    {
        logToChat ("[connector] " + r.label + " done" + (tail.isNotEmpty() ? " - " + tail : juce::String()));
        // A job without an output file, such as the Rekordbox import, skips this and leaves
        // outcome empty, so its final status is "connector done".
        if (r.outputFile.existsAsFile())
        {
            outcome = "wrote " + r.outputFile.getRelativePathFrom (projectRoot());
            if (const auto problem = revealInFileBrowser (r.outputFile); problem.isNotEmpty())
                setStatus (problem);
        }
    }
    else
    {
        // An export that failed, or wrote nothing, is not reported as done.
        const auto why = connectorFailureText (result.output);
        // Exit code 0 gets this far only when the named output file is missing, empty or older
        // than the job, hence the different wording.
        const juce::String code =
            result.exitCode != 0 ? "exit code " + juce::String (result.exitCode) : juce::String ("no output file");
        const auto failure = "ERROR: " + r.label + " failed (" + code + ")" +
                             (why.isNotEmpty()    ? " - " + why
                              : tail.isNotEmpty() ? " - " + tail
                                                  : juce::String());
        logToChat (failure);
        outcome = failure;
    }

    // Its own reason, where a tool that is not here at all gets "tool not
    // found": a toast, beside the chat's report.
    if (result.exitCode == toolNotInThisBuild && tail.isNotEmpty())
        errorStack.push (tail);

    if (r.reloadPlugins)
    {
        loadPluginCache (*engine);
        populateRails();
        setStatus ("plugin list reloaded");
    }
    setStatus (outcome.isNotEmpty() ? outcome : juce::String ("connector done"));
}

// Adds the imported tracks to the open song as one undo step. If the file cannot be parsed, has no
// tracks or adds no lane, it is opened as a song instead, so the import is not lost.
void MainComponent::joinImportedLanes (const juce::File& producedSong)
{
    Song imported;
    if (! parseSong (producedSong, imported) || imported.tracks.empty())
    {
        songs.load (producedSong);
        return;
    }
    // The join is done on a copy, so the open song is untouched if no lane could be joined.
    Song joined = session.song();
    const auto outcome = tools::joinLanes (joined, imported);
    if (outcome.joined == 0)
    {
        songs.load (producedSong);
        return;
    }

    // Taken while the session still holds the old song; after the move below there would be
    // nothing left to go back to.
    session.snapshotUndo();
    session.song() = std::move (joined);
    // A longer song resets scroll and zoom to 0, so the view goes back to the song's start and is
    // no longer zoomed in.
    if (outcome.grew)
    {
        hand.scroll = 0.0;
        hand.zoom = 0.0;
    }
    songs.save();
    // Marks the playing edit as out of date instead of rebuilding it here.
    hand.editStale = true;
    rebuildLanes();
    syncTimelineView();
    const auto name = producedSong.getFileNameWithoutExtension();
    logToChat ("[connector] " + juce::String (outcome.joined) + " lanes joined '" + name + "' (warped from " +
               juce::String (outcome.importedBpm, 1) + " bpm)");
    setStatus (juce::String (outcome.joined) + " imported lanes joined " + name);
}

//==============================================================================
// The song's analyses

void MainComponent::hearCurrentSong()
{
    const auto& name = session.songName();
    if (name.isEmpty())
        return;
    // The old result goes at once, while the new hearing waits as a flag until stepSongAnalyses
    // finds the strip visible and no other analysis running.
    panels.hearStrip.clearResult (name);
    if (toolDesk != nullptr)
        toolDesk->hearWanted = true;
}

// Asks for a new chord vote, unless the ruler already shows chords. A running vote and an earlier
// result are dropped first, so that neither can turn up under the new request.
void MainComponent::refreshChords (const juce::String& songName)
{
    auto& d = *toolDesk;
    if (! panels.ruler.chords.empty())
        return;
    d.chordVote.kill();
    d.votedChords.clear();
    d.chordsWanted = true;
    d.chordsSong = songName;
}

void MainComponent::startChordVote()
{
    auto& d = *toolDesk;
    // The song named in the request comes first; without one, the open song is used.
    const auto name = d.chordsSong.isNotEmpty() ? d.chordsSong : session.songName();
    if (! panels.ruler.chords.empty() || name.isEmpty())
        return;
    // The vote is a nicety: a missing tool or a failed start stays silent.
    const auto root = projectRoot();
    if (! tools::toolScript (root, "chordvote.py").existsAsFile() ||
        ! d.chordVote.start (atLowPriority (tools::chordVoteCommand (venvPython(), root, name))))
        return;
    // Each vote gets its own number, which its polls carry along. If vote 3 is killed and vote 4
    // starts, a poll still waiting from vote 3 sees the mismatch and returns instead of collecting
    // the output of vote 4.
    const int generation = ++d.chordGeneration;
    later ((int)songToolPollMs, [this, generation] { pollChords (generation, 0); });
}

// Starts at most one waiting analysis per call, trying chords, then hearing, then energy, and
// returns true if one is now running.
bool MainComponent::stepSongAnalyses()
{
    if (toolDesk == nullptr)
        return false;
    auto& d = *toolDesk;
    if (! (d.chordsWanted || d.hearWanted || d.energyWanted))
        return false;
    // One at a time: a whole-song render or analysis beside another only
    // takes cores from the audio and the window.
    auto& ears = panels.hearStrip;
    if (d.chordVote.isRunning() || d.energy.isRunning() || ears.isBusy())
        return false;
    // Each waits for its panel: nothing is worked out for a row nobody sees.
    const bool rulerShown = panels.ruler.isVisible(), stripShown = ears.isVisible();
    if (d.chordsWanted && rulerShown)
    {
        // The wish is cleared before the start, so a missing tool or failed start is not retried
        // on each tick. In that case the code goes on to the next analysis in the same call.
        d.chordsWanted = false;
        startChordVote();
        if (d.chordVote.isRunning())
            return true;
    }
    if (d.hearWanted && stripShown)
    {
        d.hearWanted = false;
        const auto& name = session.songName();
        const auto root = projectRoot();
        // The plan says whether to analyse an existing file or render the song first. Any other
        // kind starts nothing, and the energy curve gets its turn.
        const auto plan =
            planSongHearing (name, root, snapshotRun || environmentValue ("VEXADAW_SNAPSHOT").has_value());
        if (plan.kind == HearPlan::analyseFile)
            ears.listen (plan.file, session.song().bpm, name, root.getFullPathName());
        else if (plan.kind == HearPlan::renderSong)
            ears.requestSong (plan.file, session.song().bpm, name, root.getFullPathName());
        if (ears.isBusy())
            return true;
    }
    if (d.energyWanted && rulerShown)
    {
        d.energyWanted = false;
        startEnergy();
        return d.energy.isRunning();
    }
    return false;
}
// Polls by scheduling itself again while the vote runs, then collects the result. Polls of an
// older or killed vote stop at the first test.
void MainComponent::pollChords (int generation, int tries)
{
    auto& d = *toolDesk;
    if (generation != d.chordGeneration || ! d.chordVote.isStarted())
        return;
    if (d.chordVote.isRunning())
    {
        // Time is counted in polls: with a limit of 60000 ms, tries 399 gives 59850 and polls on,
        // while tries 400 gives 60000 and kills the vote.
        if ((juce::uint32)tries * songToolPollMs < toolHooks.songToolLimitMs)
            later ((int)songToolPollMs, [this, generation, tries] { pollChords (generation, tries + 1); });
        else
            d.chordVote.kill();
        return;
    }
    const auto output = d.chordVote.finish();
    // Chords may have reached the ruler while the vote ran. They take precedence, and the vote's
    // result is thrown away.
    if (! panels.ruler.chords.empty())
        return;
    const auto& song = session.song();
    // The tool's answer places chords by bar, but the ruler works in beats, so each position is
    // converted through the song.
    d.votedChords =
        chordRunsFromJson (tools::votedChords (output), [&song] (double bar) { return song.barToBeat (bar); });
    d.votedFor = session.songFile();
    restoreVotedChords();
}

// Copies the kept vote onto the ruler. The vote itself stays in votedChords, so it can be put back
// without running the tool again when the ruler's chords are emptied.
void MainComponent::restoreVotedChords()
{
    auto& d = *toolDesk;
    if (d.votedChords.empty() || ! panels.ruler.chords.empty())
        return;
    // Another song's vote never shows, nor a vote once the song has chords.
    if (d.votedFor != session.songFile() || ! session.song().chords.empty())
        return;
    for (const auto& [beat, text] : d.votedChords)
        panels.ruler.chords.push_back ({ beat, text });
    panels.ruler.repaint();
}

// Clears the curve at once and asks for a new one. Unlike refreshChords, it does so even when the
// ruler already has a curve.
void MainComponent::refreshEnergy (const juce::String& songName)
{
    auto& d = *toolDesk;
    panels.ruler.energy.clear();
    d.energy.kill();
    dropEnergyRender();
    d.energyWanted = true;
    d.energySong = songName;
    panels.ruler.repaint();
}

void MainComponent::startEnergy()
{
    auto& d = *toolDesk;
    const auto name = d.energySong.isNotEmpty() ? d.energySong : session.songName();
    const auto root = projectRoot();
    if (name.isEmpty() || ! tools::toolScript (root, "energy_curve.py").existsAsFile())
        return;
    auto args = tools::energyCommand (venvPython(), root, name);
    // The hearing strip's render of this song is the song's render: the curve
    // reads it through a link of its own (the strip may drop its file while
    // the curve still reads) instead of rendering the song once more.
    const auto& ears = panels.hearStrip;
    const auto songFile = root.getChildFile ("songs").getChildFile (name + ".json");
    if (const auto rendered = ears.getTempWav();
        ears.getRenderedSong() == songFile.getFullPathName() && rendered.existsAsFile())
    {
        // A hard link cannot cross file systems, so it is made in the folder of the render itself.
        // The random part keeps its name from meeting another link there.
        const auto link =
            rendered.getSiblingFile ("vexadaw_energy_" + juce::Uuid().toString().substring (0, 8) + ".wav");
        // If the link cannot be made, the --wav argument is left out and the tool has to get its
        // audio without the strip's render.
        if (::link (rendered.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0)
        {
            // Recorded as soon as the link exists, so that each way the job can end has a file to
            // remove through dropEnergyRender.
            d.energyRender = link;
            args.addArray ({ "--wav", link.getFullPathName() });
        }
    }
    if (! d.energy.start (atLowPriority (args)))
    {
        dropEnergyRender();
        return;
    }
    const int generation = ++d.energyGeneration;
    later ((int)songToolPollMs, [this, generation] { pollEnergy (generation, 0); });
}

// Removes only the curve's own link; the strip's file keeps its name and data. Without a link this
// does nothing, so it can be called on any path.
void MainComponent::dropEnergyRender()
{
    auto& d = *toolDesk;
    if (d.energyRender != juce::File())
        d.energyRender.deleteFile();
    d.energyRender = juce::File();
}

void MainComponent::pollEnergy (int generation, int tries)
{
    auto& d = *toolDesk;
    // A stale poll leaves without dropping the link, because by now energyRender may belong to a
    // newer run. refreshEnergy has already removed the old one.
    if (generation != d.energyGeneration || ! d.energy.isStarted())
        return;
    if (d.energy.isRunning())
    {
        if ((juce::uint32)tries * songToolPollMs < toolHooks.songToolLimitMs)
            later ((int)songToolPollMs, [this, generation, tries] { pollEnergy (generation, tries + 1); });
        else
        {
            // Past the limit the tool is stopped first and its link removed after. The ruler is
            // left without a curve and no error is shown.
            d.energy.kill();
            dropEnergyRender();
        }
        return;
    }
    // The tool has ended and no longer needs the link, whatever its output turns out to hold.
    dropEnergyRender();
    panels.ruler.energy = tools::energyCurve (d.energy.finish());
    panels.ruler.repaint();
}

} // namespace vexadaw

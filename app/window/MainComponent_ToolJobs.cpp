// The outside jobs as the window starts and ends them: the master export,
// the auto-master and the master check run as tool jobs (ToolJobsController:
// one at a time each, with a deadline and a CANCEL); here is what each one
// is started with and what its end means.
#include "MainComponent.h"

#include "agent/tools/ToolCommands.h"
#include "core/ProjectRoot.h"
#include "song/SongReader.h"

#include <cstdlib>

namespace vexadaw
{

namespace
{
/** A new folder only this user can enter, in the system's temp folder. */
juce::File makePrivateFolder (const juce::String& prefix)
{
    // mkdtemp rewrites the six X characters in place, so the path has to be a mutable std::string
    // here and not a juce::String.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "_XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // On success the folder already exists and pattern holds its final name. On failure the caller
    // gets an empty File, which it must test before building paths on it.
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}
} // namespace

// Returns false when no job was started. In that case songCopy still belongs to the caller, and
// exportMaster deletes it. Once a job has started, the copy travels with it as scratch.
bool MainComponent::startExport (const juce::StringArray& args, const juce::File& output, const juce::File& songCopy)
{
    ToolJobSpec spec;
    spec.command = args;
    spec.label = "export";
    spec.hungName = "the export";
    spec.stoppedNote = " - nothing written";
    spec.output = output;
    // An empty songCopy means the export reads the song's own file. That file must not be listed
    // as scratch, so only a real copy is added.
    if (songCopy != juce::File())
        spec.scratch.add (songCopy);
    switch (toolJobs.start (ToolJobKind::masterExport, spec))
    {
        case ToolJobsController::Start::busy:
            reportError (2, "an export is already running");
            return false;
        case ToolJobsController::Start::failed:
            reportError (2, "export could not start: " + toolJobs.getLastError());
            return false;
        case ToolJobsController::Start::started:
            break;
    }
    return true;
}

// Success is judged from the exit code, the file, the start time and the tool's output together,
// not from the exit code alone. A good export is then handed to the hearing strip.
void MainComponent::exportFinished (const ToolJobResult& job)
{
    const auto result = exportOutcome (job.exitCode, job.file, job.startedAt, job.output);
    if (result.ok)
    {
        logToChat (result.message);
        hearExport();
    }
    else
        reportError (2, result.message);
}

// Stages a copy of the saved song in a folder of its own and lets the tool work on that, so the
// open song stays as it is until autoMasterFinished applies the answer. It returns silently while
// either master job runs or when no song is named.
void MainComponent::startAutoMaster()
{
    const auto name = session.songName();
    if (toolJobs.isRunning (ToolJobKind::autoMaster) || toolJobs.isRunning (ToolJobKind::masterCheck) || name.isEmpty())
        return;
    songs.save();
    if (! toolScriptPresent ("auto_master.py"))
        return;

    // A private folder: another user's file of a guessable name in the
    // shared temp folder can neither be read as ours nor catch our copy.
    const auto folder = makePrivateFolder ("vexadaw_am");
    const auto copy = folder.getChildFile ("vexadaw_am_" + name + ".json");
    // The save above may still be writing. Copying before it lands would hand the tool the song as
    // it was before the latest edit.
    session.waitForSaves();
    // The folder is tested first, so no copy is attempted when makePrivateFolder gave back an
    // empty File.
    if (folder == juce::File() || ! session.songFile().copyFileTo (copy))
    {
        if (folder != juce::File())
            folder.deleteRecursively();
        setStatus ("auto-master: could not stage a working copy");
        return;
    }
    ToolJobSpec spec;
    spec.command = tools::autoMasterCommand (venvPython(), projectRoot(), copy, session.song());
    spec.label = "auto-master";
    spec.hungName = "auto-master";
    spec.stoppedNote = " - the song is unchanged";
    spec.scratch.add (folder); // the working copy and the render beside it
    // Remembered with the job because the user can open another song while it runs;
    // autoMasterFinished compares this file with the one open then.
    spec.song = session.songFile();
    // A job that did not start has not taken over the scratch folder, so it is removed here.
    if (toolJobs.start (ToolJobKind::autoMaster, spec) != ToolJobsController::Start::started)
    {
        folder.deleteRecursively();
        setStatus ("auto-master could not start");
        return;
    }
    const auto genre = tools::loopGenre (session.song());
    setStatus ("auto-master: converging" + (genre.isNotEmpty() ? " vs " + genre : juce::String()) +
               " (renders + measures, up to 8 passes)...");
}

// The rack has one cancel callback for both master jobs, so both kinds are cancelled here, each
// with its own message.
void MainComponent::cancelMasterJobs()
{
    toolJobs.cancel (ToolJobKind::autoMaster, "auto-master cancelled - the song is unchanged");
    toolJobs.cancel (ToolJobKind::masterCheck, "master check cancelled");
}

// Applies the tool's answer to the open song as one undoable edit. A failure, or an answer for a
// song that is no longer open, returns before anything in the song is touched.
void MainComponent::autoMasterFinished (const ToolJobResult& job)
{
    const auto& output = job.output;
    const auto answer = tools::toolJsonObject (output);
    // An empty failure text means the answer is usable. Otherwise the error report stays short and
    // the tool's own reason goes to the chat.
    if (const auto failure = tools::toolFailure (answer, output); failure.isNotEmpty())
    {
        reportError (2, "auto-master failed - see activity");
        logToChat ("[ui] auto-master: " + failure);
        return;
    }
    if (job.song != session.songFile())
    {
        reportError (2, "auto-master finished for " + job.song.getFileNameWithoutExtension() +
                            ", which is no longer open - nothing applied");
        return;
    }

    auto& song = session.song();
    // The snapshot must come before the first change, so that one Undo brings back the old master
    // chain and its gain together.
    session.snapshotUndo();
    song.master.clear();
    parseFxList (answer["master"], song.master);
    // An answer without a gain sets 0 dB. Keeping the former gain would pair the new chain with a
    // level chosen for the old one.
    song.masterGainDb = answer.hasProperty ("masterGainDb") ? (double)answer["masterGainDb"] : 0.0;
    songs.save();
    if (live->getEdit() != nullptr)
        live->rebuildEdit (shownSong());
    rebuildLanes();
    // Here the report is one member of the answer, whereas masterCheckFinished stores its whole
    // answer as the report.
    panels.rack.masterReport = answer["report"];
    panels.rack.checkRunning = false;
    panels.rack.repaint();
    setStatus (tools::autoMasterStatus (answer));
    for (const auto& line : tools::autoMasterMoves (answer))
        logToChat (line);
    logToChat (tools::autoMasterChatLine (answer));
}

// Unlike the auto-master, this passes the tool the song's name instead of a staged copy, and its
// result changes the rack's report but not the song.
void MainComponent::startMasterCheck()
{
    const auto name = session.songName();
    if (toolJobs.isRunning (ToolJobKind::masterCheck) || name.isEmpty())
        return;
    songs.save();
    session.waitForSaves(); // the tool renders the song file: the latest edit, not the previous one
    if (! toolScriptPresent ("master_report.py"))
        return;
    ToolJobSpec spec;
    spec.command = tools::masterCheckCommand (venvPython(), projectRoot(), name, session.song());
    spec.label = "master check";
    spec.hungName = "master check";
    if (toolJobs.start (ToolJobKind::masterCheck, spec) != ToolJobsController::Start::started)
    {
        setStatus ("master check could not start");
        return;
    }
    const auto genre = tools::loopGenre (session.song());
    setStatus ("master check: rendering + measuring" + (genre.isNotEmpty() ? " vs " + genre : juce::String()) + "...");
}

void MainComponent::masterCheckFinished (const ToolJobResult& job)
{
    const auto& output = job.output;
    const auto answer = tools::toolJsonObject (output);
    if (const auto failure = tools::toolFailure (answer, output); failure.isNotEmpty())
    {
        reportError (2, "master check failed - see activity");
        logToChat ("[ui] master check: " + failure);
        return;
    }
    panels.rack.masterReport = answer;
    panels.rack.repaint();
    setStatus (tools::masterCheckStatus (answer));
    logToChat (tools::masterCheckChatLine (answer));
}

//==============================================================================
/** The window as the tool jobs see it: each call forwards to the window. */
class ToolJobsWindow final : public ToolJobsController::Window
{
public:
    explicit ToolJobsWindow (MainComponent& window)
        : mc (window)
    {
    }

    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    void reportError (int level, const juce::String& text) override { mc.reportError (level, text); }
    void later (int ms, std::function<void()> fn) override { mc.later (ms, std::move (fn)); }

    // Serves the start and the end of a job alike: it asks the controller whether the kind is
    // running now and sets the button or rack flag to match.
    void jobsChanged (ToolJobKind kind) override
    {
        const bool running = mc.toolJobs.isRunning (kind);
        switch (kind)
        {
            case ToolJobKind::masterExport:
                // Export reads CANCEL while the export runs.
                mc.exportButton.setButtonText (running ? "CANCEL" : "Export");
                mc.exportButton.setTooltip (running ? "stop the export - nothing is written" : juce::String());
                break;
            case ToolJobKind::autoMaster:
                mc.panels.rack.autoRunning = running;
                mc.panels.rack.repaint();
                break;
            case ToolJobKind::masterCheck:
                mc.panels.rack.checkRunning = running;
                mc.panels.rack.repaint();
                break;
        }
    }

    // Sends the result to the handler for its kind. Only the auto-master's handler edits the song.
    void jobFinished (const ToolJobResult& job) override
    {
        switch (job.kind)
        {
            case ToolJobKind::masterExport:
                mc.exportFinished (job);
                break;
            case ToolJobKind::autoMaster:
                mc.autoMasterFinished (job);
                break;
            case ToolJobKind::masterCheck:
                mc.masterCheckFinished (job);
                break;
        }
    }

private:
    // A plain reference, so the window must outlive this object.
    MainComponent& mc;
};

// Callers get the interface type, which keeps ToolJobsWindow itself private to this source file's
// code.
std::unique_ptr<ToolJobsController::Window> MainComponent::makeToolJobsWindow (MainComponent& window)
{
    return std::make_unique<ToolJobsWindow> (window);
}

} // namespace vexadaw

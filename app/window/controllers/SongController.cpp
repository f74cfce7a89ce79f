#include "SongController.h"

#include "core/UiPrefs.h"
#include "session/SongImport.h"
#include "session/SongSession.h"
#include "window/SongCommands.h"
#include "window/StartupOptions.h"

#include <algorithm>
#include <set>

namespace vexadaw
{

SongController::SongController (Window& w, SongSession& s)
    : window (w)
    , session (s)
{
    // A failed save stays pending and the autosave retries it: a failure that
    // repeats the newest toast adds no second one.
    session.onError = [this] (const juce::String& title, const juce::String& detail)
    {
        state.lastSessionProblem = detail;
        window.showErrorToast (title);
    };
    // A big song is written by the session's writer thread; the window goes
    // on meanwhile and hears how it went from pollSaves() on its timer.
    session.onBackgroundSaveFinished = [this] (bool saved)
    {
        refreshTitle();
        tell ([saved] (Listener& l) { l.songSaved (saved); });
        state.handSaveFailed = state.handSaveFailed || ! saved;
        if (state.handSaveWaiting && ! session.isSaving())
        {
            state.handSaveWaiting = false;
            reportHandSave (! state.handSaveFailed);
        }
    };
    session.onClearPendingTake = [this] { tell ([] (Listener& l) { l.previousSongLeft(); }); };
    session.onOpenProposal = [this] (const juce::String& name)
    { tell ([&name] (Listener& l) { l.leftoverTakeFound (name); }); };
}

SongController::~SongController()
{
    session.onError = nullptr;
    session.onBackgroundSaveFinished = nullptr;
    session.onClearPendingTake = nullptr;
    session.onOpenProposal = nullptr;
}

void SongController::addListener (Listener* l)
{
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

template <typename Call>
void SongController::tell (Call&& call)
{
    for (auto* l : listeners)
        call (*l);
}

juce::File SongController::songsFolder() const
{
    return session.root().getChildFile ("songs");
}

//==============================================================================
bool SongController::load (const juce::File& file)
{
    // Another song starts from its beginning, stopped.
    tell ([] (Listener& l) { l.songAboutToSwitch(); });

    // Edits still waiting for the autosave belong to the song being left.
    if (session.unsavedCountdown > 0)
        save();

    const bool anotherSong = file != session.songFile();
    if (! session.loadSong (file))
        return false;
    // Each track has its identity from the start, so that every undo state
    // carries it too; the file gets them at the next save.
    state.trackIdsSaved = ! giveTracksIds (session.song().tracks);

    const auto& name = session.songName();
    if (! window.isSnapshotRun() && ! name.startsWith ("_"))
        setUiPrefString ("lastSong", name);

    tell ([anotherSong] (Listener& l) { l.songChanged (anotherSong); });
    refreshTitle();
    return true;
}

bool SongController::openChosen (const juce::File& file, const juce::String& statusPrefix)
{
    const auto toOpen = songFileToOpen (songsFolder(), file);
    if (toOpen.error.isNotEmpty())
    {
        window.reportError (2, toOpen.error);
        return false;
    }
    if (! load (toOpen.file))
    {
        // The copy was checked before it was written; should it still not
        // open, it is not left behind as a song nobody asked for.
        if (toOpen.imported)
            toOpen.file.deleteFile();
        window.reportError (2, "can't read " + file.getFileName());
        return false;
    }
    if (toOpen.imported)
    {
        window.refreshSongList();
        window.setStatus (statusPrefix + "imported " + file.getFileName() + " as songs/" + toOpen.file.getFileName() +
                          " (edits go to the copy; the original stays as it was)");
    }
    else if (statusPrefix.isNotEmpty())
        window.setStatus (statusPrefix + "opened " + file.getFileNameWithoutExtension());
    return true;
}

void SongController::pick (const juce::String& name)
{
    auto file = songsFolder().getChildFile (name + ".json");
    // A name is one file in the songs folder, never a path out of it.
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.startsWith (".") || ! file.existsAsFile() ||
        name == session.songName())
        return;
    load (file);
}

void SongController::newSong()
{
    juce::String error;
    auto file = createUntitledSong (songsFolder(), error);
    if (file == juce::File())
    {
        window.reportError (2, error);
        return;
    }
    window.refreshSongList();
    load (file);
    window.logToChat ("[ui] new project: " + file.getFileNameWithoutExtension() + " (4 starter voices, agent-ready)");
    if (uiPrefBool ("birthOnNew", false) && ! window.isSnapshotRun())
    {
        window.logToChat ("a first take is being born, unasked - KEEP it, PASS it, or comp it down when it lands");
        window.requestFirstTake();
    }
}

void SongController::reload()
{
    if (! session.reloadSong())
        return;
    // Mute set from the tracks' flags, solo set emptied, then delta first,
    // rebuild otherwise (also after the session fell back to a full load).
    session.song() = window.adoptSong (session.song());
    tell ([] (Listener& l) { l.songReplaced(); });
    refreshTitle();
}

void SongController::adoptOutsideVersion (Song theirs)
{
    session.snapshotUndo();
    session.song() = window.adoptSong (std::move (theirs));
    tell ([] (Listener& l) { l.songReplaced(); });
    refreshTitle();
}

//==============================================================================
bool SongController::save()
{
    // The file names each track (a take is matched with the song by it).
    giveTracksIds (session.song().tracks);
    const bool saved = session.saveSong();
    state.trackIdsSaved = state.trackIdsSaved || saved;
    refreshTitle();
    // Every save is a version in the history.
    tell ([saved] (Listener& l) { l.songSaved (saved); });
    return saved;
}

void SongController::saveAndReport()
{
    state.lastSessionProblem.clear();
    state.handSaveFailed = false;
    const bool saved = save();
    if (saved && session.isSaving())
    {
        state.handSaveWaiting = true;
        window.setStatus ("saving " + session.songName() + " ...");
        return;
    }
    reportHandSave (saved);
}

void SongController::reportHandSave (bool saved)
{
    if (! saved)
    {
        // The detail ends with the system's reason ("...: Permission denied").
        const auto& problem = state.lastSessionProblem;
        auto reason = problem.fromLastOccurrenceOf (": ", false, false);
        if (reason.isEmpty())
            reason = problem.isNotEmpty() ? problem : juce::String ("see the chat");
        window.setStatus ("! failed to save " + session.songFile().getFileName() + ": " + reason);
        return;
    }
    // A save refused for another window's version has said so already.
    if (session.conflictCopy() == juce::File())
        window.setStatus ("saved " + session.songName());
}

bool SongController::saveBeforeClose()
{
    // Saves still on the session's writer are the user's too.
    if (session.unsavedCountdown < 0)
        return session.waitForSaves();
    // A KEEP still on its way holds saves for the agent's merge; the window
    // that would merge it is going, so the user's own song goes to the file.
    session.holdSaves (false);
    giveTracksIds (session.song().tracks);
    const bool saved = session.saveSong();
    const bool written = session.waitForSaves();
    refreshTitle();
    return saved && written;
}

void SongController::markEdited()
{
    session.unsavedCountdown = autosaveTicks;
}

void SongController::tickAutosave()
{
    // A hand edit sets the countdown to 30; the song is saved when it runs
    // out, about a second after the last of a series of edits.
    if (session.unsavedCountdown > 0)
    {
        --session.unsavedCountdown;
        if (session.unsavedCountdown == 0)
            save();
    }
}

bool SongController::isDirty() const
{
    return session.unsavedCountdown > 0 || session.isSaveFailing();
}

//==============================================================================
juce::String SongController::titleText() const
{
    const auto& song = session.song();
    // A save that failed leaves the edit off the disk: the mark stays.
    return windowTitleText (session.songName(), song.bpm, song.key, isDirty());
}

void SongController::refreshTitle()
{
    auto title = titleText();
    if (title != state.lastTitle && window.showTitle (title))
        state.lastTitle = title;
}

//==============================================================================
void SongController::undo()
{
    stepHistory (true);
}

void SongController::redo()
{
    stepHistory (false);
}

namespace
{
/** True when both songs hold tracks of the same names in the same order,
    each name once: their tracks pair by name alone (see matchTracks). */
bool pairByName (const Song& a, const Song& b)
{
    if (a.tracks.size() != b.tracks.size())
        return false;
    std::set<juce::String> names;
    for (size_t i = 0; i < a.tracks.size(); ++i)
        if (a.tracks[i].name != b.tracks[i].name || ! names.insert (a.tracks[i].name).second)
            return false;
    return true;
}
} // namespace

void SongController::stepHistory (bool back)
{
    // The window compares the song it leaves with the one it gets. A copy of
    // every note cost more than the step itself on a big song: the song is
    // kept without its notes, which is all the comparisons read while the
    // tracks pair by name; otherwise the state the step left on the other
    // stack is the song before it.
    const auto& song = session.song();
    Song shell = songWithoutTracks (song);
    shell.tracks.reserve (song.tracks.size());
    for (const auto& track : song.tracks)
        shell.tracks.push_back (trackWithoutNotes (track));
    tell ([] (Listener& l) { l.historyStepping(); });
    const auto editsBefore = session.getEditCount();
    if (back)
        session.undo();
    else
        session.redo();

    const Song* before = &shell;
    Song whole;
    const auto& left = back ? session.redoStack() : session.undoStack();
    if (session.getEditCount() == editsBefore)
        before = &session.song(); // nothing to step to: the song stays
    else if (! pairByName (shell, session.song()) && ! left.isEmpty())
    {
        whole = left[left.size() - 1];
        before = &whole;
    }
    tell ([before] (Listener& l) { l.historyStepped (*before); });
    refreshTitle();
}

} // namespace vexadaw

/*
 * Carries the window through a song change: an adapter passes the song controller's callbacks to
 * MainComponent, whose methods refill mutes, edit, lanes, controls and warnings from
 * session.song(). A small song gets its edit at once. A big one goes to the build worker with
 * openingEdit raised, and checkOpenedEdit() completes the opening when that build is over. The
 * audio thread count, the genre of a song and the UI scale are kept in the UI preferences, while
 * the lane view state has its own file, which snapshot runs neither read nor write.
 */
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/UiPrefs.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "program/VexadawEngineBehaviour.h"

#include <cstdio>
#include <malloc.h>
#include <utility>

namespace vexadaw
{

//==============================================================================
// The song side's view of the window and the window's steps when the song
// changes: the adapter only forwards.

class SongWindow final : public SongController::Window, public SongController::Listener
{
public:
    // Holds only a reference, so the MainComponent has to outlive this adapter.
    explicit SongWindow (MainComponent& w)
        : mc (w)
    {
    }

    // SongController::Window
    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void showErrorToast (const juce::String& title) override
    {
        // Only the newest entry is compared: the same title twice in a row shows one toast, while
        // A, B, A pushes three.
        const auto& shown = mc.errorStack.getEntries();
        if (shown.empty() || shown.back().title != title)
            mc.errorStack.push (title);
    }
    bool showTitle (const juce::String& title) override
    {
        // A component without a parent is its own top-level component. That case and a failed cast
        // both return false, so the caller knows no title was set.
        auto* window = dynamic_cast<juce::DocumentWindow*> (mc.getTopLevelComponent());
        if (window == nullptr || window == static_cast<juce::Component*> (&mc))
            return false;
        window->setName (title);
        return true;
    }
    void reportError (int level, const juce::String& message) override { mc.reportError (level, message); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    void refreshSongList() override { mc.refreshSongList(); }
    bool isSnapshotRun() const override { return mc.snapshotRun; }
    Song adoptSong (Song song) override { return mc.live->adoptReloadedSong (std::move (song)); }
    void requestFirstTake() override { mc.producing.requestMakeTrack (mc.chosenGenre(), {}); }

    // SongController::Listener
    void songAboutToSwitch() override { mc.transportCtl.songOpening(); }
    void previousSongLeft() override { mc.clearPendingTake(); }
    void leftoverTakeFound (const juce::String& name) override { mc.openProposal (name); }
    void songChanged (bool anotherSong) override { mc.showOpenedSong (anotherSong); }
    void songReplaced() override { mc.showReplacedSong(); }
    void historyStepping() override
    {
        // Read before the step because historyStepped() passes them on beside the song as it was
        // before.
        muted = mc.live->getMuteSet();
        soloed = mc.live->getSoloSet();
    }
    void historyStepped (const Song& before) override
    {
        // The sets are moved out, so each historyStepped() relies on a historyStepping() just
        // before it to fill them again.
        mc.showHistoryStep (before, std::move (muted), std::move (soloed));
    }
    void songSaved (bool) override
    {
        // Every save is a version in the history.
        if (mc.view.historyOpen)
            mc.loadHistory();
    }

private:
    MainComponent& mc;
    /** The mute and solo sets as they stood before an undo or redo. */
    std::set<int> muted, soloed;
};

std::unique_ptr<SongController::Window> MainComponent::makeSongWindow (MainComponent& window)
{
    return std::make_unique<SongWindow> (window);
}

// Runs for a different song and for the same one opened again; the flag only decides whether the
// master report and the loop are dropped. The mute and solo sets are put in place before the edit
// is built.
void MainComponent::showOpenedSong (bool anotherSong)
{
    const auto& name = session.songName();
    restoreSongGenre();
    // The master check's verdict and the loop region were the song left
    // behind's (the producer's context would name bars it does not have).
    if (anotherSong)
    {
        panels.rack.masterReport = juce::var();
        panels.rack.repaint();
        transportCtl.clearLoop();
    }

    // Mutes come from the song's own track flags, by index: with tracks 1 and 3 flagged the set is
    // {1, 3}. Solo is not read from the song and starts empty.
    std::set<int> muted;
    for (int i = 0; i < (int)session.song().tracks.size(); ++i)
        if (session.song().tracks[(size_t)i].muted)
            muted.insert (i);
    live->setMuteSet (std::move (muted));
    live->setSoloSet ({});
    // A big song's edit takes a second or more to build: the build worker
    // does it while the window shows the song from its model, and the song
    // plays once the edit is in place. A small one is built at once (the
    // snapshot harness always builds at once).
    const auto& opened = session.song();
    // The copy the worker builds from, made while the song was read.
    auto openedCopy = session.takeLoadedCopy();
    // Either limit alone sends the build to the worker: 33 tracks with few notes, or 4 tracks with
    // 30001 notes. Exactly 32 tracks and 30000 notes still build at once.
    size_t events = 0;
    for (const auto& track : opened.tracks)
        events += track.notes.size();
    openingStartMs = juce::Time::getMillisecondCounterHiRes();
    transportCtl.newEditComing();
    transportCtl.applyClickSettings();
    if (! snapshotRun && (opened.tracks.size() > 32 || events > 30000))
    {
        openingEdit = true;
        if (openedCopy != nullptr)
            live->buildEditInBackground (std::move (openedCopy));
        else
            live->buildEditInBackground (opened);
    }
    else
    {
        // Also drops a flag left up by an earlier big song, so checkOpenedEdit() does not run the
        // closing steps for this one.
        openingEdit = false;
        live->rebuildEdit (opened);
        if (perfEnabled)
        {
            std::printf ("PERF opened ms=%.1f tracks=%d\n", juce::Time::getMillisecondCounterHiRes() - openingStartMs,
                         (int)opened.tracks.size());
            std::fflush (stdout);
        }
    }

    loadViewState();
    view.laneScale = viewState.laneScale;
    refreshTempoLabel();
    // The controls are filled without notification, so showing stored values does not call their
    // change handlers as if the user had edited them.
    swingSlider.setValue (session.song().swingAmount, juce::dontSendNotification);
    songBox.setText (name, juce::dontSendNotification);
    // Opening the same song again keeps the conversation already shown.
    if (name != conversations.getShownSong())
        loadConversation();
    rebuildLanes();
    transportCtl.applyLoopRange();
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
    setStatus (name + "  |  " + juce::String ((int)session.song().tracks.size()) + " tracks");
    // The check looks at the plugins inside the edit, so a background build leaves it to
    // checkOpenedEdit().
    if (! openingEdit)
        reportSilentVoices();
    // Follows the plain status line above, so a track limit warning is the later message of the
    // two.
    warnOfTrackLimit();
    if (view.historyOpen && takeDesk.loadHistory)
        takeDesk.loadHistory();
    refreshChords ({});
    refreshEnergy ({});
}

// Meant to be polled: it returns at once unless a background opening is under way and the rebuild
// has ended. The flag is cleared first, so the closing steps run once per opening.
void MainComponent::checkOpenedEdit()
{
    if (! openingEdit || live->isRebuilding())
        return;
    openingEdit = false;
    // Reading and building a big song leaves a few hundred megabytes of
    // freed parse trees and scratch lists in the allocator's arenas: they go
    // back to the system instead of staying resident.
    malloc_trim (0);
    if (perfEnabled)
    {
        std::printf ("PERF opened ms=%.1f tracks=%d\n", juce::Time::getMillisecondCounterHiRes() - openingStartMs,
                     (int)session.song().tracks.size());
        std::fflush (stdout);
    }
    reportSilentVoices();
    transportCtl.editOpened();
}

// Pairs song track i with audio track i of the edit and stops at the shorter list: 40 song tracks
// against 32 audio tracks check 0 to 31. A "faust" track is listed when its plugin list holds no
// Faust instrument or the first one found has no DSP. Without an edit the list is empty, which
// does not mean that the voices were found.
juce::StringArray MainComponent::silentVoiceTracks() const
{
    juce::StringArray silent;
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return silent;
    const auto& tracks = session.song().tracks;
    for (int i = 0; i < (int)tracks.size() && i < edit->getNumAudioTracks(); ++i)
    {
        const auto& track = tracks[(size_t)i];
        if (track.source.kind != "faust")
            continue;
        auto& plugins = edit->getAudioTracks()[i]->getPluginList();
        FaustInstrumentPlugin* voice = nullptr;
        for (int p = 0; p < plugins.size() && voice == nullptr; ++p)
            voice = dynamic_cast<FaustInstrumentPlugin*> (plugins[p].get());
        if (voice == nullptr || ! voice->hasDsp())
            silent.add (track.name + " ('" + track.source.id + "')");
    }
    return silent;
}

void MainComponent::reportSilentVoices()
{
    if (live->getEdit() == nullptr || snapshotRun)
        return;
    // A voice id this build does not know plays silence: said once, in the
    // status line and the chat, as the console program warns.
    const auto silent = silentVoiceTracks();
    if (silent.isEmpty())
        return;
    const auto text =
        "unknown voice on " + silent.joinIntoString (", ") +
        (silent.size() == 1 ? juce::String (" - it plays silence") : juce::String (" - they play silence")) +
        "; pick a sound from the track's instrument chip";
    reportError (1, text);
    logToChat ("[ui] " + text);
}

// Leaves the engine alone when the user has fixed the count outside the preferences. A stored 6 is
// used as 6; 0, also the value when nothing is stored, picks a default from the number of CPUs.
void MainComponent::applyAudioThreads()
{
    auto* behaviour = dynamic_cast<VexadawEngineBehaviour*> (&engine->getEngineBehaviour());
    if (behaviour == nullptr || audioThreadsSetByUser())
        return;
    const int chosen = (int)uiPrefNumber ("audioThreads", 0);
    behaviour->setLiveAudioThreads (chosen > 0 ? chosen : defaultLiveAudioThreads (juce::SystemStats::getNumCpus()));
}

void MainComponent::setAudioThreads (int threads)
{
    if (audioThreadsSetByUser())
    {
        setStatus ("audio threads are set by VEXADAW_AUDIO_THREADS");
        return;
    }
    // Stored before applyAudioThreads(), which reads the preference back. A request of -2 is
    // stored as 0 and so means automatic.
    setUiPrefNumber ("audioThreads", juce::jmax (0, threads));
    applyAudioThreads();
    if (live->getEdit() != nullptr)
        live->rebuildEdit (shownSong(), LiveEdit::Rebuild::inBackgroundWhilePlaying);
    // Shows the count the engine reports, so an automatic choice appears as its real number and
    // not as 0.
    setStatus ("audio threads: " + juce::String (liveAudioThreads()) + (threads <= 0 ? " (automatic)" : ""));
}

int MainComponent::liveAudioThreads() const
{
    return engine->getEngineBehaviour().getNumberOfCPUsToUseForAudio();
}

// Tracks and buses share one limit. If it were 100, 95 tracks with 5 buses would pass, and a sixth
// bus would bring the warning in both the chat and the status line.
void MainComponent::warnOfTrackLimit()
{
    const auto& song = session.song();
    const int limit = live->getEngine().getEngineBehaviour().getEditLimits().maxNumTracks;
    const int tracks = (int)song.tracks.size(), buses = (int)song.buses.size();
    if (tracks + buses <= limit)
        return;
    const auto text = juce::String (tracks) + " tracks" +
                      (buses > 0 ? " and " + juce::String (buses) + " buses" : juce::String()) +
                      ": the engine plays only the first " + juce::String (limit) + ", the rest stay silent";
    logToChat ("[engine] " + session.songName() + " has " + text);
    setStatus ("too many tracks - " + text);
}

// Unlike showOpenedSong(), this does not call for the genre, view state or conversation to be
// loaded again, and it leaves the edit to hearCurrentSong().
void MainComponent::showReplacedSong()
{
    rebuildLanes();
    warnOfTrackLimit();
    refreshTempoLabel();
    hearCurrentSong();
    refreshChords ({});
    refreshEnergy ({});
}

// The preference holds the genre and its source joined by a bar: "house|x" gives genre "house" and
// source "x". Without a bar the whole text is the genre and the source is empty.
void MainComponent::restoreSongGenre()
{
    const auto stored = uiPrefString ("genreFor:" + session.songName(), {});
    const auto genre = stored.upToFirstOccurrenceOf ("|", false, false);
    genreSource = stored.fromFirstOccurrenceOf ("|", false, false);

    if (genre.isEmpty())
    {
        // With nothing stored, the box returns to the item with id 1, so the previous song's genre
        // does not linger.
        genreBox.setSelectedId (1, juce::dontSendNotification);
        genreSource.clear();
        return;
    }

    for (int i = 0; i < genreBox.getNumItems(); ++i)
        if (genreBox.getItemText (i) == genre)
        {
            genreBox.setSelectedId (genreBox.getItemId (i), juce::dontSendNotification);
            return;
        }
    // A stored genre that is not among the items is still shown, as plain text in the box.
    genreBox.setText (genre, juce::dontSendNotification);
}

//==============================================================================
void MainComponent::loadViewState()
{
    // Reset first, so a snapshot run gets the defaults and not the values of the song shown
    // before.
    viewState = {};
    if (! snapshotRun)
        viewState = ViewState::load (ViewState::defaultFile(), session.songName());
}

void MainComponent::saveViewState()
{
    if (! snapshotRun)
        ViewState::save (ViewState::defaultFile(), session.songName(), viewState);
}

void MainComponent::setUiScale (double scale)
{
    // The clamped value is the one applied, stored and reported: a request of 2.0 becomes 1.75 and
    // reads 175%.
    uiScale = juce::jlimit (0.75, 1.75, scale);
    juce::Desktop::getInstance().setGlobalScaleFactor ((float)uiScale);
    setUiPrefNumber ("uiScale", uiScale);
    setStatus ("UI scale " + juce::String (juce::roundToInt (uiScale * 100.0)) +
               "% (whole program - View menu or ctrl+shift+= / -)");
}

} // namespace vexadaw

#include "MainComponent.h"

// The time machine: the history panel's wiring, reading the log, the
// statistics tool and staging an earlier version as the take under review.

namespace vexadaw
{

void MainComponent::setUpHistory()
{
    auto& tm = stage.timeMachine;
    tm.onStatus = [this] (const juce::String& text) { setStatus (text); };
    tm.onOpenProposal = [this] (const juce::String& name) { openProposal (name); };

    auto& panel = panels.history;
    panel.onPick = [this] (const juce::String& rev, const juce::String& path)
    {
        if (rev.isNotEmpty())
            previewVersion (rev, path);
        else
            backToNow();
    };
    panel.onScope = [this] (bool allSongs)
    {
        stage.historyAllSongs = allSongs;
        loadHistory();
    };
    panel.onClose = [this] { setHistoryShown (false); };

    takeDesk.loadHistory = [this] { loadHistory(); };
    takeDesk.clearHistorySelection = [this]
    {
        stage.timeMachine.forgetStaged();
        panels.history.setPreviewRev ({});
    };
    edits.showHistory = [this] (int track)
    {
        stage.historyAllSongs = false;
        setHistoryShown (true);
        const auto& tracks = session.song().tracks;
        panels.history.setFilter (juce::isPositiveAndBelow (track, (int)tracks.size()) ? tracks[(size_t)track].name
                                                                                       : juce::String());
    };
    commands["view.history"] = [this] (const juce::var&) { setHistoryShown (! view.historyOpen); };
}

void MainComponent::setHistoryShown (bool shown)
{
    view.historyOpen = shown;
    if (onHistoryShownChanged)
        onHistoryShownChanged (shown);
    if (shown)
        loadHistory();
    resized();
    repaint();
    if (shown && panels.history.isShowing())
        panels.history.grabKeyboardFocus();
}

void MainComponent::loadHistory()
{
    const bool all = stage.historyAllSongs;
    auto log = stage.timeMachine.loadHistory (all);
    const bool any = ! log.revs.empty();

    // Read again for the list already shown (after a save or a KEEP): the
    // versions it knows keep their statistics until the tool answers anew,
    // so the storyline does not blink out.
    auto& panel = panels.history;
    if (panel.getSongName() == session.songName() && panel.isAllSongs() == all)
        for (auto& rev : log.revs)
            for (const auto& shown : panel.getRevs())
                if (shown.hasStats && shown.sha == rev.sha && shown.path == rev.path)
                {
                    rev = shown;
                    break;
                }

    panel.setHistory (std::move (log.revs), session.songName(), all, log.summary, log.trackNames);
    if (log.status.isNotEmpty())
        setStatus (log.status);
    if (! all && any)
        startHistoryStats();
}

void MainComponent::startHistoryStats()
{
    if (stage.timeMachine.statsRunning())
    {
        // Its records would miss what was just read: it runs again after.
        stage.statsStale = true;
        return;
    }
    stage.statsStale = false;
    if (stage.timeMachine.startStats())
    {
        stage.statsSong = session.songName();
        later (300, [this] { pollHistoryStats(); });
    }
}

void MainComponent::pollHistoryStats()
{
    std::vector<HistoryRev> records;
    if (! stage.timeMachine.pollStats (records))
    {
        if (stage.timeMachine.statsRunning())
            later (300, [this] { pollHistoryStats(); });
        return;
    }
    if (stage.statsStale)
    {
        if (view.historyOpen && ! stage.historyAllSongs)
            startHistoryStats();
        return;
    }
    if (records.empty() || ! view.historyOpen || stage.historyAllSongs)
        return;
    // Records of a song left meanwhile would be shown under the new one's
    // name: dropped, and the tool asked again for the song shown now.
    if (stage.statsSong != session.songName())
    {
        if (! panels.history.getRevs().empty())
            startHistoryStats();
        return;
    }
    juce::StringArray names;
    for (const auto& t : session.song().tracks)
        names.add (t.name);
    panels.history.setHistory (std::move (records), session.songName(), false, {}, names);
    panels.history.setPreviewRev (stage.timeMachine.previewRev());
}

juce::String MainComponent::keepCaption() const
{
    if (takeDesk.previewLabel.isNotEmpty())
        return "RESTORE: " + takeDesk.previewLabel;
    const auto prompt = agent.getLastPrompt().trim();
    return prompt.isNotEmpty() ? "KEEP: " + prompt : juce::String ("KEEP");
}

void MainComponent::recordKeep (const juce::String& caption)
{
    if (! session.recordVersion (caption))
        logToChat ("[ui] the verdict could not be recorded in the journal of " + session.songName() +
                   " - the history will not list it");
}

void MainComponent::previewVersion (const juce::String& rev, const juce::String& path)
{
    // A staged version carries no surgical receipt of its own.
    const auto surgical = takeDesk.surgical;
    takeDesk.surgical = juce::var();
    if (! stage.timeMachine.previewVersion (rev, path, take.takePending))
    {
        takeDesk.surgical = surgical;
        return;
    }
    takeDesk.previewLabel = rev;
    panels.history.setPreviewRev (rev);
    if (! take.auditioningTake)
        toggleListen();
    if (auto* edit = live->getEdit(); edit != nullptr && ! edit->getTransport().isPlaying())
        transportCtl.togglePlay();
    updateGhostPanes();
}

} // namespace vexadaw

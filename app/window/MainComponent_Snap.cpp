// The snapshot harness's side of the main component: the named views every
// shot starts from, the sample error toasts, plug-in face shots, the
// accessibility census and the state lines. The scenes that call these run
// from SnapshotRun.cpp.
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/ProjectRoot.h"
#include "selftest/Census.h"
#include "selftest/FaceShots.h"
#include "selftest/StagedContent.h"

#include <cstdio>
#include <typeinfo>

namespace vexadaw
{
namespace
{
/** A panel slot still holding its empty placeholder. */
bool isPlaceholder (const juce::Component& c)
{
    return typeid (c) == typeid (juce::Component);
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}
} // namespace

juce::String MainComponent::snapPendingReason (const juce::String& v) const
{
    if (v == "live" && isPlaceholder (panels.liveGrid))
        return "the live grid has not landed";
    if (v == "history" && isPlaceholder (panels.history))
        return "the history panel has not landed";
    return {};
}

void MainComponent::snapScene (const juce::String& v)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool keepAgentMode = environmentValue ("VEXADAW_SNAP_AGENTMODE").has_value();
    const bool agentLike = v == "agent" || v == "morph";

    auto setAgentMode = [this] (bool on)
    {
        agentButton.setToggleState (on, juce::dontSendNotification);
        view.agentMode = on;
        if (hooks.updateGhostPanes)
            hooks.updateGhostPanes();
    };
    auto closeSidePanels = [this] (bool rack, bool history, bool tune)
    {
        if (rack)
            view.rackOpen = hand.rackVisible = false;
        if (history && view.historyOpen)
            setHistoryShown (false);
        if (tune)
            view.tuneLabOpen = hand.tuneVisible = false;
    };
    // The centre's toggles as a click on them would set them.
    auto setCentre = [this] (bool mix, bool liveGrid)
    {
        if (hand.mixOn != mix)
        {
            mixButton.setToggleState (mix, juce::dontSendNotification);
            centreToggleClicked (true);
        }
        if (hand.liveOn != liveGrid)
        {
            liveButton.setToggleState (liveGrid, juce::dontSendNotification);
            centreToggleClicked (false);
        }
    };

    // 1. The docked roll stays only for the roll views. It closes all the
    // way, so no later view change closes it again, and unsaved: a view
    // shows the song, it never writes it.
    if ((hand.rollShown || view.centre == CentreView::pianoRoll) && ! v.startsWith ("roll"))
        backFromRoll (false);

    // 2. Agent mode off outside the agent views.
    if (! agentLike && (agentButton.getToggleState() || view.veilAlpha > 0.001f) && ! keepAgentMode)
    {
        setAgentMode (false);
        view.veilAlpha = panels.stageVeil.alpha = 0.0f;
        panels.stageVeil.setVisible (false);
    }

    // 3. The made-up take goes when another view comes.
    if (v != "agent" && snap.stagedTake)
    {
        snap.stagedTake = false;
        clearPendingTake();
        panels.deck.finishHide();
    }

    // 4. The centre.
    if (v == "live")
    {
        setCentre (false, true);
        // Track 0's first cell paints as playing, part-way through.
        auto& grid = panels.liveGrid;
        grid.previewPlayingTrack = 0;
        grid.previewPlayingScene = 0;
        grid.previewProgress = 0.62;
        grid.repaint();
        // Shown, never saved: no autosave countdown starts.
        selftest::stageFollowActions (session.song());
    }
    else if (v == "mix")
        setCentre (true, false);
    else if (v == "score")
    {
        setCentre (false, false);
        showScore (true);
    }
    else
    {
        setCentre (false, false);
        if (hand.scoreShown)
            showScore (false);
    }

    // 5. The panels of the view.
    const auto& song = session.song();
    if (v == "rack")
    {
        closeSidePanels (false, true, false);
        int target = 0;
        for (size_t i = 0; i < song.tracks.size(); ++i)
            if (! song.tracks[i].fx.empty())
            {
                target = (int)i;
                break;
            }
        openRack (0, target);
    }
    else if (v == "rackmaster")
    {
        closeSidePanels (false, true, false);
        setCentre (true, false);
        openRack (2, 0);
        panels.rack.masterReport = selftest::sampleMasterVerdict();
        panels.rack.checkRunning = false;
        panels.rack.repaint();
    }
    else if (v == "history")
    {
        closeSidePanels (true, false, false);
        stage.historyAllSongs = false;
        setHistoryShown (true);
        // Blocks the message thread by design: the shot must show the
        // statistics, so it waits for the tool, at most 300 polls (60 s).
        for (int i = 0; i < 300 && stage.timeMachine.statsRunning(); ++i)
        {
            juce::Thread::sleep (200);
            pollHistoryStats();
        }
    }
    else if (v == "roll")
    {
        closeSidePanels (true, false, false);
        if (view.centre != CentreView::pianoRoll && ! song.tracks.empty())
        {
            int track = 0;
            for (size_t i = 0; i < song.tracks.size(); ++i)
                if (! song.tracks[i].notes.empty())
                {
                    track = (int)i;
                    break;
                }
            editTrackInRoll (track, true);
            panels.pianoRoll.loopStart = 4.0;
            panels.pianoRoll.loopEnd = 12.0;
            panels.pianoRoll.setPlayhead (6.0);
        }
    }
    else if (v == "rolltop" || v == "rollbot")
    {
        auto& roll = panels.pianoRoll;
        roll.scrollY = v == "rolltop" ? 0.0 : roll.maxScrollY();
        roll.clampScrollY();
        if (v == "rollbot")
            roll.auditionNote (12, 0.8);
        roll.repaint();
    }
    else if (v == "tune")
    {
        closeSidePanels (true, true, false);
        openTuneLab();
    }
    else if (v == "sounds")
    {
        closeSidePanels (true, true, true);
        view.filesOn = false;
        setSoundsShown (true);
    }
    else if (v == "bay")
    {
        closeSidePanels (true, true, true);
        openConnectorBay();
    }
    else if (v == "agent")
    {
        closeSidePanels (true, false, false);
        if (! take.liveTakeStreaming && ! hasPendingTake() && ! song.tracks.empty())
        {
            lanesState.takeSong = selftest::madeUpTake (song);
            lanesState.takeDiff = diffSongs (song, lanesState.takeSong);
            take.liveTakeStreaming = true;
            snap.stagedTake = true;
            rebuildLanes();
            for (auto& lane : panels.lanes.getLanes())
            {
                lane->refreshBindings();
                lane->repaint();
            }
            updateProposalDeck();
            scoreGhosts();
            syncProposalDeck();
        }
        setAgentMode (true);
        view.veilAlpha = panels.stageVeil.alpha = 1.0f;
    }
    else if (v == "morph")
    {
        closeSidePanels (true, false, false);
        if (agentButton.getToggleState())
            setAgentMode (false);
        view.veilAlpha = 0.35f;
        panels.stageVeil.alpha = view.veilAlpha;
        panels.stageVeil.setOpaque (false);
    }
    else
        closeSidePanels (true, false, false);

    if (v != "sounds" && view.soundsOn)
        setSoundsShown (false);

    resized();
    // The ghost panes follow the lanes' new places (the stage hides them in
    // agent mode), as the next stage tick would do.
    updateGhostPanes();
    // The agent view's controls above the veil, as the fade-in raises them.
    if (v == "agent")
        raiseAgentLayer();
    // The layout hides the veil once agent mode is off; the part-way view
    // shows it where agent mode would place it, at this alpha.
    if (v == "morph")
    {
        auto state = makeLayoutState();
        state.agentOn = true;
        panels.stageVeil.setBounds (layoutWindow (state).stageVeil);
        panels.stageVeil.setVisible (true);
        panels.stageVeil.repaint();
    }
    repaint();
}

void MainComponent::snapPushErrors()
{
    struct Toast
    {
        const char* title;
        const char* action;
    };
    const Toast toasts[] = { { "export failed: render returned 1", "Log" },
                             { "can't read vocals.m4a (install ffmpeg)", "" },
                             { "REAPER bridge: parse error at line 40", "" },
                             { "no audio input device on this machine", "" } };
    for (const auto& t : toasts)
    {
        if (juce::String (t.action).isNotEmpty())
            errorStack.push (t.title, t.action, [] {});
        else
            errorStack.push (t.title);
        logToChat (juce::String ("[error] ") + t.title);
    }
}

void MainComponent::snapshotPluginFaces (const juce::File& folder)
{
    const auto request = environmentValue ("VEXADAW_SNAP_FACES");
    if (! request || live == nullptr || live->getEdit() == nullptr)
        return;

    const auto& song = session.song();
    for (const auto& item : selftest::parseFaceRequest (*request))
        for (size_t t = 0; t < song.tracks.size(); ++t)
        {
            if (song.tracks[t].name != item.trackName)
                continue;
            auto plugin = live->enginePluginFor ((int)t, item.slot);
            if (plugin == nullptr)
                continue;
            const auto identity = selftest::identifyFace (*plugin, song.tracks[t].source.id);
            const auto shot = selftest::writeFaceShot (plugin, identity, item.trackName, folder);
            printLine (shot.faceLine);
            if (shot.wroteLine)
                printLine (*shot.wroteLine);
        }
}

bool MainComponent::snapExportScore (const juce::File& pdf)
{
    return panels.scorePage.exportPdf (pdf);
}

juce::String MainComponent::a11yCensusDump() const
{
    return selftest::takeCensus (*this).text();
}

juce::String MainComponent::snapGroupsLine() const
{
    juce::String line;
    line << "groups=" << (int)groups.groupBars.size();
    for (const auto& g : groups.laneGroups)
        line << " " << g.name << ":" << g.laneCount << (viewState.folds.count (g.name) > 0 ? "(folded)" : "");
    int visible = 0;
    const int lanes = panels.lanes.getNumLanes();
    for (const auto& lane : panels.lanes.getLanes())
        if (lane->isVisible() && lane->getHeight() > 0)
            ++visible;
    line << " lanes=" << lanes << " vis=" << visible << " hidden=" << (lanes - visible);
    return line;
}

} // namespace vexadaw

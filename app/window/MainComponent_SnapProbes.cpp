// The snapshot suite's probes on the real panels: the history panel over
// agent mode, tall lanes under it, the take streaming while it is
// auditioned, the deck's row after a KEEP, and the song box pressed twice.
// The lines are spelled by selftest/ProbeLines.h; the scenes that call
// these run from SnapshotRun.cpp.
#include "MainComponent.h"

#include "selftest/ProbeLines.h"

namespace vexadaw
{

void MainComponent::snapOpenHistory()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! view.historyOpen)
        setHistoryShown (true);
    else
        loadHistory();
    raiseAgentLayer();
    resized();
    repaint();
}

juce::String MainComponent::snapAgentLine() const
{
    selftest::AgentLineInput in;
    in.agentMode = view.agentMode;
    in.historyVisible = panels.history.isVisible();
    in.veilIndex = getIndexOfChildComponent (&panels.stageVeil);
    in.historyIndex = getIndexOfChildComponent (&panels.history);
    in.historyBounds = panels.history.getBounds();
    in.engineRoom = panels.factoryPort.getBounds();
    return selftest::agentLine (in);
}

juce::String MainComponent::snapLanesLine() const
{
    selftest::LanesLineInput in;
    for (const auto& lane : panels.lanes.getLanes())
    {
        selftest::LaneGeometry g;
        g.visible = lane->isVisible();
        g.bounds = getLocalArea (lane->getParentComponent(), lane->getBounds());
        g.bandTop = lane->bandTop;
        g.bandBottom = lane->bandBottom;
        in.lanes.push_back (g);
    }
    for (const auto& bar : groups.groupBars)
        if (bar->isVisible())
            in.visibleGroupBars.push_back (getLocalArea (bar->getParentComponent(), bar->getBounds()));
    in.laneArea = layout.laneSpace;
    in.historyVisible = panels.history.isVisible();
    in.laneScale = view.laneScale;
    return selftest::lanesLine (in);
}

bool MainComponent::snapScrollLanes (double fraction)
{
    auto& scroll = groups.laneScrollV;
    if (! scroll.isVisible())
        return false;
    const double room = scroll.getMaximumRangeLimit() - scroll.getCurrentRangeSize();
    scroll.setCurrentRangeStart (juce::jmax (0.0, room) * fraction, juce::sendNotificationSync);
    return true;
}

juce::String MainComponent::snapAudStreamLine() const
{
    // Bound to a track of whichever song the lanes show (the take's while it
    // is auditioned); a lane left without one paints as an empty row.
    int modeled = 0;
    for (const auto& lane : panels.lanes.getLanes())
        if (lane->track != nullptr)
            ++modeled;
    return selftest::audStreamLine (panels.lanes.getNumLanes(), modeled, take.auditioningTake, take.liveTakeStreaming);
}

juce::String MainComponent::snapDeckLine() const
{
    return panels.deck.lineForSnapshot();
}

juce::String MainComponent::snapSongBoxDoublePress()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto press = [this]
    {
        songBox.showPopup();
        return std::make_pair (songPicker != nullptr, songBox.isPopupActive());
    };
    const auto [first, latch1] = press();
    closeSongPicker();
    const auto [second, latch2] = press();
    closeSongPicker();
    return selftest::songPickLine (first, latch1, second, latch2);
}

void MainComponent::snapSettleAndAudition()
{
    JUCE_ASSERT_MESSAGE_THREAD
    panels.pianoRoll.stopAudition();
    saveSong();
    stopTransport();
    live->rebuildEdit (session.song());
    hand.rollShown = false;
    showRoll (false);
    rebuildLanes();
    if (! take.auditioningTake)
        toggleListen();
}

void MainComponent::snapFixedListening()
{
    panels.deck.setAnalysis (-6.16, -24.65, 0);
    repaint();
}

} // namespace vexadaw

// The snapshot suite's probes on the real panels, through WindowUnderTest.
#include "selftest/WindowProbes.h"

#include "agent/take/ProposalDeck.h"
#include "arrange/FactoryPort.h"
#include "arrange/HistoryPanel.h"
#include "arrange/StageVeil.h"
#include "arrange/LanePanel.h"
#include "editors/roll/PianoRollEditor.h"
#include "live/LiveEdit.h"
#include "selftest/ProbeLines.h"
#include "session/SongSession.h"

namespace vexadaw::selftest
{

// setHistoryShown is called only from hidden; a panel that is already open goes through
// loadHistory instead, so either way this ends with the history showing.
void openHistoryOverAll (WindowUnderTest& w)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! w.isHistoryShown())
        w.setHistoryShown (true);
    else
        w.loadHistory();
    w.raiseAgentLayer();
    w.layOut();
    w.root().repaint();
}

juce::String probeAgentLine (WindowUnderTest& w)
{
    auto& root = w.root();
    auto& history = w.historyPanel();
    AgentLineInput in;
    in.agentMode = w.isAgentMode();
    in.historyVisible = history.isVisible();
    // JUCE keeps children in back-to-front order, so the higher index is drawn on top. Both
    // indices come from the same root, which makes them comparable; a component that is not a
    // direct child of the root gives -1.
    in.veilIndex = root.getIndexOfChildComponent (&w.stageVeil());
    in.historyIndex = root.getIndexOfChildComponent (&history);
    in.historyBounds = history.getBounds();
    in.engineRoom = w.engineRoom().getBounds();
    return selftest::agentLine (in);
}

juce::String probeLanesLine (WindowUnderTest& w)
{
    auto& root = w.root();
    LanesLineInput in;
    for (const auto& lane : w.lanes().getLanes())
    {
        LaneGeometry g;
        g.visible = lane->isVisible();
        // Lane bounds are relative to the lane's own parent, so they are converted to root
        // coordinates before being listed beside the group bars, which get the same conversion. A
        // lane at y 40 in a parent at y 100 of the root is recorded at y 140.
        g.bounds = root.getLocalArea (lane->getParentComponent(), lane->getBounds());
        g.bandTop = lane->bandTop;
        g.bandBottom = lane->bandBottom;
        in.lanes.push_back (g);
    }
    for (auto* bar : w.groupBars())
        if (bar->isVisible())
            in.visibleGroupBars.push_back (root.getLocalArea (bar->getParentComponent(), bar->getBounds()));
    in.laneArea = w.laneArea();
    in.historyVisible = w.historyPanel().isVisible();
    in.laneScale = w.laneScale();
    return selftest::lanesLine (in);
}

bool scrollLanes (WindowUnderTest& w, double fraction)
{
    auto& scroll = w.laneScrollBar();
    if (! scroll.isVisible())
        return false;
    // The start can travel only as far as the limit less the visible size: with a limit of 1000
    // and a size of 400, fraction 0.5 gives 300. When everything fits, the travel is held at zero
    // instead of going negative.
    const double room = scroll.getMaximumRangeLimit() - scroll.getCurrentRangeSize();
    scroll.setCurrentRangeStart (juce::jmax (0.0, room) * fraction, juce::sendNotificationSync);
    return true;
}

juce::String probeAudStreamLine (WindowUnderTest& w)
{
    // Bound to a track of whichever song the lanes show (the take's while it
    // is auditioned); a lane left without one paints as an empty row.
    int modeled = 0;
    for (const auto& lane : w.lanes().getLanes())
        if (lane->track != nullptr)
            ++modeled;
    return selftest::audStreamLine (w.lanes().getNumLanes(), modeled, w.isTakeAuditioned(), w.isTakeStreaming());
}

juce::String songBoxDoublePress (WindowUnderTest& w)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto press = [&w]
    {
        // Both flags are read straight after the popup is asked for, before the picker is closed,
        // so a latch left over from the first press shows up in the second pair.
        auto& box = w.songBox();
        box.showPopup();
        return std::make_pair (w.isSongPickerOpen(), box.isPopupActive());
    };
    const auto [first, latch1] = press();
    w.closeSongPicker();
    const auto [second, latch2] = press();
    w.closeSongPicker();
    return songPickLine (first, latch1, second, latch2);
}

void settleWindow (WindowUnderTest& w)
{
    JUCE_ASSERT_MESSAGE_THREAD
    w.pianoRoll().stopAudition();
    // The transport stops before the edit is rebuilt, and the lanes are rebuilt last.
    w.saveSong();
    w.stopTransport();
    w.liveEdit().rebuildEdit (w.session().song());
    w.hideRoll();
    w.rebuildLanes();
}

void settleAndAudition (WindowUnderTest& w)
{
    settleWindow (w);
    // toggleListen flips the state, so without this test a take that is already auditioned would
    // be switched off.
    if (! w.isTakeAuditioned())
        w.toggleListen();
}

void fixedListening (WindowUnderTest& w)
{
    w.deck().setAnalysis (-6.16, -24.65, 0);
    w.root().repaint();
}

} // namespace vexadaw::selftest

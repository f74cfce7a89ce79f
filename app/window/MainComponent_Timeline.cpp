#include "MainComponent.h"

#include "TimelineMaths.h"
#include "core/ProjectRoot.h"

#include <algorithm>

namespace vexadaw
{

//==============================================================================
// Seeking and the view

void MainComponent::navigatorScrollTo (double beat)
{
    hand.scroll = beat;
    syncTimelineView();
}

void MainComponent::showViewSpan (double start, double beats)
{
    const auto v = viewForSpan (start, beats, layout.laneSpace.getWidth(), canvasWidth(), session.song().totalBeats());
    if (! v)
        return;
    hand.zoom = v->zoom;
    hand.scroll = v->scroll;
    syncTimelineView();
}

void MainComponent::rulerSeek (double beat)
{
    if (live->getEdit() == nullptr)
        return;
    transportCtl.seekToBeat (beat);
    const double shownBeats = (getWidth() - 300) / std::max (hand.zoom, 0.01);
    if (beat < hand.scroll || beat > hand.scroll + shownBeats)
    {
        hand.scroll = std::max (0.0, beat - 8.0);
        syncTimelineView();
    }
}

void MainComponent::hearStripSeek (double fraction)
{
    if (live->getEdit() == nullptr || ! std::isfinite (fraction))
        return;
    const auto& song = take.auditioningTake ? lanesState.takeSong : session.song();
    const double target = juce::jlimit (0.0, 1.0, fraction) * song.totalBeats();
    transportCtl.seekToBeat (target);
    setStatus ("-> bar " + juce::String ((int)std::floor (shownSong().barAtBeat (target) + 1.0e-9) + 1));
}

void MainComponent::commitRulerSections (std::vector<SongSection>& rulerCopy)
{
    session.snapshotUndo();
    auto& sections = session.song().sections;
    sections = rulerCopy;
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const auto& a, const auto& b) { return a.startBar < b.startBar; });
    rulerCopy = sections;
    songs.save();
    panels.ruler.repaint();
}

void MainComponent::stepLaneHeight (int direction)
{
    view.laneScale = stepLaneScale (view.laneScale, direction);
    viewState.laneScale = view.laneScale;
    saveViewState();
    resized();
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
}

void MainComponent::snapChosen (int selectedId)
{
    hand.pianoRollSnap = snapStepForId (selectedId);
    // The lanes snap by the box from now on, not only after the next rebuild.
    lanesState.snapItemId = selectedId;
    const double laneSnap = juce::jmax (0.25, snapStepForItem (selectedId));
    for (int i = 0; i < panels.lanes.getNumLanes(); ++i)
        if (panels.lanes.getKind (i) == LanePanel::Kind::song)
            panels.lanes.getLane (i)->snapBeats = laneSnap;
}

//==============================================================================
// The editors

// The one way out of the roll (its back button, Escape, the header's view
// segments, the View menu, a drop): its edits are saved, the engine rebuilt
// from the song, a key it still sounds stopped, and the arrangement's keys
// and drops work again.
void MainComponent::backFromRoll (bool saveFirst)
{
    panels.pianoRoll.stopAudition();
    if (saveFirst)
        songs.save();
    transportCtl.stop();
    if (live->getEdit() != nullptr)
        live->rebuildEdit (session.song());
    hand.editStale = false;
    hand.rollShown = false;
    showRoll (false);
    rebuildLanes();
}

void MainComponent::exportScore (const juce::String& format)
{
    if (! hooks.runExportTool)
        return;
    if (format == "midi")
        hooks.runExportTool ("midi_bridge.py", ".mid", "export");
    else
        hooks.runExportTool ("musicxml_export.py", ".musicxml", {});
}

//==============================================================================
// Views

int MainComponent::currentView() const
{
    return currentViewIndex (view.agentMode, hand.scoreShown, hand.liveOn, hand.mixOn);
}

void MainComponent::pickView (int v)
{
    if (v == 0)
    {
        // Also when the dock is already open without agent mode (the dock's
        // own toggle, a dive out of the engine room): the segment enters it.
        if (! agentButton.getToggleState() || ! view.agentMode)
        {
            agentButton.setToggleState (true, juce::dontSendNotification);
            view.agentMode = true;
            resized();
        }
        return;
    }
    leaveAgentMode();
    if (hand.rollShown || view.centre == CentreView::pianoRoll)
        backFromRoll();
    if (v == 2)
    {
        // The page reads the song again: it may have changed while another
        // view was shown, and a selection it held would name other notes.
        if (hand.scoreShown && view.centre == CentreView::score)
            return;
        if (hand.mixOn || hand.liveOn)
            setEditorMode (0);
        showScore (true);
        return;
    }
    if (hand.scoreShown)
        showScore (false);
    const int mode = v == 3 ? 1 : v == 4 ? 2 : 0;
    if (hand.mixOn != (mode == 1))
    {
        mixButton.setToggleState (mode == 1, juce::dontSendNotification);
        centreToggleClicked (true);
    }
    if (hand.liveOn != (mode == 2))
    {
        liveButton.setToggleState (mode == 2, juce::dontSendNotification);
        centreToggleClicked (false);
    }
    if (mode == 0)
    {
        view.centre = CentreView::arrange;
        resized();
    }
}

void MainComponent::centreToggleClicked (bool mix)
{
    if (hand.rollShown || view.centre == CentreView::pianoRoll)
        backFromRoll();
    auto& own = mix ? mixButton : liveButton;
    auto& other = mix ? liveButton : mixButton;
    const auto next = clickCentreToggle ({ hand.mixOn, hand.liveOn, true }, mix, own.getToggleState());
    hand.mixOn = next.mixOn;
    hand.liveOn = next.liveOn;
    other.setToggleState (mix ? next.liveOn : next.mixOn, juce::dontSendNotification);
    hand.scoreShown = false;
    view.centre = next.mixOn ? CentreView::mixer : next.liveOn ? CentreView::live : CentreView::arrange;
    laneScroll.setVisible (next.arrangeShown && hand.zoom > 0.0 &&
                           hand.zoom > canvasWidth() / std::max (session.song().totalBeats(), 1.0));
    resized();
    repaint();
}

//==============================================================================
// The song picker

void MainComponent::openSongPicker()
{
    if (songPicker != nullptr)
    {
        closeSongPicker();
        return;
    }
    songPicker = std::make_unique<SongPicker> (projectRoot().getChildFile ("songs"), session.songName());
    juce::Component::SafePointer<MainComponent> safe (this);
    songPicker->onOpen = [safe] (const juce::String& name)
    {
        if (safe == nullptr)
            return;
        safe->closeSongPicker();
        safe->songs.pick (name);
    };
    songPicker->onClose = [safe]
    {
        if (safe != nullptr)
            safe->closeSongPicker();
    };
    addAndMakeVisible (*songPicker);
    songPicker->toFront (false);
    songPicker->setBounds (getLocalBounds());
    songPicker->setAnchor (getLocalArea (songBox.getParentComponent(), songBox.getBounds()));
    songPicker->setVisible (true);
    if (isShowing())
        songPicker->getFilterField().grabKeyboardFocus();
}

void MainComponent::closeSongPicker()
{
    if (songPicker == nullptr)
        return;
    songPicker->setVisible (false);
    // It may be closing from inside one of its own callbacks: deleted later.
    std::shared_ptr<SongPicker> doomed (songPicker.release());
    removeChildComponent (doomed.get());
    juce::MessageManager::callAsync ([doomed] {});
}

} // namespace vexadaw

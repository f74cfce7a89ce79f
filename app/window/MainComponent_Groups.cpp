// Lane groups: runs of neighbouring lanes of one family (drum kit, vocals,
// sketches, spectral voices) gathered under a header bar once the
// arrangement has more than twelve lanes; folding, group mute and solo, the
// lane-height zoom and revealing a lane.
#include "MainComponent.h"

namespace vexadaw
{

namespace
{
// Adapts JUCE's listener interface to a std::function, so that the scroll handling can be a
// lambda. The function is called unchecked: it must be set before the listener is attached,
// because an empty one would throw.
struct ScrollForwarder : juce::ScrollBar::Listener
{
    std::function<void (double)> moved;
    void scrollBarMoved (juce::ScrollBar*, double start) override { moved (start); }
};

constexpr const char* previewHint = "this is the TAKE preview - KEEP to apply it, then edit";
} // namespace

void MainComponent::wireGroups()
{
    auto forwarder = std::make_unique<ScrollForwarder>();
    forwarder->moved = [this] (double start)
    {
        const int y = (int)start;
        // Fractions are cut off first, so a move from 120.2 to 120.7 stays at 120 and costs no
        // layout. This also ends the late notification from revealLane, which has already stored
        // the new position.
        if (y == groups.scrollY)
            return;
        groups.scrollY = y;
        resized();
        if (hooks.updateGhostPanes)
            hooks.updateGhostPanes();
    };
    // The scroll bar keeps only a raw pointer to its listener, so ownership goes to groups before
    // the registration.
    groups.scrollListener = std::move (forwarder);
    groups.laneScrollV.addListener (groups.scrollListener.get());
    groups.laneScrollV.setAutoHide (false);
    addChildComponent (groups.laneScrollV);
}

// Builds one bar per group in the order of laneGroups. refreshGroupBars and placeGroupBars pair
// bars with groups by index alone, so both lists must be filled together.
void MainComponent::rebuildGroups()
{
    // A bar may be rebuilding from inside its own callback: deleted later.
    for (auto& bar : groups.groupBars)
    {
        bar->setVisible (false);
        removeChildComponent (bar.get());
        // The posted lambda does nothing when it runs; its capture holds the last reference, so
        // the bar dies with it on a later turn of the message loop. A shared_ptr is needed because
        // a std::function must be copyable.
        std::shared_ptr<GroupBar> doomed (bar.release());
        juce::MessageManager::callAsync ([doomed] {});
    }
    groups.groupBars.clear();
    groups.laneGroups.clear();

    // Folds and lane scale are read only when the song's name has changed. Other rebuilds keep the
    // values in memory.
    if (session.songName() != groups.viewStateSong)
    {
        loadViewState();
        view.laneScale = viewState.laneScale;
        groups.viewStateSong = session.songName();
    }

    std::vector<juce::String> families;
    for (const auto& lane : panels.lanes.getLanes())
    {
        lane->refreshBindings();
        // A lane without a track still adds an empty entry, so that positions in this list stay
        // equal to lane indices. The groups' firstLane depends on that.
        families.push_back (lane->track != nullptr ? trackFamily (*lane->track) : juce::String());
    }
    groups.laneGroups = findLaneGroups (families);

    const bool preview = take.auditioningTake;
    for (const auto& group : groups.laneGroups)
    {
        auto bar = std::make_unique<GroupBar>();
        bar->name = group.name;
        bar->laneCount = group.laneCount;
        for (int i = group.firstLane; i < group.firstLane + group.laneCount; ++i)
            bar->memberColours.push_back (panels.lanes.getLane (i)->laneColour());

        // The fold handler keeps the family name by value, because folds are stored by name and
        // the group it came from is cleared on the next rebuild.
        const auto family = group.name;
        bar->onFold = [this, family]
        {
            auto& folds = viewState.folds;
            if (folds.count (family) > 0)
                folds.erase (family);
            else
                folds.insert (family);
            saveViewState();
            refreshGroupBars();
            resized();
            if (hooks.updateGhostPanes)
                hooks.updateGhostPanes();
        };
        bar->onWheel = [this] (double delta, bool zoom)
        {
            if (zoom)
            {
                // Only the direction of the wheel counts for zooming; each event is one step,
                // whatever the size of delta.
                zoomLanes (delta > 0.0);
                return;
            }
            auto& scroll = groups.laneScrollV;
            if (! scroll.isVisible())
                return;
            const auto range = scroll.getCurrentRange();
            // One unit of delta scrolls 15 percent of the visible height, but at least 40 pixels:
            // a 600 pixel view moves by 90, a 200 pixel view by 40 instead of 30. A positive delta
            // moves towards the top.
            scroll.setCurrentRangeStart (range.getStart() - std::max (0.15 * range.getLength(), 40.0) * delta,
                                         juce::sendNotificationAsync);
        };
        const int first = group.firstLane, count = group.laneCount;
        // Mute and solo are refused while a take is auditioned. The choice is made when the bar is
        // built, so a change of auditioningTake reaches the bars only with the next rebuild.
        if (preview)
        {
            bar->onMute = [this] (bool) { setStatus (previewHint); };
            bar->onSolo = [this] (bool) { setStatus (previewHint); };
        }
        else
        {
            bar->onMute = [this, first, count] (bool on) { groupMute (first, count, on); };
            bar->onSolo = [this, first, count] (bool on) { groupSolo (first, count, on); };
        }
        addAndMakeVisible (*bar);
        bar->toFront (false);
        groups.groupBars.push_back (std::move (bar));
    }
    refreshGroupBars();
}

// Recomputes what the bars show from the live mute and solo sets, the folds and the lanes' diffs.
// It moves nothing; callers that change a fold must also call resized().
void MainComponent::refreshGroupBars()
{
    const auto& muted = live->getMuteSet();
    const auto& soloed = live->getSoloSet();
    for (size_t g = 0; g < groups.laneGroups.size() && g < groups.groupBars.size(); ++g)
    {
        const auto& group = groups.laneGroups[g];
        auto& bar = *groups.groupBars[g];
        // Mute needs every member, solo just one. For lanes 4 to 6 with 4 and 5 muted and 5
        // soloed, the bar shows solo but not mute. An empty group never counts as muted.
        bool allMuted = group.laneCount > 0, anySoloed = false, touched = false;
        for (int i = group.firstLane; i < group.firstLane + group.laneCount; ++i)
        {
            allMuted = allMuted && muted.count (i) > 0;
            anySoloed = anySoloed || soloed.count (i) > 0;
            if (auto* lane = panels.lanes.getLane (i))
                touched = touched || touchedByTake (lane->diff);
        }
        bar.allMuted = allMuted;
        bar.anySoloed = anySoloed;
        bar.folded = viewState.folds.count (group.name) > 0;
        bar.touchedByTake = touched;
        bar.repaint();
    }
}

// Checks whether the lanes on screen still match the folds after their diffs may have changed, and
// lays out again only on a difference from what placeGroupBars last recorded.
void MainComponent::refreshGroupFolds()
{
    for (const auto& group : groups.laneGroups)
    {
        bool touched = false;
        for (int i = group.firstLane; i < group.firstLane + group.laneCount; ++i)
            if (auto* lane = panels.lanes.getLane (i))
            {
                lane->refreshBindings();
                touched = touched || touchedByTake (lane->diff);
            }
        // A folded group with a lane touched by the take is expected open, so that the change can
        // be seen: folded and touched gives 0, folded and untouched gives 1.
        const juce::uint8 collapse = viewState.folds.count (group.name) > 0 && ! touched ? 1 : 0;
        for (int i = group.firstLane; i < group.firstLane + group.laneCount; ++i)
            if (i < (int)groups.laneHidden.size() && groups.laneHidden[(size_t)i] != collapse)
            {
                refreshGroupBars();
                resized();
                if (hooks.updateGhostPanes)
                    hooks.updateGhostPanes();
                // One mismatch is enough, since the layout just done covers all groups.
                return;
            }
    }
}

// Hands the groups to the layout calculation. The fold is passed on as stored, even for a touched
// group, and hasChange goes beside it for each lane. Group numbers index groupFolded, so the order
// must match laneGroups.
void MainComponent::addGroupsToLayout (LaneStackInput& in) const
{
    in.groupFolded.clear();
    for (size_t g = 0; g < groups.laneGroups.size(); ++g)
    {
        const auto& group = groups.laneGroups[g];
        in.groupFolded.push_back (viewState.folds.count (group.name) > 0);
        for (int i = group.firstLane; i < group.firstLane + group.laneCount && i < (int)in.lanes.size(); ++i)
        {
            in.lanes[(size_t)i].group = (int)g;
            if (auto* lane = panels.lanes.getLane (i))
                in.lanes[(size_t)i].hasChange = touchedByTake (lane->diff);
        }
    }
    in.scrollPosition = groups.scrollY;
}

// Takes the finished layout back into the components: hidden lanes, bar bounds and scroll bar. It
// is the counterpart of addGroupsToLayout and needs layout.lanes to be up to date.
void MainComponent::placeGroupBars()
{
    const auto& stack = layout.lanes;
    groups.laneHidden.assign (stack.lanes.size(), 0);
    for (size_t i = 0; i < stack.lanes.size(); ++i)
        groups.laneHidden[i] = stack.lanes[i].visible ? 0 : 1;
    for (size_t g = 0; g < groups.groupBars.size(); ++g)
    {
        auto& bar = *groups.groupBars[g];
        const auto bounds =
            g < stack.groupBars.size() && layout.arrangeShown ? stack.groupBars[g] : juce::Rectangle<int>();
        bar.setBounds (bounds);
        bar.setVisible (! bounds.isEmpty());
    }

    // The position the layout settled on replaces the requested one, so the scroll listener
    // compares against what is really shown.
    groups.scrollY = stack.scrollPosition;
    auto& scroll = groups.laneScrollV;
    const bool shown = layout.arrangeShown && stack.scrollBarShown;
    if (shown)
    {
        scroll.setBounds (stack.scrollBar);
        // Limits come before the current range, which is constrained to them. With 900 pixels of
        // content and a bar 400 high, the start can reach 500. Both calls are silent because the
        // position comes from the layout itself.
        scroll.setRangeLimits (0.0, (double)stack.totalHeight, juce::dontSendNotification);
        scroll.setCurrentRange ((double)stack.scrollPosition, (double)stack.scrollBar.getHeight(),
                                juce::dontSendNotification);
        scroll.toFront (false);
    }
    scroll.setVisible (shown);
}

// Edits a copy of the mute set and hands it over once, so the lanes change together. Mute is also
// written to the song's tracks, which is why the song is marked as edited.
void MainComponent::groupMute (int firstLane, int laneCount, bool on)
{
    auto& tracks = session.song().tracks;
    auto muted = live->getMuteSet();
    const auto& soloed = live->getSoloSet();
    for (int i = firstLane; i < firstLane + laneCount && i < (int)tracks.size(); ++i)
    {
        if (on)
            muted.insert (i);
        else
            muted.erase (i);
        tracks[(size_t)i].muted = on;
        if (auto* lane = panels.lanes.getLane (i))
        {
            // The buttons only show the new state; a notification would start their own handling
            // for each lane.
            lane->muteButton.setToggleState (on, juce::dontSendNotification);
            lane->soloButton.setToggleState (soloed.count (i) > 0, juce::dontSendNotification);
        }
    }
    live->setMuteSet (std::move (muted));
    live->applyMuteSolo();
    songs.markEdited();
    refreshGroupBars();
    if (hooks.repaintMixer)
        hooks.repaintMixer();
}

// Follows groupMute but leaves the song's tracks alone: solo lives only in the live set, so
// nothing is marked as edited.
void MainComponent::groupSolo (int firstLane, int laneCount, bool on)
{
    const int trackCount = (int)session.song().tracks.size();
    auto soloed = live->getSoloSet();
    const auto& muted = live->getMuteSet();
    for (int i = firstLane; i < firstLane + laneCount && i < trackCount; ++i)
    {
        if (on)
            soloed.insert (i);
        else
            soloed.erase (i);
        if (auto* lane = panels.lanes.getLane (i))
        {
            lane->muteButton.setToggleState (muted.count (i) > 0, juce::dontSendNotification);
            lane->soloButton.setToggleState (on, juce::dontSendNotification);
        }
    }
    live->setSoloSet (std::move (soloed));
    live->applyMuteSolo();
    refreshGroupBars();
    if (hooks.repaintMixer)
        hooks.repaintMixer();
}

void MainComponent::zoomLanes (bool up)
{
    // The second factor is 1 / 1.12, so a step up and a step down cancel out: 1.0, 1.12, 1.0. At
    // the limits they do not: 3.0 is held at 3.2, and the next step down gives about 2.86.
    view.laneScale = juce::jlimit (0.55f, 3.2f, view.laneScale * (up ? 1.12f : 0.89285713f));
    viewState.laneScale = view.laneScale;
    saveViewState();
    resized();
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
}

void MainComponent::revealLane (int index)
{
    if (index < 0 || index >= panels.lanes.getNumLanes())
        return;
    for (const auto& group : groups.laneGroups)
        if (index >= group.firstLane && index < group.firstLane + group.laneCount)
        {
            // erase returns how many names it removed, so the view state is saved only if the
            // group was really folded.
            if (viewState.folds.erase (group.name) > 0)
            {
                saveViewState();
                refreshGroupBars();
            }
            break;
        }
    // Must follow the unfolding: the visibility and automatic height read below come from this
    // layout.
    resized();

    auto& scroll = groups.laneScrollV;
    if (scroll.isVisible() && panels.lanes.getNumLanes() > 0)
    {
        // Where the lane sits in the stack's content, measured from the top
        // of the stack (a group bar above the first lane counts), so that the
        // scroll start and the lane's place are in the same units.
        const auto& stack = layout.lanes;
        const auto rows = panels.lanes.stackRows();
        int y = 0, rel = 0, height = 0;
        for (int i = 0; i <= index && i < (int)rows.size(); ++i)
        {
            // The header's height is added before the hidden lanes are skipped, because a folded
            // group still shows its bar.
            for (size_t g = 0; g < groups.laneGroups.size(); ++g)
                if (groups.laneGroups[g].firstLane == i)
                    y += LaneStackLayout::groupBarHeight;
            if (i < (int)stack.lanes.size() && ! stack.lanes[(size_t)i].visible)
                continue;
            const auto found = view.laneHeights.find (rows[(size_t)i].trackName);
            height = found != view.laneHeights.end() ? found->second : stack.automaticHeight;
            rel = y;
            y += height;
        }
        const int top = (int)scroll.getCurrentRangeStart();
        const int visible = (int)scroll.getCurrentRangeSize();
        // Scrolls as little as needed. With 400 pixels visible from 0, a lane at 450 with height
        // 80 ends at 530, so the start becomes 130. A lane already in full view moves nothing.
        int start = top;
        if (rel < top)
            start = rel;
        else if (rel + height > top + visible)
            start = std::max (0, rel + height - visible);
        if (start != top)
        {
            // Stored before the bar moves, so that resized() uses the new position and the later
            // notification finds nothing to do.
            groups.scrollY = start;
            scroll.setCurrentRangeStart (start, juce::sendNotificationAsync);
            resized();
        }
    }

    if (auto* lane = panels.lanes.getLane (index))
    {
        lane->highlight = true;
        lane->repaint();
    }
    later (450,
           [this, index]
           {
               // Looked up again by index, because the lanes may have been rebuilt during the 450
               // ms.
               if (auto* lane = panels.lanes.getLane (index))
               {
                   lane->highlight = false;
                   lane->repaint();
               }
           });
}

} // namespace vexadaw

/*
 * Builds the arrangement's lanes from the song model, connects their gestures to the owner's
 * LaneActions and draws the playhead above them. A rebuild retires the old lanes, makes song,
 * ghost and bus lanes in that order and gives them a common length; stackRows then describes them
 * to the layout and applyStack places the result by the same indexes. Callbacks hold indexes and
 * look songs up when they fire, so the indexes hold until the next rebuild. Between rebuilds,
 * tickLanes moves the playhead and spends a limited time sharpening bodies that a view change left
 * stretched.
 */
#include "arrange/LanePanel.h"

#include "arrange/AudioPeakCache.h"
#include "song/SongTime.h"

namespace vexadaw
{
namespace
{
/** Calls an action the owner may have left unset. */
template <typename Action, typename... Args>
void callIfSet (const Action& action, Args&&... args)
{
    // Calling an empty std::function throws, so an unset slot is skipped here.
    if (action)
        action (std::forward<Args> (args)...);
}

/** The take diff's row `i` (or, with `ofTakeTrack`, the row of the take's
    track i) while a take streams or waits, else null. */
const TrackDiff* liveTakeDiff (const LaneActions& a, int i, bool ofTakeTrack)
{
    const bool live = (a.takeStreaming && a.takeStreaming()) || (a.takePending && a.takePending());
    const auto* d = live && a.takeDiff ? a.takeDiff() : nullptr;
    if (d == nullptr)
        return nullptr;
    // Without ofTakeTrack, i is already a diff row: a current song's track has its own index as
    // row, and a ghost lane passes its row directly. An auditioned lane counts the take's tracks,
    // which the diff may list in another order, so it needs the lookup. A row outside the diff
    // gives null.
    const int row = ofTakeTrack ? d->rowOfTakeTrack (i) : i;
    return row >= 0 && row < (int)d->tracks.size() ? &d->tracks[(size_t)row] : nullptr;
}
} // namespace

double snapStepForItem (int itemId)
{
    // Items count from 1 and the table from 0: item 5 reads index 4, a quarter of a beat. Ids
    // outside 1 to 6 take the nearest end, so 0 means free placement and 9 gives 0.125.
    static const double steps[] = { 0.0, 4.0, 1.0, 0.5, 0.25, 0.125 };
    return steps[juce::jlimit (0, 5, itemId - 1)];
}

LanePanel::LanePanel (Host& h)
    : host (h)
{
    // Clicks between the lanes fall through to whatever lies behind the panel, while the lanes
    // themselves still receive theirs.
    setInterceptsMouseClicks (false, true);
    audioPeakCache().addChangeListener (this);
    addAndMakeVisible (overlay);
}

LanePanel::~LanePanel()
{
    // At shutdown the cache may already be gone; asking without creating avoids making a new one
    // just to deregister from it.
    if (auto* cache = AudioPeakCache::getInstanceWithoutCreating())
        cache->removeChangeListener (this);
    // Drops a posted deletion of retired lanes; the members are about to delete those lanes
    // anyway.
    cancelPendingUpdate();
    for (auto& lane : lanes)
        lane->detachMeter();
}

void LanePanel::paint (juce::Graphics&) {}

void LanePanel::resized()
{
    // Covering the whole panel makes the overlay's coordinates equal the panel's, so setPlayhead
    // and the overlay's paint can use lane positions unchanged.
    overlay.setBounds (getLocalBounds());
}

// Chooses the song that the lanes' track lookups and bar conversions read. The result can be null,
// also during an audition whose take has no song yet, so callers check it.
const Song* LanePanel::shownSong() const
{
    const bool audition = actions.auditionTake && actions.auditionTake();
    if (audition && actions.takeSong)
        return actions.takeSong();
    return actions.currentSong ? actions.currentSong() : nullptr;
}

// Takes the lanes off the panel without deleting them. Their body images are saved first, then
// meters and callbacks are cut so that nothing reaches the owner through a lane that is on its way
// out.
void LanePanel::retireLanes()
{
    // The bodies the old lanes show wait for the new ones: after an edit of
    // one track, the others find their pictures here.
    bodyCache.clear();
    // Key 0 marks a body that cannot be looked up again, so it is not kept. When two lanes share a
    // key, emplace keeps the first image.
    for (const auto& lane : lanes)
        if (lane->bodyKey != 0 && lane->bodyImage.isValid())
            bodyCache.emplace (lane->bodyKey, lane->bodyImage);
    for (auto& lane : lanes)
    {
        lane->detachMeter();
        lane->clearCallbacks();
        lane->setVisible (false);
        removeChildComponent (lane.get());
        // Moving the pointer leaves the lane at its address, so a callback of that lane which is
        // still running keeps a live object beneath it.
        retired.push_back (std::move (lane));
    }
    lanes.clear();
    kinds.clear();
    // Several rebuilds before the message arrives share one pending update, and handleAsyncUpdate
    // then clears all the lanes retired so far.
    if (! retired.empty())
        triggerAsyncUpdate();
}

void LanePanel::handleAsyncUpdate()
{
    retired.clear();
}

void LanePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // New peaks arrived: clips render again with their waveforms.
    for (auto& lane : lanes)
        if (lane->track != nullptr && ! lane->track->audioClips.empty())
        {
            lane->bodyStale = true;
            lane->repaint (lane->bodyBounds());
        }
}

// Adds a lane with the current view and playhead, so a rebuild does not reset them. The reference
// stays valid while more lanes are added, since the vector moves pointers and not lanes. The
// caller still has to give it a track, wire it and make it visible.
TrackLane& LanePanel::addLane (Kind kind)
{
    lanes.push_back (std::make_unique<TrackLane>());
    // Pushed together with the lane, because getKind and getLane use the same row in two separate
    // vectors.
    kinds.push_back (kind);
    auto& lane = *lanes.back();
    lane.viewStartBeat = viewStart;
    lane.zoom = viewZoom;
    lane.playheadBeat = playhead;
    lane.bodyCache = &bodyCache;
    // The metre conversions of the shown song, looked up at each call.
    lane.beatOfBar = [this] (double bar)
    {
        const auto* song = shownSong();
        // Without a song a bar counts as four beats, so bar 2 is beat 8; barOfBeat uses the
        // matching 0.25 to turn beat 8 back into bar 2.
        return song != nullptr ? song->barToBeat (bar) : bar * 4.0;
    };
    lane.barOfBeat = [this] (double beat)
    {
        const auto* song = shownSong();
        return song != nullptr ? song->barAtBeat (beat) : beat * 0.25;
    };
    return lane;
}

void LanePanel::rebuild (const LaneRebuildState& state)
{
    // An open menu may belong to a lane that is about to be retired, so menus close before the
    // lanes go.
    juce::PopupMenu::dismissAllActiveMenus();
    retireLanes();

    const auto* current = actions.currentSong ? actions.currentSong() : nullptr;
    const auto* take = actions.takeSong ? actions.takeSong() : nullptr;
    const auto* diff = actions.takeDiff ? actions.takeDiff() : nullptr;
    const bool pending = actions.takePending && actions.takePending();
    const bool streaming = actions.takeStreaming && actions.takeStreaming();
    // An audition without a take song counts as none here, so the current song's lanes are built
    // instead.
    const bool audition = actions.auditionTake && actions.auditionTake() && take != nullptr;
    const auto* shown = audition ? take : current;
    const int diffCount = diff != nullptr ? (int)diff->tracks.size() : 0;
    const int currentTracks = current != nullptr ? (int)current->tracks.size() : 0;
    // Lanes get a grid of at least a quarter beat: with snapping off (0) or at 1/32 (0.125) they
    // receive 0.25, while the bar setting stays 4.
    const auto snap = juce::jmax (0.25, snapStepForItem (state.snapItemId));

    // Song lanes.
    if (shown != nullptr)
        for (int i = 0; i < (int)shown->tracks.size(); ++i)
        {
            auto& lane = addLane (Kind::song);
            lane.laneIndex = i;
            lane.setTrack (&shown->tracks[(size_t)i], shown->totalBeats());
            // A section that starts at bar 0 coincides with the lane's left end and gets no
            // boundary of its own.
            for (const auto& s : shown->sections)
                if (s.startBar > 0.0)
                    lane.sectionBeats.push_back (shown->barToBeat (s.startBar));
            // An auditioned take shows its own tracks, each with its row.
            const int row = audition ? diff != nullptr ? diff->rowOfTakeTrack (i) : -1 : i;
            // A take track without a diff row (-1), or any row when there is no diff, leaves the
            // lane without one.
            if (row >= 0 && row < diffCount)
                lane.diff = &diff->tracks[(size_t)row];
            lane.bpm = shown->bpm;
            lane.snapBeats = snap;
            lane.headerLit = i == state.primaryTrack || state.selectedTracks.count (i) > 0;
            lane.muteButton.setToggleState (state.muted.count (i) > 0, juce::dontSendNotification);
            lane.soloButton.setToggleState (state.soloed.count (i) > 0, juce::dontSendNotification);
            wireSongLane (lane, i, audition);
            addAndMakeVisible (lane);
        }

    // Ghost lanes: the take's tracks the current song lacks, the diff's
    // rows after the song's tracks.
    ghostLaneTracks.clear();
    std::vector<int> ghostRows;
    // With 3 current tracks and 5 diff rows, rows 3 and 4 are the candidates. Rows that map to no
    // valid take track are passed over, so a ghost's position in ghostLaneTracks can differ from
    // its row distance.
    if ((streaming || pending) && ! audition && take != nullptr)
        for (int row = currentTracks; row < diffCount; ++row)
            if (const int t = diff->takeTrackOf (row); t >= 0 && t < (int)take->tracks.size())
            {
                ghostRows.push_back (row);
                ghostLaneTracks.push_back (take->tracks[(size_t)t]);
            }
    if (! ghostRows.empty())
    {
        const double length = juce::jmax (take->totalBeats(), current != nullptr ? current->totalBeats() : 0.0);
        // A second loop, because each lane gets a pointer into ghostLaneTracks: a push_back after
        // that could move the tracks and leave the pointer dangling.
        for (size_t k = 0; k < ghostRows.size(); ++k)
        {
            const int row = ghostRows[k];
            auto& lane = addLane (Kind::ghost);
            // The index is the diff row, not the position k: the second ghost after 3 current
            // tracks may be row 4 while k is 1.
            lane.laneIndex = row;
            lane.setTrack (&ghostLaneTracks[k], length);
            lane.bpm = take->bpm;
            lane.diff = &diff->tracks[(size_t)row];
            wireGhostLane (lane, row, (int)k, pending);
            addAndMakeVisible (lane);
        }
    }

    // Bus lanes, from synthetic tracks that stand for the buses.
    busLaneTracks.clear();
    // Bus lanes come from the current song even during an audition, so their mute and solo indexes
    // keep matching the song whose buses they are. As with the ghosts, all tracks are in place
    // before a lane points at one.
    if (current != nullptr)
    {
        busLaneTracks.reserve (current->buses.size());
        for (const auto& bus : current->buses)
        {
            SongTrack t;
            t.name = "bus:" + bus.id;
            t.source.kind = "bus";
            t.source.id = bus.id;
            t.gainDb = bus.gainDb;
            t.fx = bus.fx;
            busLaneTracks.push_back (std::move (t));
        }
        for (int j = 0; j < (int)busLaneTracks.size(); ++j)
        {
            auto& lane = addLane (Kind::bus);
            lane.setTrack (&busLaneTracks[(size_t)j], current->totalBeats());
            // Mute and solo number the buses after the current song's tracks: with 3 tracks, bus 1
            // is index 4. Deleting a bus and setting its volume use the plain bus number j
            // instead.
            const int b = currentTracks + j;
            lane.muteButton.setToggleState (state.muted.count (b) > 0, juce::dontSendNotification);
            lane.soloButton.setToggleState (state.soloed.count (b) > 0, juce::dontSendNotification);
            wireBusLane (lane, j, b);
            addAndMakeVisible (lane);
        }
    }

    // Every lane spans the same timeline, the take's too while one is around.
    double total = current != nullptr ? current->totalBeats() : 16.0;
    if ((streaming || pending || audition) && take != nullptr)
        total = juce::jmax (total, take->totalBeats());
    for (auto& lane : lanes)
    {
        lane->totalBeats = total;
        lane->bodyStale = true;
        // The header's wheel scrolls the lanes, with ctrl it sizes them; the
        // body's plain wheel scrolls the lanes while they do not all fit.
        lane->onHeaderWheel = [this] (double delta, bool zoom)
        {
            if (zoom)
                host.zoomLanes (delta > 0.0);
            else
                host.scrollLanes (delta);
        };
        lane->onScrollWheel = [this] (double delta) { return host.scrollLanes (delta); };
    }
}

// Connects a song lane to the actions. The closures go through a pointer to the panel's actions
// and read the slot at each call, so a slot assigned after the rebuild still takes effect. During
// an audition i counts the take's tracks, otherwise the current song's.
void LanePanel::wireSongLane (TrackLane& lane, int i, bool audition)
{
    auto* a = &actions;
    const auto guard = [a] { callIfSet (a->guard, LaneGuards::auditionedTake); };

    lane.trackSource = [this, i]() -> const SongTrack*
    {
        // The song may have lost tracks since the rebuild; an index past its end gives null rather
        // than a stale track.
        const auto* song = shownSong();
        return song != nullptr && i < (int)song->tracks.size() ? &song->tracks[(size_t)i] : nullptr;
    };
    lane.diffSource = [a, i, audition] { return liveTakeDiff (*a, i, audition); };
    lane.settleSource = [a]() -> const SettleWave* { return a->settleWave ? a->settleWave() : nullptr; };
    lane.onSelect = [a, i] (bool additive) { callIfSet (a->selectTrack, i, additive); };
    lane.onLasso = [a] (const juce::MouseEvent& e, int phase) { callIfSet (a->marquee, e, phase); };
    lane.onBlockDrag = [a] (const juce::MouseEvent& e, int phase) { callIfSet (a->blockDrag, e, phase); };
    lane.onToggleNote = [a, i] (int note) { callIfSet (a->toggleNoteSelected, i, note); };
    lane.onClipEdit = [a, i] (int clip, int kind, double value) { callIfSet (a->applyClipEdit, i, clip, kind, value); };
    lane.onMoveClips = [a, i] (const std::vector<int>& clips, double beats, bool clone)
    { callIfSet (a->moveClipBlock, i, std::vector<int> (clips), beats, clone); };
    lane.onSelectClip = [a, i] (int clip, bool additive) { callIfSet (a->selectClip, i, clip, additive); };
    lane.onBlockPreview = [a, i] (double offset) { callIfSet (a->blockPreview, i, offset); };
    lane.onReorder = [a, i] (const juce::MouseEvent& e, int phase) { callIfSet (a->reorder, i, e, phase); };
    // Capturing the lane by reference works because the lane itself stores this closure, so the
    // two share a lifetime.
    lane.onAutoEdit = [a, i, &lane] (int autoLane, int point, double beat, double value, int kind)
    { callIfSet (a->editAutomationPoint, i, lane, autoLane, point, beat, value, kind); };
    lane.onSetColour = [a, i] (const juce::String& colour) { callIfSet (a->setTrackColour, i, colour); };
    lane.onWheel = [a] (double beat, double delta, bool zoom) { callIfSet (a->zoomArrange, beat, delta, zoom); };
    lane.onOpenFace = [a, i] (int slot) { callIfSet (a->openPluginFace, i, slot); };
    lane.onOpenFx = [a, i] { callIfSet (a->openRack, 0, i); };
    lane.onShowHistory = [a, i] { callIfSet (a->showHistory, i); };
    lane.onMute = [a, i] (bool on) { callIfSet (a->setMute, i, on); };
    lane.onSolo = [a, i] (bool on) { callIfSet (a->setSolo, i, on); };
    lane.onHeightDrag = [a, &lane] (int px) { callIfSet (a->setLaneHeight, lane, px); };
    lane.onHeightCommit = [a] { callIfSet (a->saveLaneHeights); };

    if (audition)
    {
        // The auditioned take is read-only: edits that would change it answer
        // in the status line; menus that only edit are absent.
        lane.onDrumStep = [guard] (double) { guard(); };
        lane.onDrop = [guard] (const juce::String&, const juce::String&, double) { guard(); };
        lane.onDeleteTrack = guard;
        lane.onRename = [guard] (const juce::String&) { guard(); };
        lane.onDuplicateRegion = guard;
        lane.onClearRegion = guard;
        lane.onVolume = [guard] (double) { guard(); };
        lane.onPan = [guard] (double) { guard(); };
        lane.onOpenRoll = guard;
        lane.onDuplicateTrack = guard;
        lane.onMoveTrack = [guard] (int) { guard(); };
        lane.onSelectAllNotes = guard;
        return;
    }

    lane.onDrumStep = [a, i] (double beat) { callIfSet (a->toggleDrumHit, i, beat); };
    lane.onDrop = [a, i] (const juce::String& category, const juce::String& item, double beat)
    { callIfSet (a->dropItem, i, category, item, beat); };
    lane.onOpenRoll = [a, i] { callIfSet (a->editTrackInRoll, i, false); };
    lane.onDeleteTrack = [a, i] { callIfSet (a->deleteTrack, i); };
    // Unlike the other slots, the two menus are wired only if their action exists at rebuild time;
    // one assigned later appears after the next rebuild. The check inside covers a slot emptied in
    // the meantime and gives an empty menu.
    if (actions.buildSoundMenu)
        lane.soundMenu = [a, i] { return a->buildSoundMenu ? a->buildSoundMenu (i) : juce::PopupMenu(); };
    if (actions.buildBlockMenu)
        lane.selectionMenu = [a] { return a->buildBlockMenu ? a->buildBlockMenu() : juce::PopupMenu(); };
    lane.onDuplicateTrack = [a, i] { callIfSet (a->duplicateTrack, i); };
    // Track 2 passes 1 to go up and 4 to go down: gap 4 lies just past its lower neighbour, track
    // 3, with track 2 still counted in the list.
    lane.onMoveTrack = [a, i] (int direction) { callIfSet (a->moveTrack, i, direction < 0 ? i - 1 : i + 2, true); };
    lane.onSelectAllNotes = [a, i] { callIfSet (a->selectTrackNotes, i); };
    lane.onRename = [a, i] (const juce::String& name) { callIfSet (a->renameTrack, i, name); };
    lane.onDuplicateRegion = [a, i] { callIfSet (a->duplicateRegion, i); };
    lane.onClearRegion = [a, i] { callIfSet (a->clearRegion, i); };
    lane.onVolume = [a, i] (double dB) { callIfSet (a->setVolume, i, dB); };
    lane.onPan = [a, i] (double pan) { callIfSet (a->setPan, i, pan); };
}

// Connects a lane whose track exists only in the take. Here i is the diff row, used for the diff
// and the piano roll, while position finds the copied track in ghostLaneTracks. Height changes and
// the timeline wheel work as on a song lane; most edits answer with the guard text.
void LanePanel::wireGhostLane (TrackLane& lane, int i, int position, bool pending)
{
    auto* a = &actions;
    // When a take is both pending and streaming, the pending text wins. The choice is fixed at
    // wiring, so the text changes with the next rebuild.
    const auto text = pending ? LaneGuards::pendingLayer : LaneGuards::streamingLayer;
    const auto guard = [a, text] { callIfSet (a->guard, text); };
    lane.trackSource = [this, position]() -> const SongTrack*
    { return position < (int)ghostLaneTracks.size() ? &ghostLaneTracks[(size_t)position] : nullptr; };
    lane.diffSource = [a, i] { return liveTakeDiff (*a, i, false); };
    lane.onDrumStep = [guard] (double) { guard(); };
    // Selecting, lassoing and block dragging do nothing here, without a guard text, since they are
    // not edits that need an answer.
    lane.onSelect = [] (bool) {};
    lane.onLasso = [] (const juce::MouseEvent&, int) {};
    lane.onBlockDrag = [] (const juce::MouseEvent&, int) {};
    lane.onDrop = [guard] (const juce::String&, const juce::String&, double) { guard(); };
    lane.onWheel = [a] (double beat, double delta, bool zoom) { callIfSet (a->zoomArrange, beat, delta, zoom); };
    lane.onOpenRoll = [a, i] { callIfSet (a->showTakeTrackInRoll, i); };
    lane.onOpenFace = [guard] (int) { guard(); };
    lane.onOpenFx = guard;
    lane.onDeleteTrack = guard;
    lane.onDuplicateTrack = guard;
    lane.onMoveTrack = [guard] (int) { guard(); };
    lane.onSelectAllNotes = guard;
    lane.onShowHistory = guard;
    lane.onRename = [guard] (const juce::String&) { guard(); };
    lane.onDuplicateRegion = guard;
    lane.onClearRegion = guard;
    lane.onMute = [guard] (bool) { guard(); };
    lane.onSolo = [guard] (bool) { guard(); };
    lane.onVolume = [guard] (double) { guard(); };
    lane.onPan = [guard] (double) { guard(); };
    lane.onHeightDrag = [a, &lane] (int px) { callIfSet (a->setLaneHeight, lane, px); };
    lane.onHeightCommit = [a] { callIfSet (a->saveLaneHeights); };
}

// Connects a bus lane, which offers deletion, mute, solo, volume and the lasso. It takes two
// numbers for the same bus: j within the song's buses, and busIndex after the tracks for the
// engine.
void LanePanel::wireBusLane (TrackLane& lane, int j, int busIndex)
{
    auto* a = &actions;
    lane.trackSource = [this, j]() -> const SongTrack*
    { return j < (int)busLaneTracks.size() ? &busLaneTracks[(size_t)j] : nullptr; };
    lane.onLasso = [a] (const juce::MouseEvent& e, int phase) { callIfSet (a->marquee, e, phase); };
    lane.onDeleteTrack = [a, j] { callIfSet (a->deleteBus, j); };
    lane.onMute = [a, busIndex] (bool on) { callIfSet (a->setMute, busIndex, on); };
    lane.onSolo = [a, busIndex] (bool on) { callIfSet (a->setSolo, busIndex, on); };
    lane.onVolume = [a, j] (double dB) { callIfSet (a->setBusVolume, j, dB); };
}

//==============================================================================
std::vector<LaneStackLane> LanePanel::stackRows() const
{
    // One row for each lane, also for a lane without a track (empty name), because applyStack
    // matches the layout to the lanes by index.
    std::vector<LaneStackLane> rows;
    rows.reserve (lanes.size());
    for (const auto& lane : lanes)
    {
        // The song may have changed since the lane last looked (an undo
        // replaces its tracks): ask for the track again before reading it.
        lane->refreshBindings();
        LaneStackLane row;
        row.trackName = lane->track != nullptr ? lane->track->name : juce::String();
        row.hasChange = lane->hasTakeChanges();
        rows.push_back (row);
    }
    return rows;
}

// Expects a layout made from the rows of the present lanes; if the counts differ, the lanes beyond
// the shorter list keep their old places.
void LanePanel::applyStack (const LaneStackLayout& stack, juce::Point<int> origin)
{
    for (size_t i = 0; i < lanes.size() && i < stack.lanes.size(); ++i)
    {
        auto& lane = *lanes[i];
        const auto& placed = stack.lanes[i];
        lane.setVisible (placed.visible && ! placed.bounds.isEmpty());
        // From the parent's coordinates to the panel's: a lane at y 340 with the panel at y 100 is
        // placed at y 240.
        const auto bounds = placed.bounds - origin;
        // A new size needs a newly rendered body, while a mere move, as in vertical scrolling,
        // keeps the picture.
        if (bounds.getWidth() != lane.getWidth() || bounds.getHeight() != lane.getHeight())
            lane.bodyStale = true;
        lane.setBounds (bounds);
        // The band is the visible part in the lane's own coordinates: an offset of 20 with a
        // height of 30 gives 20 to 50. An unclipped lane keeps noClip as its bottom instead of a
        // sum beyond it, and readers limit that to the lane's height.
        lane.bandTop = placed.visibleOffset;
        lane.bandBottom = placed.visibleHeight >= LaneStackLayout::noClip ? LaneStackLayout::noClip
                                                                          : placed.visibleOffset + placed.visibleHeight;
    }
}

void LanePanel::setView (double viewStartBeat, double zoom)
{
    // Kept as well as passed on, so that addLane can give the same view to lanes made by a later
    // rebuild.
    viewStart = viewStartBeat;
    viewZoom = zoom;
    for (auto& lane : lanes)
        lane->setView (viewStartBeat, zoom);
}

// The playhead moves first so that each lane's tick sees the new beat; rendering comes last and
// gets its own time budget.
void LanePanel::tickLanes (double playheadBeat)
{
    setPlayhead (playheadBeat);
    for (auto& lane : lanes)
        lane->tick();
    settleBodies (settleBudgetMs);
}

void LanePanel::setPlayhead (double beat)
{
    const double old = playhead;
    playhead = beat;
    for (auto& lane : lanes)
    {
        // Set before the checks below, so hidden and scrolled-out lanes also hold the current beat
        // when a gesture or a later paint needs it.
        lane->playheadBeat = beat;
        if (beat == old || ! lane->isVisible() || lane->bandBottom <= lane->bandTop)
            continue;
        // The overlay repaints the lane's strips the playhead leaves and
        // enters; a step within the same pixel changes nothing (a step
        // shorter than a strip is one rectangle from the old to the new).
        const auto before = lane->playheadStrip (old), after = lane->playheadStrip (beat);
        if (before == after)
            continue;
        // The strips are cut to this band in lane coordinates before the lane's position is added.
        // A lane 60 pixels high with a top of 20 and no bottom clip gives a band 40 high.
        const juce::Rectangle<int> band (0, lane->bandTop, lane->getWidth(),
                                         juce::jmin (lane->getHeight(), lane->bandBottom) - lane->bandTop);
        const auto at = lane->getPosition();
        // Strips from 100 to 110 and 108 to 118 merge into 100 to 118. After a jump they stay
        // separate, which avoids repainting everything between them, and an empty strip, as can
        // occur when the playhead starts or stops, must not take part in the merge.
        if (! before.isEmpty() && ! after.isEmpty() && before.getRight() >= after.getX() &&
            after.getRight() >= before.getX())
            overlay.repaint (before.getUnion (after).getIntersection (band) + at);
        else
        {
            overlay.repaint (before.getIntersection (band) + at);
            overlay.repaint (after.getIntersection (band) + at);
        }
    }
}

LanePanel::PlayheadOverlay::PlayheadOverlay (LanePanel& p)
    : panel (p)
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    setAlwaysOnTop (true); // lanes made later go beneath it
}

void LanePanel::PlayheadOverlay::paint (juce::Graphics& g)
{
    // A stopped playhead (-1) draws nothing, so the repaint that setPlayhead requests on stopping
    // leaves the old strip clear.
    if (panel.playhead < 0.0)
        return;
    for (const auto& lane : panel.lanes)
    {
        // Repaints usually cover narrow strips, so lanes outside the clip region are passed over
        // before any of their state is touched.
        if (! lane->isVisible() || lane->bandBottom <= lane->bandTop || ! g.clipRegionIntersects (lane->getBounds()))
            continue;
        // Restores origin and clip after each lane; otherwise the offsets would add up and each
        // lane would be cut by the bands of those before it.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (lane->getPosition());
        // The lane's part of the stack that shows (a lane scrolled half out
        // of the stack is cut at its edge).
        if (! g.reduceClipRegion (0, lane->bandTop, lane->getWidth(),
                                  juce::jmin (lane->getHeight(), lane->bandBottom) - lane->bandTop))
            continue;
        // An undo may have replaced the track since the last look, and painting the lit notes
        // reads it.
        lane->refreshBindings();
        lane->paintPlayhead (g);
    }
}

int LanePanel::settleBodies (double budgetMs)
{
    // Lanes on screen only: one scrolled out of sight shows its stretched
    // picture when it comes back, and settles at the tick after.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int settled = 0;
    for (auto& lane : lanes)
    {
        if (! lane->bodyViewPending || ! lane->isVisible() || lane->bandBottom <= lane->bandTop)
            continue;
        // The budget is checked between renders and not during one. With 6 ms and bodies of 4 ms
        // each, the second starts at 4 ms and the loop stops at 8. The first body is exempt, so
        // even a budget of 0 makes progress.
        if (settled > 0 && juce::Time::getMillisecondCounterHiRes() - start >= budgetMs)
            break;
        if (lane->settleBody())
            ++settled;
    }
    return settled;
}

//==============================================================================
void fillRuler (Ruler& ruler, const Song& song, double lengthBeats, std::function<const Song*()> shown)
{
    // The lists are emptied and filled as a snapshot of this song, so the ruler needs filling
    // again when sections, tempo, metre or chords change.
    ruler.sections.clear();
    for (const auto& s : song.sections)
        ruler.sections.push_back ({ s.name, s.startBar });
    ruler.tempoPoints.clear();
    // A point at bar 0 restates the song's tempo, which is what plays there.
    for (const auto& t : song.tempoMap)
        ruler.tempoPoints.push_back ({ t.bar, t.bar <= 0.0 ? song.bpm : t.bpm, t.curve });
    ruler.meterPoints.clear();
    for (const auto& m : song.meterMap)
        ruler.meterPoints.push_back ({ m.bar, m.num, m.den });
    ruler.chords.clear();
    for (const auto& [beat, text] : chordRuns (song))
        ruler.chords.push_back ({ beat, text });
    ruler.bpm = song.bpm;
    ruler.totalBeats = lengthBeats;
    // The conversions capture the getter by value and not the song, because the ruler keeps them
    // after this call and the song object may be replaced meanwhile.
    ruler.barToBeat = [shown] (double bar)
    {
        const auto* s = shown ? shown() : nullptr;
        return s != nullptr ? s->barToBeat (bar) : bar * 4.0;
    };
    ruler.barAtBeat = [shown] (double beat)
    {
        const auto* s = shown ? shown() : nullptr;
        return s != nullptr ? s->barAtBeat (beat) : beat * 0.25;
    };
    // The length in beats of the metre's unit at a bar: a denominator of 8 gives 0.5, and 4 gives
    // 1. A missing song, an empty metre map or a bar before the first point also gives 1.
    ruler.beatUnitAt = [shown] (double bar)
    {
        const auto* s = shown ? shown() : nullptr;
        if (s == nullptr || s->meterMap.empty())
            return 1.0;
        int den = 0;
        // The last matching point wins, which relies on the map being in bar order. The small
        // tolerance lets a bar that rounding put just below a metre change still count as on it.
        for (const auto& m : s->meterMap)
            if (m.bar <= bar + 1e-9)
                den = m.den;
        return den > 0 ? 4.0 / den : 1.0;
    };
    ruler.repaint();
}

} // namespace vexadaw

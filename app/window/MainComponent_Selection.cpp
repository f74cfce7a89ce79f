// The arrangement's selection: the selected tracks and THE BLOCK of lit
// notes and clips, the lanes' mirror of it and its one-line status texts.
#include "MainComponent.h"

namespace vexadaw
{

// Callers may send every lane its set after any change: an equal set returns before the body is
// marked stale or a repaint is asked for, so only lanes whose lit notes really differ do any work.
void MainComponent::setLaneNoteSelection (TrackLane& lane, std::set<juce::uint64> notes)
{
    if (lane.litNotes == notes)
        return;
    lane.litNotes = std::move (notes);
    lane.bodyStale = true;
    lane.repaint();
}

int MainComponent::selectedNoteCount() const
{
    return edits.block.noteCount();
}

// Mirrors only the clip half of the block, plus two flags per lane; lit notes travel separately
// through setLaneNoteSelection. Call it after the block has its final content, because both flags
// depend on the whole block and not just on the lane's own track.
void MainComponent::pushSelectionToLanes()
{
    int tracksWithClips = 0;
    // A track whose clip set is empty does not count as having clips.
    for (const auto& entry : edits.block.clips)
        tracksWithClips += entry.second.empty() ? 0 : 1;
    const bool mixed = ! edits.block.notes.empty() && tracksWithClips > 0;
    for (int j = 0; j < panels.lanes.getNumLanes(); ++j)
    {
        auto& lane = *panels.lanes.getLane (j);
        const auto it = edits.block.clips.find (j);
        const auto clips = it != edits.block.clips.end() ? it->second : std::set<int>();
        // True when some other track holds lit clips. With clips on track 1 alone the count is 1:
        // lane 1 gives 1 < 1, false, and lane 2 gives 0 < 1, true. With clips on tracks 1 and 3,
        // both of those lanes give 1 < 2, true.
        const bool elsewhere = (clips.empty() ? 0 : 1) < tracksWithClips;
        if (lane.litClips == clips && lane.clipBlockElsewhere == elsewhere && lane.mixedFlag == mixed)
            continue;
        lane.litClips = clips;
        lane.clipBlockElsewhere = elsewhere;
        lane.mixedFlag = mixed;
        lane.repaint();
    }
}

/** Every lane gets its share of the note selection (empty for the others). */
static void giveLanesTheirNotes (LanePanel& lanes, const NoteSelection& notes,
                                 const std::function<void (TrackLane&, std::set<juce::uint64>)>& give)
{
    for (int j = 0; j < lanes.getNumLanes(); ++j)
    {
        const auto it = notes.find (j);
        give (*lanes.getLane (j), it != notes.end() ? it->second : std::set<juce::uint64>());
    }
}

void MainComponent::selectAll()
{
    const auto& song = session.song();
    const auto text = selectEverything (song, edits.block);
    // An empty text ends the call here, so the track selection, the lanes and the status line stay
    // as they were.
    if (text.isEmpty())
        return;
    const int tracks = (int)song.tracks.size();
    hand.selectedTracks.clear();
    for (int i = 0; i < tracks; ++i)
        hand.selectedTracks.insert (i);
    hand.selectionInContext = true;
    hand.primaryTrack = tracks - 1;
    for (int i = 0; i < panels.lanes.getNumLanes(); ++i)
    {
        auto& lane = *panels.lanes.getLane (i);
        // Lanes past the last track get an unlit header.
        const bool lit = i < tracks;
        if (lane.headerLit != lit)
        {
            lane.headerLit = lit;
            lane.bodyStale = true;
        }
        const auto it = edits.block.notes.find (i);
        setLaneNoteSelection (lane, it != edits.block.notes.end() ? it->second : std::set<juce::uint64>());
        lane.repaint();
    }
    pushSelectionToLanes();
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainComponent::selectTrackNotes (int track)
{
    const auto& song = session.song();
    if (track < 0 || track >= (int)song.tracks.size())
        return;
    edits.block.clear();
    // Pushed while the block is empty, which turns off the clip lights and flags. The notes added
    // below cannot make the block mixed, since that needs clips too, so no second push is needed.
    pushSelectionToLanes();
    const auto& notes = song.tracks[(size_t)track].notes;
    // Notes are selected by their index in the track, 0 to size - 1. An empty track adds no entry,
    // so the block stays empty.
    if (! notes.empty())
        for (juce::uint64 j = 0; j < notes.size(); ++j)
            edits.block.notes[track].insert (j);
    giveLanesTheirNotes (panels.lanes, edits.block.notes,
                         [this] (TrackLane& lane, std::set<juce::uint64> set) { setLaneNoteSelection (lane, set); });
    selectTrack (track, false);
    statusLabel.setText (juce::String ((int)notes.size()) + " notes selected on " + song.tracks[(size_t)track].name +
                             " - drag a lit note to move them all (esc clears)",
                         juce::dontSendNotification);
}

void MainComponent::selectTrack (int track, bool additive)
{
    hand.selectionInContext = true;
    auto& set = hand.selectedTracks;
    if (additive)
    {
        // erase returns how many elements it removed, so 0 means the track was not selected yet
        // and is added instead.
        if (! set.erase (track))
            set.insert (track);
        // The set is ordered, so the primary track is the highest selected index, not the latest
        // click: adding track 1 to { 4 } leaves 4 primary.
        if (! set.empty())
            hand.primaryTrack = *set.rbegin();
        else
            hand.selectionInContext = false;
    }
    else
    {
        set = { track };
        hand.primaryTrack = track;
    }
    for (int i = 0; i < panels.lanes.getNumLanes(); ++i)
    {
        auto& lane = *panels.lanes.getLane (i);
        const bool lit = i == hand.primaryTrack || set.count (i) > 0;
        if (lane.headerLit != lit)
        {
            lane.headerLit = lit;
            lane.bodyStale = true;
        }
        lane.repaint();
    }
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

void MainComponent::lassoSelect (juce::Rectangle<int> area)
{
    std::vector<LassoLane> lanes;
    for (int i = 0; i < panels.lanes.getNumLanes(); ++i)
    {
        auto* lane = panels.lanes.getLane (i);
        // Stopping at the first lane of another kind keeps each position in the vector equal to
        // its lane index.
        if (panels.lanes.getKind (i) != LanePanel::Kind::song)
            break;
        // Lane bounds are converted to this component's coordinates.
        lanes.push_back ({ getLocalArea (lane, lane->getLocalBounds()), lane->viewStartBeat, lane->pixelsPerBeat() });
    }
    edits.block = lassoBlock (session.song(), lanes, area);
    giveLanesTheirNotes (panels.lanes, edits.block.notes,
                         [this] (TrackLane& lane, std::set<juce::uint64> set) { setLaneNoteSelection (lane, set); });
    pushSelectionToLanes();
    showSelectionSummary();
}

void MainComponent::toggleNoteSelected (int track, int note)
{
    const auto& song = session.song();
    if (track < 0 || track >= (int)song.tracks.size() || note < 0 ||
        note >= (int)song.tracks[(size_t)track].notes.size())
        return;
    toggleInSelection (edits.block.notes, track, (juce::uint64)note);
    // A track without an entry in the block sends its lane an empty set, which unlights it.
    if (auto* lane = panels.lanes.getLane (track))
    {
        const auto it = edits.block.notes.find (track);
        setLaneNoteSelection (*lane, it != edits.block.notes.end() ? it->second : std::set<juce::uint64>());
    }
    showSelectionSummary();
}

// A negative clip drops the lit clips of all tracks but keeps the notes. An additive click also
// keeps the notes, so a block can hold both; a plain click leaves this one clip as the whole
// block.
void MainComponent::selectClip (int track, int clip, bool additive)
{
    if (clip < 0)
        edits.block.clips.clear();
    else if (additive)
        toggleInSelection (edits.block.clips, track, clip);
    else
    {
        edits.block.clips = { { track, { clip } } };
        if (! edits.block.notes.empty())
        {
            edits.block.notes.clear();
            giveLanesTheirNotes (panels.lanes, {},
                                 [this] (TrackLane& lane, std::set<juce::uint64> set)
                                 { setLaneNoteSelection (lane, set); });
        }
    }
    // Runs after the notes are settled, because the mixed flag reads them as well as the clips.
    pushSelectionToLanes();
}

// Clears lit notes and clips only; the selected tracks and the primary track stay.
void MainComponent::clearSelection()
{
    if (edits.block.empty())
        return;
    edits.block.clear();
    pushSelectionToLanes();
    giveLanesTheirNotes (panels.lanes, {},
                         [this] (TrackLane& lane, std::set<juce::uint64> set) { setLaneNoteSelection (lane, set); });
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

void MainComponent::showSelectionSummary()
{
    // An empty block leaves the previous status text standing, while the context tray is refreshed
    // either way.
    if (! edits.block.empty())
        statusLabel.setText (selectionSummaryText (edits.block), juce::dontSendNotification);
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
}

} // namespace vexadaw

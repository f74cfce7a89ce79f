// The arrangement's lanes and ruler as the main component drives them: the
// lane rebuild and its wiring, the timer's lane steps, lane heights, the
// small song edits the lanes ask for and the switching between views.
#include "MainComponent.h"

#include "arrange/LaneHeights.h"
#include "song/SongTime.h"

#include <algorithm>

namespace vexadaw
{

// Wires the lane panel, the ruler and the hooks. The getters look up their state at each call and
// hand out addresses of members, so a changed song or take is seen without wiring again, and the
// callbacks must not run once this component is gone.
void MainComponent::wireLanes()
{
    auto& a = panels.lanes.actions;
    a.currentSong = [this] { return &session.song(); };
    a.takeSong = [this] { return &lanesState.takeSong; };
    a.takeDiff = [this] { return &lanesState.takeDiff; };
    a.settleWave = [this] { return &lanesState.settle; };
    a.takePending = [this] { return take.takePending; };
    a.takeStreaming = [this] { return take.liveTakeStreaming; };
    a.auditionTake = [this] { return take.auditioningTake; };
    a.guard = [this] (const juce::String& text) { setStatus (text); };
    a.toggleDrumHit = [this] (int track, double beat) { toggleDrumHit (track, beat); };
    a.setLaneHeight = [this] (TrackLane& lane, int px) { setLaneHeight (&lane, px); };
    a.saveLaneHeights = [this] { saveLaneHeights(); };

    auto& r = panels.ruler;
    fillRuler (r, session.song(), viewLengthBeats(), [this] { return &shownSong(); });

    // The hand side reaches the lanes through its hooks.
    hooks.rebuildLanes = [this] { rebuildLanes(); };
    hooks.scoreGhosts = [this] { scoreGhosts(); };
    hooks.timelineView = [this] (double scroll, double zoom) { setTimelineView (scroll, zoom); };
    wireLaneEdits();
}

//==============================================================================
void MainComponent::rebuildLanes()
{
    // Message thread only, since components are rebuilt and laid out here. Gestures are ended
    // before the rebuild, so that none carries on across the change of rows.
    JUCE_ASSERT_MESSAGE_THREAD
    laneRebuildEndsGestures();
    // Mute, solo and selection are read from their owners and not from the old rows, so the
    // rebuilt rows start with the current values.
    LaneRebuildState state;
    state.muted = live->getMuteSet();
    state.soloed = live->getSoloSet();
    state.selectedTracks = hand.selectedTracks;
    state.primaryTrack = hand.primaryTrack;
    state.snapItemId = lanesState.snapItemId;
    panels.lanes.rebuild (state);

    // The rows must exist by now: the meters are attached by walking them, and resized() reads
    // their stack for the layout. The stored scroll and zoom are passed on again because the
    // rebuilt lanes need the view even when its values have not changed.
    fillRuler (panels.ruler, shownSong(), viewLengthBeats(), [this] { return &shownSong(); });
    attachLaneMeters();
    rebuildGroups();
    setTimelineView (hand.scroll, hand.zoom);
    if (view.centre == CentreView::score)
        showScore (true);
    resized();
    repaint();
}

void MainComponent::syncRuler()
{
    // Takes the song's own length, so a longer take does not stretch the ruler here as it can
    // through viewLengthBeats().
    fillRuler (panels.ruler, session.song(), session.song().totalBeats(), [this] { return &shownSong(); });
}

double MainComponent::viewLengthBeats() const
{
    // While a take is pending, auditioned or streaming, the longer of song and take counts: a
    // 64-beat song with a 96-beat take gives 96, with a 32-beat take still 64.
    const auto songBeats = session.song().totalBeats();
    if (take.takePending || take.auditioningTake || take.liveTakeStreaming)
        return juce::jmax (songBeats, lanesState.takeSong.totalBeats());
    return songBeats;
}

void MainComponent::setTimelineView (double viewStartBeat, double pixelsPerBeat)
{
    // Keeps three holders of the view in step: the hand state, the lanes and the ruler. The ruler
    // is compared first, so a call with unchanged values does not repaint it.
    hand.scroll = viewStartBeat;
    hand.zoom = pixelsPerBeat;
    panels.lanes.setView (viewStartBeat, pixelsPerBeat);
    if (panels.ruler.viewStart != viewStartBeat || panels.ruler.pixelsPerBeat != pixelsPerBeat)
    {
        panels.ruler.viewStart = viewStartBeat;
        panels.ruler.pixelsPerBeat = pixelsPerBeat;
        panels.ruler.repaint();
    }
}

void MainComponent::attachLaneMeters()
{
    // Pairs each row with an engine track. Song rows carry their track index, while bus rows are
    // counted on from the last song track: with 5 song tracks the first bus row is engine track 5
    // and the next 6. This relies on the bus rows standing in the engine's order.
    auto* edit = live->getEdit();
    const auto tracks = edit != nullptr ? edit->getAudioTracks() : juce::Array<engine::AudioTrack*>();
    const int songTracks = (int)session.song().tracks.size();
    int bus = 0;
    for (int row = 0; row < panels.lanes.getNumLanes(); ++row)
    {
        auto* lane = panels.lanes.getLane (row);
        int index = -1;
        switch (panels.lanes.getKind (row))
        {
            case LanePanel::Kind::song:
                index = lane->laneIndex;
                break;
            case LanePanel::Kind::bus:
                index = songTracks + bus++;
                break;
            case LanePanel::Kind::ghost:
                break;
        }
        // Stays null for a ghost row, an index beyond the engine's tracks or a missing meter
        // plugin. It is attached even then, so a row does not keep the source it had before.
        engine::LevelMeasurer::Ptr source;
        if (index >= 0 && index < tracks.size())
            if (auto meter = tracks[index]->getLevelMeterPlugin())
                source = meter->getLevelMeasurerPtr();
        lane->attachMeter (source);
    }
}

void MainComponent::tickLanes()
{
    // A negative beat stands for no playhead, which is what the lanes and the ruler get while the
    // transport is stopped or there is no edit.
    double beat = -1.0;
    if (auto* edit = live->getEdit(); edit != nullptr && edit->getTransport().isPlaying())
        beat = live->quarterBeatAt (edit->getTransport().getPosition(), shownSong());
    panels.lanes.tickLanes (beat);

    auto& ruler = panels.ruler;
    if (ruler.playheadBeat != beat)
    {
        // Only the strips under the old and the new playhead change, and
        // nothing while it stays on the same pixel.
        const bool wasShown = ruler.playheadBeat >= 0.0, shown = beat >= 0.0;
        // The old position has to be worked out before playheadBeat is overwritten, or its strip
        // could not be cleared.
        const auto oldX = (int)ruler.beatToX (ruler.playheadBeat);
        ruler.playheadBeat = beat;
        const auto newX = (int)ruler.beatToX (beat);
        if (wasShown != shown || oldX != newX)
        {
            // Each strip is 17 pixels wide and centred on the playhead: at x = 100 it covers 92 to
            // 108.
            ruler.repaint (oldX - 8, 0, 17, ruler.getHeight());
            ruler.repaint (newX - 8, 0, 17, ruler.getHeight());
        }
    }
}

bool MainComponent::scrollLanes (double delta)
{
    // Returns false when the scroll bar is hidden, which tells the caller that nothing was
    // scrolled.
    auto& scroll = groups.laneScrollV;
    if (! scroll.isVisible())
        return false;
    const auto range = scroll.getCurrentRange();
    // One unit of delta moves by 15% of the visible length, but at least 40: a length of 600 gives
    // 90, and 200 gives 40 instead of 30. A positive delta moves towards the start.
    scroll.setCurrentRangeStart (range.getStart() - std::max (0.15 * range.getLength(), 40.0) * delta,
                                 juce::sendNotificationAsync);
    return true;
}

void MainComponent::showLaneMuteSolo()
{
    // Uses the numbering of attachLaneMeters(): song rows by their track index, bus rows counted
    // on after the song tracks. Both walks have to change together. Ghost rows have no index and
    // are skipped.
    const auto& muted = live->getMuteSet();
    const auto& soloed = live->getSoloSet();
    const int songTracks = (int)session.song().tracks.size();
    int bus = 0;
    for (int row = 0; row < panels.lanes.getNumLanes(); ++row)
    {
        auto* lane = panels.lanes.getLane (row);
        int index = -1;
        if (panels.lanes.getKind (row) == LanePanel::Kind::song)
            index = lane->laneIndex;
        else if (panels.lanes.getKind (row) == LanePanel::Kind::bus)
            index = songTracks + bus++;
        if (index < 0)
            continue;
        // The buttons only mirror the live sets here, so they are set without notification;
        // otherwise their listeners would take it for a click.
        lane->muteButton.setToggleState (muted.count (index) > 0, juce::dontSendNotification);
        lane->soloButton.setToggleState (soloed.count (index) > 0, juce::dontSendNotification);
    }
    refreshGroupBars();
    panels.mixer.repaint();
}

//==============================================================================
void MainComponent::loadLaneHeights()
{
    // The namespace is spelled out because the member of the same name hides the free function.
    view.laneHeights = vexadaw::loadLaneHeights (laneHeightsFile());
}

void MainComponent::saveLaneHeights()
{
    // A height that cannot be written is only a preference; it is tried
    // again with the next change.
    vexadaw::saveLaneHeights (laneHeightsFile(), view.laneHeights);
}

// Heights are stored under the track's name, so tracks with equal names share one. A px of zero or
// less removes the override. Nothing is written to disk here; saveLaneHeights() does that.
void MainComponent::setLaneHeight (TrackLane* lane, int px)
{
    if (lane == nullptr)
        return;
    // The bindings are refreshed before the track pointer is read, and a lane without a track,
    // such as one that has lost it, changes nothing.
    lane->refreshBindings();
    if (lane->track == nullptr)
        return;
    const auto& name = lane->track->name;
    if (px > 0)
        view.laneHeights[name] = clampLaneHeightOverride (px);
    else
        view.laneHeights.erase (name);
    // The new height reaches the lane through makeLayoutState(), which copies the whole map into
    // the layout's input.
    resized();
}

//==============================================================================
void MainComponent::toggleDrumHit (int trackIndex, double beat)
{
    auto& song = session.song();
    if (trackIndex < 0 || trackIndex >= (int)song.tracks.size())
        return;
    // Taken after the index check and before the first change, so a bad index leaves no undo step
    // and a good one can be undone.
    session.snapshotUndo();
    auto& track = song.tracks[(size_t)trackIndex];
    auto& notes = track.notes;

    // A step is a quarter of a beat wide. For beat 1.0 a note from 1.0 up to just under 1.25
    // counts, and the small tolerance gives a note at 1.2499999 to the next step. Only the first
    // match is erased, so a second note in the step remains.
    const auto hit = std::find_if (notes.begin(), notes.end(),
                                   [beat] (const SongNote& n)
                                   { return n.start >= beat - 0.000001 && n.start < beat + 0.25 - 0.000001; });
    if (hit != notes.end())
        notes.erase (hit);
    else
    {
        // An empty track takes its pitch from its name, and the first match wins: "open" is tested
        // before "hat", so "Open Hat" gives 46 and not 42.
        int pitch = 36;
        if (notes.empty())
        {
            const auto name = track.name.toLowerCase();
            pitch = name.contains ("snare")  ? 38
                    : name.contains ("clap") ? 39
                    : name.contains ("open") ? 46
                    : name.contains ("hat")  ? 42
                                             : 36;
        }
        else
        {
            // The most frequent pitch, the lowest of a tie.
            std::map<int, int> counts;
            // The map is walked from the lowest pitch up and only a larger count replaces the
            // best, so three notes each at 36 and 42 give 36.
            for (const auto& n : notes)
                ++counts[n.pitch];
            int best = 0;
            for (const auto& [p, count] : counts)
                if (count > best)
                {
                    best = count;
                    pitch = p;
                }
        }
        SongNote note;
        note.start = beat;
        // Slightly shorter than the quarter-beat step, so the note ends before the next step
        // begins.
        note.len = 0.24;
        note.vel = 0.9;
        note.chance = 1.0;
        note.pitch = pitch;
        notes.push_back (note);
        // Restores the order by start after the append; notes with equal starts keep their
        // relative order.
        std::stable_sort (notes.begin(), notes.end(),
                          [] (const SongNote& x, const SongNote& y) { return x.start < y.start; });
    }

    songs.markEdited();
    hand.editStale = true;
    if (auto* lane = panels.lanes.getLane (trackIndex))
    {
        lane->bodyStale = true;
        lane->repaint();
    }
}

void MainComponent::scoreGhosts()
{
    std::map<int, std::set<juce::String>> keys;
    std::map<int, std::vector<SongNote>> ghosts;
    if (! take.takePending && ! take.auditioningTake && ! take.liveTakeStreaming)
    {
        // With no take in play the null song and the empty maps clear an earlier preview.
        editors.setScorePreview (nullptr, keys, ghosts);
        return;
    }
    // The score shows the take: each row's notes on the staff of its take track.
    const auto& diff = lanesState.takeDiff;
    for (int row = 0; row < (int)diff.tracks.size(); ++row)
    {
        // A diff row is not a take track number, so it is translated first. A negative result
        // means the row has no track in the take and therefore no staff.
        const int i = diff.takeTrackOf (row);
        const auto& trackDiff = diff.tracks[(size_t)row];
        if (i < 0)
            continue;
        if (! trackDiff.added.empty())
            for (const auto& n : trackDiff.added)
                keys[i].insert (noteKey (n));
        // Removed notes are handed over whole and not as keys, because the take's own notes no
        // longer contain them.
        if (! trackDiff.removed.empty())
            ghosts[i] = trackDiff.removed;
    }
    editors.setScorePreview (&lanesState.takeSong, keys, ghosts);
}

//==============================================================================
void MainComponent::setEditorMode (int mode)
{
    // The roll and the score are left through their own functions before the new centre is set, so
    // the mode chosen here is the one that stands.
    if (hand.rollShown || view.centre == CentreView::pianoRoll)
        backFromRoll();
    if (view.centre == CentreView::score)
        showScore (false);

    // Mode 1 is the mixer and 2 the live page; any other value falls back to the arrangement.
    view.centre = mode == 1 ? CentreView::mixer : mode == 2 ? CentreView::live : CentreView::arrange;
    // The view flags that the menus, keys and view picker read follow the centre.
    hand.mixOn = mode == 1;
    hand.liveOn = mode == 2;
    hand.scoreShown = false;
    hand.rollShown = false;
    mixButton.setToggleState (hand.mixOn, juce::dontSendNotification);
    liveButton.setToggleState (hand.liveOn, juce::dontSendNotification);
    resized();
    repaint();
}

void MainComponent::showRoll (bool show)
{
    // Hiding changes the centre only if the roll is what it shows, so a late call cannot close
    // another view.
    if (show)
        view.centre = CentreView::pianoRoll;
    else if (view.centre == CentreView::pianoRoll)
        view.centre = CentreView::arrange;
    resized();
    repaint();
    // Checked after resized(), which is what makes the roll visible; JUCE expects a component to
    // be showing when it grabs the focus.
    if (show && panels.pianoRoll.isShowing())
        panels.pianoRoll.grabKeyboardFocus();
}

void MainComponent::showScore (bool show)
{
    // The roll is closed before the centre becomes the score. Calling this again with true is
    // allowed and refreshes the page, as rebuildLanes() does.
    if (show && (hand.rollShown || view.centre == CentreView::pianoRoll))
        backFromRoll();
    hand.scoreShown = show;
    if (show)
    {
        view.centre = CentreView::score;
        scoreGhosts();
        editors.scoreSongChanged (session.song());
    }
    else if (view.centre == CentreView::score)
        view.centre = CentreView::arrange;
    resized();
    repaint();
}

} // namespace vexadaw

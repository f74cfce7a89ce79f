/*
 * Connects the engine room to the transport and the track edits, and keeps the stage in step with
 * the song through tickStage(). Each tick feeds the port, refreshes the veil's facts and advances
 * the glass, while a moving fade also sets off layout, ghost panes and stacking order.
 * takeStateMode() folds the take's flags into one number that the port's mode and the glass both
 * follow. stageTrackEditAllowed() stands before the port's select, mute, solo and gain callbacks.
 */
#include "MainComponent.h"

// The agent-first stage: the engine room (FactoryPort) at the bottom, the
// veil that dresses the stage as the agent view fades in, and the ghost
// glass over the lanes a take changes.

namespace vexadaw
{

void MainComponent::setUpStage()
{
    auto& port = panels.factoryPort;
    port.onDive = [this] { setAgentMode (false); };
    port.onTogglePlay = [this] { transportCtl.togglePlay(); };
    port.onStop = [this] { transportCtl.stop(); };
    // A drag left of the start arrives as a negative beat: -1.5 seeks to 0.
    port.onSeek = [this] (double beat) { transportCtl.seekToBeat (std::max (beat, 0.0)); };
    port.onSelectTrack = [this] (int track, bool add)
    {
        if (stageTrackEditAllowed (track))
            selectTrackFromCanvas (track, add);
    };
    port.onToggleMute = [this] (int track)
    {
        if (! stageTrackEditAllowed (track))
            return;
        toggleCanvasMute (track);
        panels.factoryPort.markDirty();
    };
    port.onToggleSolo = [this] (int track)
    {
        if (! stageTrackEditAllowed (track))
            return;
        toggleCanvasSolo (track);
        panels.factoryPort.markDirty();
    };
    port.onLoopRange = [this] (double start, double end) { transportCtl.canvasLoopRegion (start, end); };
    port.onTrackGain = [this] (int track, double dB)
    {
        if (stageTrackEditAllowed (track))
            setTrackGain (track, dB);
    };

    // Added as a child without being made visible.
    addChildComponent (stage.glass);
    hooks.updateGhostPanes = [this] { updateGhostPanes(); };
    takeDesk.beginVerdictTransition = [this] (bool kept) { stage.glass.beginVerdictTransition (kept); };
}

// Tells the user why when a take is being heard; a bad index is refused without a message. The
// index is checked against the session's song: with 8 tracks, 0 to 7 pass while -1 and 8 do not.
bool MainComponent::stageTrackEditAllowed (int track)
{
    if (take.auditioningTake || take.listeningLive)
    {
        setStatus (LaneGuards::auditionedTake);
        return false;
    }
    return juce::isPositiveAndBelow (track, (int)session.song().tracks.size());
}

// The order of the tests is the priority: a pending take that is also being auditioned gives 3,
// not 2. tickStage() turns the same numbers into the port's modes, so the two must change
// together.
int MainComponent::takeStateMode() const
{
    if (take.auditioningTake || take.listeningLive)
        return 3;
    if (take.takePending)
        return 2;
    if (take.liveTakeStreaming)
        return 1;
    return 0;
}

// Each toFront() puts its component above those raised earlier, so the veil goes first and the
// glass ends on top. The false argument keeps keyboard focus where it is. Components that sit in
// another parent are skipped, since raising them would only reorder that parent's children.
void MainComponent::raiseAgentLayer()
{
    panels.stageVeil.toFront (false);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &panels.chat, &panels.deck, &prompt.box, &prompt.mic, &prompt.chip, &genreBox, &agentButton, &listenButton,
             &takeDesk.keepButton, &takeDesk.passButton, &takeDesk.explainButton, &takeDesk.itemsBar, &takeDesk.badge,
             &panels.history, &panels.factoryPort, &panels.patchField })
        if (c->getParentComponent() == this)
            c->toFront (false);
    // The prompt row's own buttons and the model selector stay usable above
    // the veil with the prompt.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &producer.send, &producer.make, &producer.hum, &producer.finish, &moreButton, &attachButton,
             &producer.modelBox, &producer.chats, &producer.lab, &crateButton, &producer.restyle, &producer.seed })
        if (c->getParentComponent() == this)
            c->toFront (false);
    // The "..." rows: the verbs and colours stay usable with them.
    for (auto* group : { &producer.verbs, &producer.colours })
        for (auto* b : *group)
            if (b->getParentComponent() == this)
                b->toFront (false);
    stage.glass.toFront (false);
}

void MainComponent::updateGhostPanes()
{
    auto& glass = stage.glass;
    const auto space = layout.laneSpace;
    std::vector<juce::Rectangle<int>> panes;
    juce::StringArray names;
    auto& lanePanel = panels.lanes;
    // With the lanes hidden or no space for them, the lists stay empty and setPanes() below clears
    // the old panes.
    if (lanePanel.isVisible() && ! space.isEmpty())
    {
        const auto canvas = lanePanel.getLocalBounds();
        for (const auto& lane : lanePanel.getLanes())
        {
            if (! lane->isVisible() || lane->diff == nullptr || lane->track == nullptr)
                continue;
            const auto& d = *lane->diff;
            if (d.added.empty() && d.removed.empty() && d.changes.isEmpty() && d.automation.empty())
                continue;
            // Clipped to the visible part of the panel, so a lane scrolled out of view gives no
            // pane, nor does a sliver of 10 pixels or less.
            const auto r = lane->getBoundsInParent().getIntersection (canvas);
            if (r.getWidth() <= 10 || r.getHeight() <= 10)
                continue;
            // Goes from the panel's coordinates to the window's and then to the glass's. With the
            // panel at y 100 and the space at y 120, a lane at y 50 lands at 30. Pane and name are
            // added together so their indices match.
            panes.push_back (r + lanePanel.getPosition() - space.getPosition());
            names.add (lane->track->name);
        }
    }
    glass.setBounds (space);
    glass.setPanes (panes, names, takeStateMode());
}

void MainComponent::tickStage()
{
    auto& port = panels.factoryPort;
    auto* edit = live->getEdit();
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();
    const bool streamingOrPending = take.takePending || take.liveTakeStreaming;
    const int state = takeStateMode();

    // The engine room, fed on every tick whether it shows or not.
    FactoryPort::Feed feed;
    // The song and the diff are passed as pointers, not copies. The diff is null unless a take is
    // streaming or pending.
    feed.song = &shownSong();
    feed.takeDiff = streamingOrPending ? &lanesState.takeDiff : nullptr;
    feed.primaryTrack = hand.primaryTrack;
    feed.selected = hand.selectedTracks;
    feed.soloed = live->getSoloSet();
    feed.loopStart = transportCtl.getState().loopStart;
    feed.loopEnd = transportCtl.getState().loopEnd;
    // -1 stands for no edit, as 0 is a real position.
    feed.playheadBeat = edit != nullptr ? transportCtl.transportBeat() : -1.0;
    feed.playing = playing;
    feed.mode = state == 3   ? FactoryPort::hearing
                : state == 2 ? FactoryPort::takePending
                : state == 1 ? FactoryPort::composing
                             : FactoryPort::liveFeed;
    feed.bpm = feed.song->bpm;
    feed.key = feed.song->key;
    feed.levelDb = hand.masterLevels.masterDb;
    port.feed (feed);
    if (port.isVisible())
        port.animate();

    // The veil: the song's facts every tick; the fade on even ticks.
    auto& veil = panels.stageVeil;
    // The veil describes the session's song, even while the port above is fed the shown one.
    const auto& song = session.song();
    int current = -1;
    if (edit != nullptr && ! song.sections.empty())
    {
        // A section runs up to the start of the next, and the last has no end. With starts at bars
        // 0, 8 and 16, bar 9.5 gives 1 and bar 40 gives 2; a bar before the first start leaves -1.
        const double bar = song.barAtBeat (std::max (0.0, transportCtl.transportBeat()));
        for (size_t i = 0; i < song.sections.size(); ++i)
            if (song.sections[i].startBar <= bar &&
                (i + 1 == song.sections.size() || bar < song.sections[i + 1].startBar))
                current = (int)i;
    }
    juce::StringArray sections;
    for (const auto& s : song.sections)
        sections.add (s.name);
    // Compared before the fields are overwritten below, so the veil repaints only on a real
    // change. The fields are also kept current while it is hidden.
    const bool cardChanged =
        veil.songKey != song.key || veil.bpm != song.bpm || veil.lengthBars != juce::roundToInt (song.lengthBars) ||
        veil.trackCount != (int)song.tracks.size() || veil.currentSection != current || veil.sectionNames != sections;
    veil.songKey = song.key;
    veil.bpm = song.bpm;
    veil.lengthBars = juce::roundToInt (song.lengthBars);
    veil.trackCount = (int)song.tracks.size();
    veil.currentSection = current;
    veil.sectionNames = sections;
    const auto focus = layout.stageColumn;
    auto rack = layout.railsVisible
                    ? layout.leftRail.getUnion (layout.rightRail).expanded (12) - layout.stageVeil.getPosition()
                    : juce::Rectangle<int>();
    const bool placeChanged = veil.focusRect != focus || veil.rackRect != rack;
    veil.focusRect = focus;
    veil.rackRect = rack;
    if ((cardChanged || placeChanged) && veil.isVisible())
        veil.repaint();

    const float target = view.agentMode ? 1.0f : 0.0f;
    float& fade = view.veilAlpha;
    // Each step covers 55% of what is left: from 0 towards 1 it goes 0.55, 0.80, 0.91, 0.96, and
    // the fifth step lands within 0.03 and snaps to 1. Without the snap the fade would only creep
    // towards its target.
    if (ticks.tickCount % 2 == 0 && std::abs (fade - target) > 0.001f)
    {
        const bool wasHidden = fade <= 0.001f;
        fade += (target - fade) * 0.55f;
        if (std::abs (fade - target) < 0.03f)
            fade = target;
        veil.alpha = fade;
        // An opaque component promises to cover everything behind it, which a half-faded veil does
        // not, so the flag is dropped until the fade is complete.
        veil.setOpaque (false);
        resized();
        updateGhostPanes(); // the lanes move with the stage, or hide under it
        if (fade <= 0.001f)
            veil.setVisible (false);
        else if (wasHidden)
            raiseAgentLayer();
        veil.repaint();
    }
    if (view.agentMode && fade >= 0.999f && ! veil.isOpaque())
        veil.setOpaque (true);

    // The glass follows the take's state; its animation steps every tick.
    if (stage.glass.getMode() != state || (! panels.lanes.isVisible() && ! stage.glass.getPanes().empty()))
        updateGhostPanes();
    // Steps after the panes are refreshed, so the animation works from this tick's state.
    stage.glass.tick();
}

} // namespace vexadaw

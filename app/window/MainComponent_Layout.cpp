/*
 * Gathers the window's state into one plain value, has layoutWindow() turn it into rectangles and
 * applies these to the child components. Code that changes something the layout depends on
 * therefore calls resized() instead of moving components itself. The result stays in the layout
 * member, where other methods read areas that belong to no single child. Visibility is settled in
 * the same pass for the children that go through place(), while those given plain bounds keep the
 * visibility they had.
 */
#include "MainComponent.h"

namespace vexadaw
{

// Reads sizes, flags and text widths without changing a component. A new input to the layout
// belongs here, so that layoutWindow() can go on working from its argument alone.
WindowLayoutState MainComponent::makeLayoutState() const
{
    WindowLayoutState s;
    s.width = getWidth();
    s.height = getHeight();
    s.agentOn = agentButton.getToggleState();
    s.dockMore = view.dockMore;
    s.labOn = view.labOn;
    s.veilAlpha = view.veilAlpha;
    s.filesOn = view.filesOn;
    s.soundsOn = view.soundsOn;
    s.historyOpen = view.historyOpen;
    s.rackOpen = view.rackOpen;
    s.tuneLabOpen = view.tuneLabOpen;
    s.centre = view.centre;
    s.lanes.laneScale = view.laneScale;
    s.lanes.laneHeights = view.laneHeights;
    s.lanes.lanes = panels.lanes.stackRows();
    // Runs once scale, heights and rows are filled in, and adds the groups to that same lane
    // input.
    addGroupsToLayout (s.lanes);
    s.toastCount = (int)errorStack.getEntries().size();
    // This is the deck's visibility from before the current pass, since resized() places the deck
    // only after this state has been collected.
    s.deckHasModeOrSliding = panels.deck.isShowing();
    s.deckPreferredHeight = panels.deck.preferredHeight();
    s.promptHeight = prompt.height;
    s.attachmentChipWidths = attachChipWidths();
    s.sceneCount = panels.liveGrid.sceneCount();
    // An active strip counts even without slots, so a jam that has just started gets room before
    // its first phrase arrives.
    s.jamStripHasContent = ! liveState.strip.slots.empty() || liveState.strip.active;
    s.micTakeWaiting = liveState.keptTake.isNotEmpty();
    // Widths are listed in card order, each the best width for a button 22 high less 12: a best
    // width of 92 is passed on as 80.
    for (auto* card : browser.loopCards)
        s.loopCardTextWidths.push_back (card->getBestWidthForHeight (22) - 12);
    s.verbButtonCount = producer.verbs.size();
    s.colourButtonCount = producer.colours.size();
    for (auto* chip : producer.labChips)
        s.loopLabChipTextWidths.push_back (juce::Font (12.5f).getStringWidth (chip->getButtonText()));
    return s;
}

double MainComponent::canvasWidth() const
{
    // The leading colons select the free function; without them the member's own name would be
    // found.
    return ::canvasWidth (getWidth(), agentButton.getToggleState(), view.filesOn);
}

namespace
{
/** Places a child and shows it only where the layout gave it room. */
void place (juce::Component& c, juce::Rectangle<int> bounds, bool shown = true)
{
    c.setBounds (bounds);
    c.setVisible (shown && ! bounds.isEmpty());
}
} // namespace

// The whole layout is one pure function of sizes and state (layoutWindow);
// this only applies its rectangles, so it is cheap enough for every fade step.
void MainComponent::resized()
{
    // Stored before anything is placed, because the helpers called below and buildLeads() work
    // from the member.
    layout = layoutWindow (makeLayoutState());
    const auto& l = layout;
    const auto agentOn = agentButton.getToggleState();

    controls.menuBar.setBounds (l.menuBar);
    playButton.setBounds (l.play);
    recButton.setBounds (l.record);
    loopButton.setBounds (l.loop);
    tempoLabel.setBounds (l.tempoLabel);
    clickButton.setBounds (l.clock);
    agentButton.setBounds (l.agentButton);
    statusLabel.setBounds (l.statusLabel);
    undoButton.setBounds (l.undo);
    redoButton.setBounds (l.redo);
    newSongButton.setBounds (l.newSong);
    exportButton.setBounds (l.exportButton);

    place (genreBox, l.genreBox, agentOn);
    place (panels.chat, l.chatPanel, agentOn);
    place (panels.deck, l.deck);
    place (panels.browserRail, l.browserRail, view.filesOn);
    // The preset browser can be absent, so each pass checks for it.
    if (browser.presets != nullptr)
        place (*browser.presets, l.presetBrowser, view.soundsOn);
    placeLoopCards (l.loopCards);
    place (panels.rack, l.effectRack);
    placeTuneLab (l.tuneLab);
    // While the veil is visible at all the history takes its place on the stage. The small
    // threshold treats the tail of a fade as zero.
    place (panels.history, view.veilAlpha > 0.001f ? l.stageHistory : l.historyPanel);
    place (panels.pianoRoll, l.pianoRoll);
    place (panels.mixer, l.mixer);
    place (panels.scorePage, l.scorePage);
    place (panels.liveGrid, l.liveGrid);
    placeLive (l);
    place (panels.ruler, l.ruler, l.arrangeShown);
    place (panels.navigator, l.navigator, l.arrangeShown);
    place (panels.lanes, l.laneSpace, l.arrangeShown);
    // The rows are stacked after their panel has been placed, and the panel's position goes with
    // them as the origin of the lane space.
    panels.lanes.applyStack (l.lanes, l.laneSpace.getPosition());
    placeGroupBars();
    placeCards();
    place (panels.stageVeil, l.stageVeil, agentOn);
    place (panels.factoryPort, l.enginePort, agentOn && l.enginePortVisible);
    place (panels.patchField, l.patchField, agentOn && l.patchFieldVisible);
    place (panels.hearStrip, l.hearingStrip, l.arrangeShown);

    lcd.setBounds (l.transportLcd);
    tapButton.setBounds (l.tap);
    swingSlider.setBounds (l.swingSlider);
    songBox.setBounds (l.songPicker);
    saveChip.setBounds (l.saveChip);
    addTrackButton.setBounds (l.addTrack);
    keyButton.setBounds (l.keyButton);
    place (viewSwitch, l.viewSwitch);
    place (connectButton, l.connect);
    snapBox.setBounds (l.gridSnap);
    place (laneSmaller, l.laneSmaller, l.arrangeShown);
    place (laneLarger, l.laneLarger, l.arrangeShown);
    place (laneReset, l.laneReset, l.arrangeShown);
    place (backButton, l.backButton, hand.rollShown);
    laneScroll.setBounds (l.laneScrollBarH);
    // The picker exists only at times and covers the whole window while it does.
    if (songPicker != nullptr)
        songPicker->setBounds (getLocalBounds());

    // The toasts show and hide themselves; the layout only places their stack.
    errorStack.setBounds (l.toastStack);
    layoutPrompt();
    placeProducerControls();
    dropVeil.setBounds (getLocalBounds());
    repaint();
}

} // namespace vexadaw

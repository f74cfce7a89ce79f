/*
 * Draws the window in two passes. paint copies layout, levels and flags into a plain state object
 * and hands it to paintWindow, so the painter needs no access to MainComponent. JUCE calls
 * paintOverChildren after the child components have painted; it collects dividers, the focus
 * target and the edit overlays, then draws the help card last so that it lies on top.
 */
#include "MainComponent.h"

#include "window/painting/HelpCard.h"
#include "window/painting/WindowPainting.h"

namespace vexadaw
{

void MainComponent::paint (juce::Graphics& g)
{
    WindowPaintState s;
    s.width = getWidth();
    s.height = getHeight();
    s.nowMs = juce::Time::getMillisecondCounter();
    s.headerBottom = layout.headerBottom;
    s.logoWidth = layout.logoArea.getWidth();
    s.swingArea = layout.swingArea;
    s.swingSlider = layout.swingSlider;
    s.tempoLabel = tempoLabel.getBounds();
    s.outputMeterArea = layout.outputMeterArea;
    s.loadChipArea = layout.loadChipArea;
    s.statusLabel = statusLabel.getBounds();
    s.agentDockArea = layout.agentDockArea;
    s.emptyCanvasArea = layout.emptyCanvasArea;
    s.breath = view.breath;
    s.takePending = take.takePending;
    s.agentOn = agentButton.getToggleState();
    s.centre = view.centre;
    s.engineExists = engine != nullptr;
    s.outputDeviceOpen = deviceManager.getCurrentAudioDevice() != nullptr;
    s.masterLevelDb = hand.masterLevels.masterDb;
    s.leftLevelDb = hand.masterLevels.leftDb;
    s.rightLevelDb = hand.masterLevels.rightDb;
    s.leftPeakDb = hand.masterLevels.leftPeakDb;
    s.rightPeakDb = hand.masterLevels.rightPeakDb;
    s.job = connectorBadge();
    // While the chip is missing or hidden, the xrun and load fields keep their defaults.
    if (earsChip != nullptr && earsChip->isChipShown())
    {
        s.xrunCount = earsChip->getFreshXruns();
        s.xrunShowUntilMs = earsChip->getShowUntil();
        s.audioLoad = (float)earsChip->getCpuLoad();
    }
    paintWindow (g, s);
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    WindowOverlayState o;
    // Dividers between toolbar neighbours that both show.
    const std::pair<juce::Component*, juce::Component*> neighbours[] = { { &redoButton, &newSongButton } };
    for (const auto& [left, right] : neighbours)
        if (left->isVisible() && right->isVisible())
            o.dividerPairs.push_back ({ left->getBounds(), right->getBounds() });

    // The ring is drawn just for a focused component that is showing inside this window. It may be
    // nested deep, so its bounds are converted into this component's coordinates.
    if (focusRing.isShown())
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
            focused != nullptr && focused->isShowing() && isParentOf (focused))
            o.focusTarget = getLocalArea (focused, focused->getLocalBounds());

    fillEditOverlays (o);
    paintWindowOverlays (g, o);

    // The key map's bindings join the card once the key map lands.
    if (view.helpShown)
        paintHelpCard (g, getWidth(), getHeight(), {});
}

} // namespace vexadaw

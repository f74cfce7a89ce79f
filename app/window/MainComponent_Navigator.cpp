// The overview strip and the arrangement's zoom: the navigator's model from
// the shown song, its callbacks, and the wheel zoom and scroll that the
// ruler, the lanes and the navigator share.
#include "MainComponent.h"

#include "TimelineMaths.h"

namespace vexadaw
{

void MainComponent::wireNavigator()
{
    auto& nav = panels.navigator;
    nav.onScrollTo = [this] (double beat) { navigatorScrollTo (beat); };
    nav.onDoubleClick = [this] (double beat) { seekToBeat (std::max (beat, 0.0)); };
    nav.onWheel = [this] (double beat, float delta) { zoomArrange (beat, delta, true); };
    nav.onRangeZoom = [this] (double start, double length) { showViewSpan (start, length); };
    hooks.refreshNavigator = [this] { refreshNavigator(); };
}

void MainComponent::refreshNavigator()
{
    std::vector<std::pair<juce::String, double>> sections;
    for (const auto& s : panels.ruler.sections)
        sections.emplace_back (s.name, s.bar);
    panels.navigator.setModel (
        buildNavigatorModel (shownSong(), viewLengthBeats(), panels.ruler.loopStart, panels.ruler.loopEnd, sections));
    panels.navigator.setView (hand.scroll, visibleBeats());
}

void MainComponent::tickNavigator()
{
    double beat = -1.0;
    if (auto* edit = live->getEdit(); edit != nullptr && edit->getTransport().isPlaying())
        beat = transportBeat();
    panels.navigator.setPlayhead (beat);
    if (ticks.tickCount % 30 == 0)
        refreshNavigator();
}

double MainComponent::visibleBeats() const
{
    return visibleBeatsAt (hand.zoom, viewLengthBeats(), canvasWidth());
}

void MainComponent::zoomArrange (double anchorBeat, double delta, bool zoom)
{
    const double fit = canvasWidth() / std::max (viewLengthBeats(), 1.0);
    const auto v = arrangeWheelStep ({ hand.scroll, hand.zoom }, fit, visibleBeats(), anchorBeat, delta, zoom);
    hand.scroll = v.scroll;
    hand.zoom = v.zoom;
    syncTimelineView();
}

} // namespace vexadaw

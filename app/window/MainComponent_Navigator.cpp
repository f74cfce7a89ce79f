// The overview strip and the arrangement's zoom: the navigator's model from
// the shown song, its callbacks, and the wheel zoom and scroll that the
// ruler, the lanes and the navigator share.
#include "MainComponent.h"

#include "TimelineMaths.h"

#include <cstring>

namespace vexadaw
{

void MainComponent::wireNavigator()
{
    auto& nav = panels.navigator;
    nav.onScrollTo = [this] (double beat) { navigatorScrollTo (beat); };
    // A double click left of the start gives a negative beat, which is raised to 0 before seeking.
    nav.onDoubleClick = [this] (double beat) { transportCtl.seekToBeat (std::max (beat, 0.0)); };
    nav.onWheel = [this] (double beat, float delta) { zoomArrange (beat, delta, true); };
    nav.onRangeZoom = [this] (double start, double length) { showViewSpan (start, length); };
    hooks.refreshNavigator = [this] { refreshNavigator(); };
}

void MainComponent::refreshNavigator()
{
    // The stamp is taken with the same inputs the model is built from, so tickNavigator can tell
    // later whether they have changed.
    navigatorState.stamp = navigatorInputsStamp();
    ++navigatorState.builds;
    std::vector<std::pair<juce::String, double>> sections;
    for (const auto& s : panels.ruler.sections)
        sections.emplace_back (s.name, s.bar);
    panels.navigator.setModel (
        buildNavigatorModel (shownSong(), viewLengthBeats(), panels.ruler.loopStart, panels.ruler.loopEnd, sections));
    panels.navigator.setView (hand.scroll, visibleBeats());
}

void MainComponent::tickNavigator()
{
    // The value -1 tells the strip that nothing is playing. The playhead is updated on every tick,
    // before the slower model check below.
    double beat = -1.0;
    if (auto* edit = live->getEdit(); edit != nullptr && edit->getTransport().isPlaying())
        beat = transportCtl.transportBeat();
    panels.navigator.setPlayhead (beat);
    // The model is checked on every 30th tick: ticks 31 to 59 end here, tick 60 goes on.
    if (ticks.tickCount % 30 != 0)
        return;
    // A drag edits the song in place without a new undo step: while a
    // button is held, and once after, the model is built again regardless.
    const bool pointerDown = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    // With the button down at tick 60 and up by tick 90, both ticks rebuild; tick 120 then
    // rebuilds just if the stamp differs. The old flag must be read before it is overwritten.
    const bool dragging = pointerDown || navigatorState.pointerWasDown;
    navigatorState.pointerWasDown = pointerDown;
    if (dragging || navigatorInputsStamp() != navigatorState.stamp)
        refreshNavigator();
}

juce::uint64 MainComponent::navigatorInputsStamp() const
{
    // The stamp covers addresses, sizes, the edit count and a few values, not the notes
    // themselves, so a note moved in place leaves it unchanged. Mixing depends on order, so the
    // same values in another order are expected to give another stamp.
    auto hash = (juce::uint64)14695981039346656037ull;
    const auto mix = [&hash] (juce::uint64 v)
    {
        hash ^= v + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
        hash *= 1099511628211ull;
    };
    const auto mixDouble = [&mix] (double d)
    {
        juce::uint64 bits = 0;
        // Copies the exact bit pattern, so even the smallest change of a double alters what is
        // mixed in.
        std::memcpy (&bits, &d, sizeof (bits));
        mix (bits);
    };
    const auto& song = shownSong();
    mix ((juce::uint64) (juce::pointer_sized_uint)&song);
    mix ((juce::uint64)session.getEditCount());
    mix ((juce::uint64) (juce::pointer_sized_uint)song.tracks.data());
    mix (song.tracks.size());
    for (const auto& track : song.tracks)
    {
        mix ((juce::uint64) (juce::pointer_sized_uint)track.notes.data());
        mix (track.notes.size());
        mix ((juce::uint64) (juce::pointer_sized_uint)track.audioClips.data());
        mix (track.audioClips.size());
        mix (track.muted ? 1u : 0u);
        mix ((juce::uint64)track.color.hashCode64());
        mix ((juce::uint64)track.name.hashCode64());
    }
    mixDouble (viewLengthBeats());
    mixDouble (panels.ruler.loopStart);
    mixDouble (panels.ruler.loopEnd);
    for (const auto& section : panels.ruler.sections)
    {
        mix ((juce::uint64)section.name.hashCode64());
        mixDouble (section.bar);
    }
    return hash;
}

double MainComponent::visibleBeats() const
{
    return visibleBeatsAt (hand.zoom, viewLengthBeats(), canvasWidth());
}

void MainComponent::zoomArrange (double anchorBeat, double delta, bool zoom)
{
    // The pixels per beat at which the whole view fills the canvas: 1200 pixels over 64 beats give
    // 18.75. The floor of one beat prevents a division by zero for an empty view.
    const double fit = canvasWidth() / std::max (viewLengthBeats(), 1.0);
    const auto v = arrangeWheelStep ({ hand.scroll, hand.zoom }, fit, visibleBeats(), anchorBeat, delta, zoom);
    hand.scroll = v.scroll;
    hand.zoom = v.zoom;
    // Called after both scroll and zoom are stored, so the views never sync to half a step.
    syncTimelineView();
}

} // namespace vexadaw

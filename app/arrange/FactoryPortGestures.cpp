/*
 * Turns mouse events into callbacks, leaving the song itself untouched. A press picks one gesture
 * (button, loop range, scrub or fader) and records it in member state; drags follow that state,
 * and the release finishes it or treats it as a click. The same state is reset on each press, so
 * the three handlers depend on running in that order. Every callback is tested before use and may
 * be unset.
 */
#include "FactoryPort.h"

// The engine room as a small remote: buttons, seek and scrub, the loop drawn
// with Shift on the ruler band, row select, right-click mute, middle-click
// solo and the faders of side panel B.

namespace vexadaw
{
namespace
{
// The band runs from 3 to 24 px below the inner top edge, across strip A. Left and top edges count
// as inside, right and bottom ones do not.
bool inRulerZone (const FactoryPort::Layout& l, juce::Point<float> p)
{
    return p.x >= l.stripA.getX() && p.x < l.stripA.getRight() && p.y >= l.inner.getY() + 3.0f &&
           p.y < l.inner.getY() + 24.0f;
}
} // namespace

void FactoryPort::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void FactoryPort::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    hoverButton = noButton;
    repaint();
}

void FactoryPort::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const int b = buttonAt (p);
    // mouseMove arrives very often, so a repaint is asked for only when the hovered button
    // changes.
    if (b != hoverButton)
    {
        hoverButton = b;
        repaint();
    }
    setMouseCursor (b != noButton || inRulerZone (layout(), p) ? juce::MouseCursor::PointingHandCursor
                                                               : juce::MouseCursor::NormalCursor);
}

// Tests in order of priority: right or middle button, ruler band, buttons, faders. What none of
// them takes is left for mouseUp to handle as a click, or for mouseDrag to turn into a scrub.
void FactoryPort::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto l = layout();
    pressedButton = buttonAt (p);
    pressPoint = p;
    scrubbing = false;
    rangeDragging = false;
    faderTrack = -1;

    if (e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
    {
        const int row = rowAt (p);
        if (row >= 0)
        {
            const int track = rowTracks[(size_t)row];
            if (e.mods.isRightButtonDown() && onToggleMute)
                onToggleMute (track);
            else if (e.mods.isMiddleButtonDown() && onToggleSolo)
                onToggleSolo (track);
        }
        // The negative value makes mouseUp stop early, so a mute or solo click does not also
        // select the row.
        pressedButton = -1;
        return;
    }
    if (pressedButton == noButton && inRulerZone (l, p))
    {
        if (e.mods.isShiftDown())
        {
            rangeDragging = true;
            // All three start at the same beat; the anchor then stays put while mouseDrag orders
            // the other two around it, so dragging to the left works as well.
            rangeAnchor = rangeStart = rangeEnd = beatAt (p.x);
            repaint();
            return;
        }
        if (onSeek)
            onSeek (beatAt (p.x));
        scrubbing = true;
        return;
    }
    // Faders answer only in the first half of the flip, while flipProgress is below 0.5.
    if (pressedButton != noButton || flipProgress >= 0.5f)
        return;
    for (size_t k = 0; k < faderRects.size(); ++k)
        if (faderRects[k].contains (p))
        {
            faderTrack = faderTracks[k];
            faderStartY = p.y;
            // The gain at the press is the base for the whole drag. A track index that is out of
            // range falls back to 0 dB.
            faderStartGain = song != nullptr && juce::isPositiveAndBelow (faderTrack, (int)song->tracks.size())
                                 ? song->tracks[(size_t)faderTrack].gainDb
                                 : 0.0;
            return;
        }
}

void FactoryPort::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (rangeDragging)
    {
        const double b = beatAt (p.x);
        rangeStart = std::min (b, rangeAnchor);
        rangeEnd = std::max (b, rangeAnchor);
        repaint();
        return;
    }
    if (faderTrack >= 0)
    {
        // Moving up raises the gain by 0.22 dB per pixel, measured from the press: from -6 dB, 50
        // px up gives +5 dB. The result stays within -60 and +6 dB.
        const double gain = juce::jlimit (-60.0, 6.0, (double)(faderStartY - p.y) * 0.22 + faderStartGain);
        if (onTrackGain)
            onTrackGain (faderTrack, gain);
        repaint();
        return;
    }
    if (pressedButton != noButton)
        return;
    // A press elsewhere on strip A becomes a scrub after 5 px of travel; below that it still
    // counts as a click.
    if (! scrubbing && pressPoint.getDistanceFrom (p) >= 5.0f && layout().stripA.contains (pressPoint))
        scrubbing = true;
    if (scrubbing && onSeek)
        onSeek (beatAt (p.x));
}

void FactoryPort::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Copies are taken because the members are cleared before the early returns, so no path leaves
    // a press or scrub active.
    const int pressed = pressedButton;
    const bool wasScrub = scrubbing;
    pressedButton = -1;
    scrubbing = false;

    if (rangeDragging)
    {
        rangeDragging = false;
        if (onLoopRange)
        {
            // A range shorter than half a beat, such as a Shift-click without a drag, reports -1
            // for both ends instead of a tiny loop.
            if (rangeEnd - rangeStart >= 0.5)
                onLoopRange (rangeStart, rangeEnd);
            else
                onLoopRange (-1.0, -1.0);
        }
        rangeStart = rangeEnd = -1.0;
        repaint();
        return;
    }
    if (faderTrack >= 0)
    {
        faderTrack = -1;
        repaint();
        return;
    }
    // The release of a second click is dropped here, so a double-click on the play button toggles
    // once.
    if (pressed < 0 || pressPoint.getDistanceFrom (p) >= 5.0f || e.getNumberOfClicks() > 1)
        return;
    if (pressed != noButton)
    {
        // Letting go over a different button cancels the press.
        if (buttonAt (p) != pressed)
            return;
        switch (pressed)
        {
            case playButton:
                if (onTogglePlay)
                    onTogglePlay();
                break;
            case stopButton:
                if (onStop)
                    onStop();
                break;
            case flipButton:
                flipped = ! flipped;
                break;
            case clipLamp:
                clipLatched = false;
                repaint();
                break;
            case diveButton:
            case sparkleTab:
                if (onDive)
                    onDive();
                break;
            default:
                break;
        }
        return;
    }
    if (wasScrub)
        return;
    const auto l = layout();
    if (juce::Rectangle<float> (l.stripA.getX(), l.stripA.getY(), l.stripA.getWidth(), 13.0f).contains (p))
        for (const auto& span : sectionSpans)
            if (span.x0 <= p.x && p.x < span.x1)
            {
                if (onSeek)
                    onSeek (span.startBeat);
                return;
            }
    if (e.mods.isLeftButtonDown() || ! e.mods.isAnyMouseButtonDown())
    {
        const int row = rowAt (p);
        if (row >= 0 && onSelectTrack)
            onSelectTrack (rowTracks[(size_t)row], e.mods.isCtrlDown() || e.mods.isCommandDown());
    }
}

void FactoryPort::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (buttonAt (e.position) != noButton)
        return;
    if (onDive)
        onDive();
}

void FactoryPort::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! onSeek || song == nullptr || wheel.deltaY == 0.0f)
        return;
    const double step = e.mods.isShiftDown() ? 16.0 : 4.0;
    // Wheel up goes back, wheel down forward, by one fixed step per event whatever its size. From
    // beat 10, down leads to 14, or to 26 with Shift; up from beat 2 is clamped to 0. A negative
    // playhead counts as 0.
    const double target = std::max (playheadBeat, 0.0) + (wheel.deltaY > 0.0f ? -step : step);
    onSeek (juce::jlimit (0.0, std::max (0.0, songBeats()), target));
}

} // namespace vexadaw

/*
 * Shows a label's text on one line and scrolls it by the clock when it is too wide. The offset is
 * not stored as a running state: it is computed from scrollStartMs and the current time, so paint
 * and the timer agree without stepping anything. Events that change the text, size or visibility
 * go through updateTimer, which decides whether the timer runs. The timer only compares the offset
 * now with paintedOffset and asks for a repaint when they differ.
 */
#include "window/painting/StatusLine.h"

#include "look/Palette.h"

#include <cmath>
#include <cstdlib>

StatusLine::StatusLine()
{
    setFont (juce::Font (11.0f));
    setMinimumHorizontalScale (1.0f);
    setJustificationType (juce::Justification::centredLeft);
    setColour (juce::Label::textColourId, Palette::textDim);
    still = std::getenv ("VEXADAW_SNAPSHOT") != nullptr;
}

StatusLine::~StatusLine()
{
    stopTimer();
}

// For an overflow of 100 px the travel takes 2500 ms and a cycle 2000 + 2500 + 2000 = 6500 ms. At
// 3000 ms the offset is 40, from 4500 to 6500 it is held at 100 by the min, and from 13000 on,
// after two cycles, it is 0.
float StatusLine::scrollOffset (float overflow, juce::uint32 elapsedMs)
{
    if (overflow <= 0.0f)
        return 0.0f;
    const auto travelMs = (juce::uint32)std::ceil (overflow / pixelsPerSecond * 1000.0f);
    const auto cycleMs = (juce::uint32)pauseMs + travelMs + (juce::uint32)pauseMs;
    if (elapsedMs / cycleMs >= (juce::uint32)scrollRuns)
        return 0.0f;
    const auto t = elapsedMs % cycleMs;
    if (t < (juce::uint32)pauseMs)
        return 0.0f;
    return std::min (overflow, (float)(t - (juce::uint32)pauseMs) * pixelsPerSecond / 1000.0f);
}

juce::String StatusLine::oneLine (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Lines of only whitespace are dropped too, so a blank line between two others does not give a
    // double separator.
    lines.removeEmptyStrings (true);
    return lines.joinIntoString (" - ");
}

juce::String StatusLine::elideAtWord (const juce::String& line, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (line) <= width)
        return line;
    const juce::String dots ("...");
    // Drop whole words from the end until the rest and the dots fit.
    auto words = juce::StringArray::fromTokens (line, " ", "");
    while (words.size() > 1)
    {
        words.remove (words.size() - 1);
        auto head = words.joinIntoString (" ").trimEnd();
        // Strips separators left hanging by the dropped word: "Saved - done" becomes "Saved...",
        // not "Saved -...".
        while (head.isNotEmpty() && juce::String (",;:-|").containsChar (head.getLastCharacter()))
            head = head.dropLastCharacters (1).trimEnd();
        if (head.isNotEmpty() && font.getStringWidthFloat (head + dots) <= width)
            return head + dots;
    }
    // Not even the first word fits with the dots, so the line is cut by characters; in a very
    // narrow space only the dots remain.
    auto cut = line;
    while (cut.isNotEmpty() && font.getStringWidthFloat (cut + dots) > width)
        cut = cut.dropLastCharacters (1);
    return cut + dots;
}

juce::Rectangle<float> StatusLine::lineArea() const
{
    return getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
}

float StatusLine::overflow() const
{
    const auto line = oneLine (getText());
    const auto width = getFont().getStringWidthFloat (line);
    return std::max (0.0f, width - lineArea().getWidth());
}

void StatusLine::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));
    if (isBeingEdited())
        return;
    const auto area = lineArea();
    const auto over = overflow();
    // Remembered so that timerCallback can tell whether the picture is out of date.
    paintedOffset = offsetNow();
    const auto offset = (float)paintedOffset;
    g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (getFont());
    g.reduceClipRegion (area.toNearestInt());
    // One line, never wrapped or cut mid-word: unscrolled, a line that
    // overflows shows the words that fit and "..."; scrolling, it is drawn
    // whole and moved left by the scroll offset.
    const auto line = oneLine (getText());
    if (paintedOffset == 0)
    {
        g.drawText (elideAtWord (line, getFont(), area.getWidth()), area, juce::Justification::centredLeft, false);
        return;
    }
    // Wide enough for the whole line plus 2 px for rounding; the clip region set above hides what
    // lies outside the label.
    const auto width = area.getWidth() + over + 2.0f;
    g.drawText (line, juce::Rectangle<float> (area.getX() - offset, area.getY(), width, area.getHeight()),
                juce::Justification::centredLeft, false);
}

// The duration has to match the cycle in scrollOffset, or the timer would stop mid-scroll or run
// on at rest. The unsigned subtraction stays right when the millisecond counter wraps.
bool StatusLine::isMoving() const
{
    const auto over = overflow();
    if (over <= 0.0f)
        return false;
    const auto travelMs = (juce::uint32)std::ceil (over / pixelsPerSecond * 1000.0f);
    const auto runsMs = (juce::uint32)scrollRuns * ((juce::uint32)pauseMs * 2u + travelMs);
    return juce::Time::getMillisecondCounter() - scrollStartMs < runsMs;
}

int StatusLine::offsetNow() const
{
    if (still)
        return 0;
    return juce::roundToInt (scrollOffset (overflow(), juce::Time::getMillisecondCounter() - scrollStartMs));
}

// A new width changes the overflow, but the scroll's start time is kept, so resizing does not
// restart the text.
void StatusLine::resized()
{
    juce::Label::resized();
    updateTimer();
}

void StatusLine::textWasChanged()
{
    scrollStartMs = juce::Time::getMillisecondCounter();
    updateTimer();
}

void StatusLine::mouseEnter (const juce::MouseEvent& e)
{
    juce::Label::mouseEnter (e);
    // A running scroll is left alone; restarting it would make the text jump back to its start.
    if (! isTimerRunning())
    {
        scrollStartMs = juce::Time::getMillisecondCounter();
        updateTimer();
    }
}

void StatusLine::visibilityChanged()
{
    updateTimer();
}

void StatusLine::timerCallback()
{
    if (overflow() <= 0.0f || still || ! isShowing())
    {
        stopTimer();
        return;
    }
    // Does not return here: the offset has just gone back to 0, and the check below still has to
    // repaint the line at its start.
    if (! isMoving())
        stopTimer(); // rests at its start
    // The pauses and sub-pixel steps change nothing on screen.
    if (offsetNow() != paintedOffset)
        repaint();
}

void StatusLine::updateTimer()
{
    if (! still && isVisible() && isMoving())
    {
        // Starting a running timer again would reset its interval, so repeated calls leave it
        // alone.
        if (! isTimerRunning())
            startTimerHz (30);
    }
    else
    {
        stopTimer();
    }
}

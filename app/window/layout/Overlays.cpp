/*
 * Timing and geometry for three overlays, computed from the arguments alone with no state kept
 * between calls. Ghost panes pass through three stages: the view and veil checks, clipping to a
 * shared frame, and naming by lane index. The help card fixes its column width first, then derives
 * a text scale from its tallest column, and its height from that scale.
 */
#include "window/layout/Overlays.h"

#include <algorithm>

bool focusRingShouldShow (juce::uint32 nowMs, juce::uint32 lastMouseDownMs)
{
    // Unsigned subtraction stays right when the millisecond counter wraps: a press at 0xFFFFFF00
    // and a focus change at 0x100 are 512 ms apart.
    return nowMs - lastMouseDownMs > 400u;
}

juce::Rectangle<int> focusRingArea (juce::Rectangle<int> target)
{
    return target.isEmpty() ? juce::Rectangle<int>() : target.expanded (5);
}

std::vector<GhostPane> computeGhostPanes (const GhostPaneInput& in)
{
    std::vector<GhostPane> panes;
    if (in.deckMode == 0 || in.centre == CentreView::pianoRoll || in.centre == CentreView::mixer ||
        in.centre == CentreView::live)
        return panes;
    if (in.veilAlpha > 0.5f)
        return panes;

    const auto top = in.ruler.isEmpty() ? 0 : in.ruler.getBottom();
    const auto bottom = ! in.laneScrollBarH.isEmpty() ? in.laneScrollBarH.getY()
                        : ! in.hearingStrip.isEmpty() ? in.hearingStrip.getY()
                                                      : in.windowHeight;
    const auto left = in.ruler.getX();
    const auto right = in.ruler.getRight();

    for (size_t i = 0; i < in.laneBounds.size() && i < in.laneChanged.size(); ++i)
    {
        const auto lane = in.laneBounds[i];
        if (! in.laneChanged[i] || lane.isEmpty())
            continue;
        const auto clipped = juce::Rectangle<int>::leftTopRightBottom (
            std::max (lane.getX(), left), std::max (lane.getY(), top), std::min (lane.getRight(), right),
            std::min (lane.getBottom(), bottom));
        // Edges can cross for a lane outside the frame, which makes a size negative; slivers of 10
        // px or less are dropped too.
        if (clipped.getWidth() < 0 || clipped.getHeight() <= 10)
            continue;
        const auto index = (int)i;
        // A lane past the song's tracks takes the take's name at that index, then its zero-based
        // number.
        const auto name = index < in.songTrackNames.size()   ? in.songTrackNames[index]
                          : index < in.takeTrackNames.size() ? in.takeTrackNames[index]
                                                             : juce::String (index);
        panes.push_back ({ clipped, name });
    }
    return panes;
}

HelpCardLayout layoutHelpCard (int width, int height, const int titles[3], const int rows[3])
{
    HelpCardLayout out;
    out.columnWidth = juce::jlimit (252, 356, (width - 200) / 3);
    // Starting at 1 keeps the scale's division valid when all counts are 0.
    int tallest = 1;
    for (int c = 0; c < 3; ++c)
    {
        const auto natural = 22 * rows[c] + 22 * titles[c] + 10 * std::max (0, titles[c] - 1);
        tallest = std::max (tallest, natural);
    }
    // 132 is the 92 px added below plus a 40 px margin: height 500 and tallest 500 give scale
    // 0.736 and a 460 px card.
    out.scale = juce::jlimit (0.68f, 1.0f, (float)(height - 132) / (float)tallest);
    const auto natural = juce::roundToInt (out.scale * (float)tallest) + 92;
    auto cardHeight = std::max (360, natural);
    if (natural >= 360)
        cardHeight = std::min (cardHeight, std::max (360, height - 40));
    const auto cardWidth = 3 * out.columnWidth + 68;
    out.card = { (width - cardWidth) / 2, (height - cardHeight) / 2, cardWidth, cardHeight };
    return out;
}

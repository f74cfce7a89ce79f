#include "PromptPlaceholder.h"

namespace vexadaw
{

juce::String promptPlaceholder (int voiceMode, bool labOn, int boxWidth)
{
    if (voiceMode == 2)
        return "hearing you...";
    if (voiceMode == 3)
        return "transcribing your words...";

    const juce::Font font (13.5f);
    auto fits = [&] (const juce::String& text) { return font.getStringWidthFloat (text) <= (float)(boxWidth - 18); };
    auto firstFitting = [&] (std::initializer_list<const char*> texts)
    {
        juce::String last;
        for (auto* t : texts)
        {
            last = t;
            if (fits (last))
                return last;
        }
        return last; // the shortest, whatever the width
    };

    if (voiceMode == 1)
        return firstFitting (
            { "voice mode - just talk; your words land here; Send is yours", "voice mode - just talk" });
    if (labOn)
        return firstFitting (
            { "describe the loop you want (chips below constrain; drag a loop region to seed from it)...",
              "describe the loop you want..." });
    return firstFitting ({ "talkback - tell the producer what to change   (/ = command palette)",
                           "tell the producer what you want", "ask the producer..." });
}

juce::Rectangle<int> inlineAskBounds (int W, int H, std::optional<juce::Point<int>> rollOrigin,
                                      std::optional<juce::Point<int>> laneAnchor)
{
    constexpr int width = 400, height = 30;
    if (rollOrigin)
        return { rollOrigin->x + 56, rollOrigin->y + 34, width, height };
    if (laneAnchor)
    {
        const int x = juce::jlimit (56, std::max (W - 410, 56), laneAnchor->x);
        const int y = laneAnchor->y >= 93 ? std::min (H - 120, laneAnchor->y - 33) : 60;
        return { x, y, width, height };
    }
    return { W / 2 - 200, 118, width, height };
}

} // namespace vexadaw

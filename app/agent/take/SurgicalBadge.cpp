/*
 * Draws a chip whose wording and colour come from surgicalBadgeText. setReceipt stores them and
 * stamps flashAt when the wording changes, and paint works out the fade from the clock minus that
 * stamp. No timer runs here, so the fade advances only when something repaints the badge.
 */
#include "SurgicalBadge.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

SurgicalBadge::SurgicalBadge()
    : clock ([] { return juce::Time::getMillisecondCounter(); })
    , colour (Palette::green)
{
    setInterceptsMouseClicks (true, false);
}

bool SurgicalBadge::setReceipt (const juce::var& receipt)
{
    const auto old = text;
    const auto b = surgicalBadgeText (receipt);
    text = b.text;
    colour = b.colour;
    setTooltip (b.tooltip);
    // A receipt with the same wording keeps the old stamp, so repeats do not restart the fade.
    // After clear() the old text is empty, so the same wording fades in again.
    if (text.isNotEmpty() && text != old)
        flashAt = clock();
    setVisible (text.isNotEmpty());
    repaint();
    return text.isNotEmpty();
}

void SurgicalBadge::clear()
{
    text.clear();
    setTooltip ({});
    setVisible (false);
}

int SurgicalBadge::preferredWidth() const
{
    return juce::jlimit (90, 250, (int)textWidth (VexaFonts::sans (9.0f, true), text) + 30);
}

void SurgicalBadge::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;
    // Unsigned subtraction stays right when the millisecond counter wraps. At 280 ms fade and
    // eased are both 0.5, which gives a layer opacity of 0.675.
    const float fade = frozen ? 1.0f : juce::jlimit (0.0f, 1.0f, (float)(juce::uint32) (clock() - flashAt) / 560.0f);
    const float eased = fade * fade * (3.0f - 2.0f * fade);
    auto area = getLocalBounds().toFloat().withTrimmedTop (4.0f).withHeight ((float)getHeight() - 8.0f);
    g.setOpacity (1.0f);
    g.beginTransparencyLayer (0.35f + 0.65f * eased);
    drawChip (g, area, colour, text, VexaFonts::sans (9.0f, true), 0.16f, 0.55f, true);
    g.endTransparencyLayer();
    if (eased < 1.0f)
    {
        // A sheen sweeps across the new text while it fades in.
        const float x = area.getX() + area.getWidth() * eased;
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.0f), x - 18.0f, 0.0f,
                                    juce::Colours::white.withAlpha (0.0f), x + 18.0f, 0.0f, false);
        sheen.addColour (0.5, juce::Colours::white.withAlpha (0.18f * (1.0f - eased)));
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
    }
}

} // namespace vexadaw

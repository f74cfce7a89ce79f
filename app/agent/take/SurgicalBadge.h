#pragma once

#include "TakeReview.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** The chip on the proposal deck that says how narrowly the agent worked
    ("SURGICAL: 3 notes · bass", "FULL REWRITE", "⚠ OUT OF SCOPE: 2"), with
    the agent's receipts as its tooltip. Hidden while it has no text. Its
    text fades in over 560 ms from the time it last changed. Message thread
    only. */
class SurgicalBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    SurgicalBadge();

    /** Takes text, colour and tooltip from the agent's "surgical" receipt
        (see surgicalBadgeText); shows the badge exactly when there is text,
        stamps a changed text, and returns whether there is text. */
    bool setReceipt (const juce::var& receipt);
    /** Hides the badge and forgets its text. */
    void clear();

    const juce::String& getText() const noexcept { return text; }
    juce::Colour getColour() const noexcept { return colour; }
    /** The width the badge wants for its text: 9-point bold text + 30 px,
        clamped to 90..250. */
    int preferredWidth() const;

    std::function<juce::uint32()> clock; ///< milliseconds; the system counter by default
    bool frozen = false;                 ///< draw the end state of the fade (snapshots)

    void paint (juce::Graphics&) override;

private:
    juce::String text;
    juce::Colour colour;
    juce::uint32 flashAt = 0;
};

} // namespace vexadaw

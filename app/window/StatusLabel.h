#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** The top bar's one status line. Its slot is narrow at common window
    widths, so the text wraps over up to three lines of a smaller font
    without squashing its letters, and hovering shows the whole text. */
class StatusLabel : public juce::Label
{
public:
    StatusLabel()
    {
        setFont (juce::Font (12.5f));
        setMinimumHorizontalScale (1.0f);
        setJustificationType (juce::Justification::centredLeft);
    }

    juce::String getTooltip() override { return getText(); }
};

} // namespace vexadaw

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** The prompt box: a multi-line text editor in which Return sends (the
    editor's return action, which the main component sets) and Shift+Return
    breaks the line. Its height follows its text (preferredHeight). */
class GrowPromptBox : public juce::TextEditor
{
public:
    GrowPromptBox();

    /** Sees every key before the editor does (the prompt history's Up, Down
        and Escape); true when it used the key. */
    std::function<bool (const juce::KeyPress&)> historyKeys;

    bool keyPressed (const juce::KeyPress&) override;

    /** What the prompt row wants: the text's height + 22, clamped to 50..58. */
    int preferredHeight() const;
};

} // namespace vexadaw

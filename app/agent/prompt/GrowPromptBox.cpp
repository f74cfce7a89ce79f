#include "GrowPromptBox.h"

namespace vexadaw
{

GrowPromptBox::GrowPromptBox()
    : juce::TextEditor (juce::String())
{
    setMultiLine (true, true);
    setReturnKeyStartsNewLine (false);
    setTitle ("The talkback");
}

bool GrowPromptBox::keyPressed (const juce::KeyPress& key)
{
    // Before the editor, which would use Up, Down and Escape itself.
    if (historyKeys && historyKeys (key))
        return true;
    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isShiftDown())
    {
        insertTextAtCaret ("\n");
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

int GrowPromptBox::preferredHeight() const
{
    return juce::jlimit (50, 58, getTextHeight() + 22);
}

} // namespace vexadaw

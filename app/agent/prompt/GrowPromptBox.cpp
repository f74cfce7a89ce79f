#include "GrowPromptBox.h"

#include "look/ClipboardText.h"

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
    // The editor's own paste reads at most 400,000 bytes of the clipboard.
    if (key == juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0) ||
        key == juce::KeyPress (juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0))
    {
        if (! isReadOnly())
            pasteWholeClipboard();
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void GrowPromptBox::performPopupMenuAction (int menuItemID)
{
    if (menuItemID == juce::StandardApplicationCommandIDs::paste)
    {
        if (! isReadOnly())
            pasteWholeClipboard();
        return;
    }
    juce::TextEditor::performPopupMenuAction (menuItemID);
}

void GrowPromptBox::pasteWholeClipboard()
{
    auto read = readClipboardText();
    if (read.problem.isNotEmpty())
    {
        if (onRefused)
            onRefused (read.problem);
        return;
    }
    if (read.text.isEmpty())
        return;
    newTransaction();
    insertTextAtCaret (read.text);
}

void GrowPromptBox::insertTextAtCaret (const juce::String& text)
{
    const auto after = getTotalNumChars() - getHighlightedRegion().getLength() + text.length();
    if (after <= maxChars)
    {
        juce::TextEditor::insertTextAtCaret (text);
        return;
    }
    if (text.length() >= longTextChars && onLongText)
    {
        onLongText (text);
        return;
    }
    if (onRefused)
        onRefused ("the prompt holds at most " + juce::String (maxChars) +
                   " characters - paste a longer text to send it as an attachment");
}

int GrowPromptBox::preferredHeight() const
{
    return juce::jlimit (50, 58, getTextHeight() + 22);
}

} // namespace vexadaw

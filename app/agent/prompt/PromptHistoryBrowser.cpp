#include "PromptHistoryBrowser.h"

namespace vexadaw
{

void PromptHistoryBrowser::push (const juce::String& text)
{
    history->push (text);
    endBrowse();
}

juce::String PromptHistoryBrowser::chipText() const
{
    return isBrowsing() ? juce::String (index + 1) + "/" + juce::String (history->getEntries().size()) : juce::String();
}

bool PromptHistoryBrowser::recall (const juce::KeyPress& key, Box& box)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int code = key.getKeyCode();
    const auto& entries = history->getEntries();

    if (code == juce::KeyPress::escapeKey)
    {
        if (! isBrowsing())
            return false;
        box = { unsent, unsent.length() };
        endBrowse();
        return true;
    }
    if (code != juce::KeyPress::upKey && code != juce::KeyPress::downKey)
        return false;

    if (! isBrowsing())
    {
        // Up from a box with text only with the caret at its very start: else
        // the editor moves the caret. Down starts nothing.
        if ((box.text.isNotEmpty() && box.caret > 0) || entries.isEmpty() || code == juce::KeyPress::downKey)
            return false;
        unsent = box.text;
        index = entries.size();
    }
    // The history may have changed under a browse (a conversation loaded).
    index = std::min (index, entries.size());

    if (code == juce::KeyPress::upKey)
    {
        if (index == 0)
            return true; // the oldest shows already; only the chip says so
        --index;
    }
    else
        ++index;

    if (index >= entries.size())
    {
        box = { unsent, unsent.length() };
        endBrowse();
    }
    else
        box = { entries[index], entries[index].length() };
    return true;
}

} // namespace vexadaw

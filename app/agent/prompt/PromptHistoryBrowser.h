#pragma once

#include "agent/link/AgentLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** Walking the prompt history with the arrow keys: Up from an empty box (or
    with the caret at its very start) shows the newest sent prompt, each Up an
    older one, Down a newer one and, past the newest, the text that was in the
    box before browsing; Escape puts that text back. Keys with Shift, Ctrl or
    Alt held are not handled. Typing while browsing keeps the typed text and
    ends the browse (endBrowse, from the box's change handler).

    The history itself (PromptHistory) is the agent link's. */
class PromptHistoryBrowser
{
public:
    explicit PromptHistoryBrowser (PromptHistory& h)
        : history (&h)
    {
    }
    /** Browses another history (the agent link's, once it owns one). */
    void setHistory (PromptHistory& h)
    {
        history = &h;
        endBrowse();
    }
    PromptHistory& getHistory() noexcept { return *history; }

    /** What the box holds and, after a handled key, what it must show. */
    struct Box
    {
        juce::String text;
        int caret = 0;
    };

    /** Records a sent prompt and ends any browse. */
    void push (const juce::String& text);

    /** Handles Up, Down and Escape; true when the key was used. A handled
        key may change `box` (the caret then goes to the end). */
    bool recall (const juce::KeyPress& key, Box& box);

    void endBrowse() noexcept { index = -1; }
    bool isBrowsing() const noexcept { return index >= 0; }
    int getIndex() const noexcept { return index; }
    /** (index + 1) + "/" + count while browsing, else empty. */
    juce::String chipText() const;

    /** The chip's place over the box's top-right corner. */
    static juce::Rectangle<int> chipBounds (juce::Rectangle<int> box)
    {
        return { box.getRight() - 50, box.getY() + 3, 44, 14 };
    }

private:
    PromptHistory* history;
    int index = -1;
    juce::String unsent;
};

} // namespace vexadaw

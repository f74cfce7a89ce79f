#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** The prompt box: a multi-line text editor in which Return sends (the
    editor's return action, which the main component sets) and Shift+Return
    breaks the line. Its height follows its text (preferredHeight).

    The box holds at most maxChars characters: the framework's editor lays a
    word that does not fit on a line out again for every line it fills, so
    its time grows with the square of a long word (a 100,000-character paste
    held the message thread for minutes). Text that would take it past the
    limit is not inserted: a long text goes to onLongText (the window makes
    it an attachment), anything else is refused through onRefused. A paste
    reads the whole clipboard (readClipboardText()) and is refused with the
    reason when it cannot. */
class GrowPromptBox : public juce::TextEditor
{
public:
    static constexpr int maxChars = 2000;
    /** Inserted text at least this long that does not fit is a long text. */
    static constexpr int longTextChars = 200;

    GrowPromptBox();

    /** Sees every key before the editor does (the prompt history's Up, Down
        and Escape); true when it used the key. */
    std::function<bool (const juce::KeyPress&)> historyKeys;
    /** A text too long for the box (whole, as pasted or dropped in). */
    std::function<void (const juce::String&)> onLongText;
    /** Why a text was not inserted. */
    std::function<void (const juce::String&)> onRefused;

    bool keyPressed (const juce::KeyPress&) override;
    void insertTextAtCaret (const juce::String&) override;
    void performPopupMenuAction (int menuItemID) override;

    /** Pastes the clipboard's whole text at the caret (Ctrl+V, Shift+Insert
        and the menu's Paste). */
    void pasteWholeClipboard();

    /** What the prompt row wants: the text's height + 22, clamped to 50..58. */
    int preferredHeight() const;
};

} // namespace vexadaw

#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The most text a paste takes: bytes of UTF-8. */
constexpr size_t maxPasteBytes = (size_t)64 << 20;

/** A read of the clipboard: its whole text, or why there is none to paste. */
struct ClipboardText
{
    juce::String text;
    juce::String problem; ///< not empty: nothing is to be pasted (text is empty)
};

/** The clipboard's whole text, never a part of it.

    The framework reads at most 400,000 bytes of another program's selection
    and drops the rest without a word. A text of that length is read again
    through xclip, which takes the selection in the increments the X server
    allows. The result is refused (problem set, text empty) when the text is
    longer than maxBytes ("the clipboard holds more than N bytes - too large
    to paste") or cannot be read whole within a few seconds ("the clipboard's
    text is too large to paste: it could not be read whole"). Message thread. */
ClipboardText readClipboardText (size_t maxBytes = maxPasteBytes);

} // namespace vexadaw

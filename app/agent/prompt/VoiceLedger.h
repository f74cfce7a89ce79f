#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vexadaw
{

/** The word ledger of voice mode: rebuilds the prompt text from what the
    user had typed (the prefix) and what the ear returned: one entry per final
    slice sent, in sending order (showing the words of the partial it replaced
    until its own final text arrives), then the newest partial.

    The owner writes words() into the prompt box and hands the written text
    back through written(); when the box no longer holds it, the user (or
    another part of the program) edited the prompt and the ledger starts again
    from that text (promptEdited). */
class VoiceLedger
{
public:
    /** The box holds `promptText`: when that is not what the ledger wrote,
        it becomes the prefix and the words start fresh. Returns the line to
        log when words were waiting, the box is now blank and voice mode is
        on; else empty. */
    juce::String promptEdited (const juce::String& promptText, bool voiceActive);

    void partialArrived (const juce::String& text);
    void finalSent (int generation);
    void finalArrived (int generation, const juce::String& text);
    /** After a prompt was sent or cleared: nothing pending, the box's text
        remembered as written. */
    void reset (const juce::String& promptText);

    /** The prefix, the pending entries' texts and the partial, each when not
        empty, joined by single spaces. */
    juce::String words() const;
    void written (const juce::String& text) { lastWritten = text; }

    juce::String prefix, partial, lastWritten;
    std::vector<std::pair<int, juce::String>> pending;
    int partials = 0, folds = 0, finals = 0, rebases = 0;
};

} // namespace vexadaw

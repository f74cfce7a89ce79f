/*
 * Keeps typed text and dictated words apart so the prompt can be rebuilt whenever better words
 * arrive. A partial fills one slot, finalSent moves it into a pending entry keyed by generation,
 * and finalArrived overwrites that entry in place, so answers may come out of order without moving
 * words.
 */
#include "VoiceLedger.h"

namespace vexadaw
{

juce::String VoiceLedger::promptEdited (const juce::String& promptText, bool voiceActive)
{
    if (promptText == lastWritten)
        return {};
    // Has to be read before the clears below, which would make it false every time.
    const bool heldWords = ! pending.empty() || partial.isNotEmpty();
    prefix = promptText.trim();
    pending.clear();
    partial.clear();
    ++rebases;
    if (heldWords && prefix.isEmpty() && voiceActive)
        return "[voice] the prompt was cleared from outside - the word ledger starts fresh";
    return {};
}

void VoiceLedger::partialArrived (const juce::String& text)
{
    partial = text;
    ++partials;
}

void VoiceLedger::finalSent (int generation)
{
    pending.emplace_back (generation, partial);
    partial.clear();
    ++folds;
}

void VoiceLedger::finalArrived (int generation, const juce::String& text)
{
    // An empty final leaves the partial's words standing. A generation no longer pending, as after
    // a rebase, is appended at the end instead.
    if (text.isNotEmpty())
    {
        auto it =
            std::find_if (pending.begin(), pending.end(), [generation] (auto& e) { return e.first == generation; });
        if (it != pending.end())
            it->second = text;
        else
            pending.emplace_back (generation, text);
    }
    ++finals;
}

void VoiceLedger::reset (const juce::String& promptText)
{
    pending.clear();
    partial.clear();
    prefix.clear();
    lastWritten = promptText;
}

juce::String VoiceLedger::words() const
{
    juce::StringArray parts;
    if (prefix.isNotEmpty())
        parts.add (prefix);
    for (const auto& [generation, text] : pending)
        if (text.isNotEmpty())
            parts.add (text);
    if (partial.isNotEmpty())
        parts.add (partial);
    return parts.joinIntoString (" ");
}

} // namespace vexadaw

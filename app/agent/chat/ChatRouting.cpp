/*
 * Sorts one log line into a transcript action, a message kind and the text to show, through a
 * chain of prefix tests that keeps no state and returns at the first match.
 */
#include "ChatRouting.h"

namespace vexadaw::chat
{

RoutedLine routeChatLine (const juce::String& line)
{
    // Cut at the first ": " wherever it stands, so "ERROR 5: a: b" leaves "a: b". Without a
    // separator it is empty, which makes an ERROR line show nothing.
    const auto rest = line.contains (": ") ? line.fromFirstOccurrenceOf (": ", false, false) : juce::String();
    using A = RoutedLine::Action;

    if (line.startsWith ("you: "))
        return { A::add, User, line.substring (5) };
    if (line.startsWith ("ERROR"))
        return { rest.isEmpty() ? A::nothing : A::add, Error, rest };
    if (line.startsWith ("agent: ") || line.startsWith ("loop-lab: "))
    {
        if (rest.startsWith (juce::String::charToString (0x2026)))
            return { A::add, Status, rest };
        if (rest.containsChar (' ') || rest.length() >= 40)
            return { A::add, Agent, rest };
        return { A::add, ToolWord, rest };
    }
    if (line.startsWith ("[") && line.containsChar ('\n'))
        return { A::add, Block, line };
    if (line.startsWith ("agent done: "))
        return { A::doneLine, Agent, line.substring (12) };
    if (line.startsWith ("analysis[") || line.startsWith ("cost:"))
        return { A::add, Status, line };
    if (line.startsWith ("[ui] "))
        return { A::add, Status, line.substring (5) };
    return { A::add, Status, line };
}

} // namespace vexadaw::chat

#pragma once

#include "ChatMessage.h"

namespace vexadaw::chat
{

/** Where one log line goes in the transcript. */
struct RoutedLine
{
    enum class Action
    {
        add,      ///< ChatPanel::addMessage (kind, text)
        doneLine, ///< ChatPanel::addDoneLine (text)
        nothing   ///< shown nowhere (an "ERROR" line without ": ")
    };
    Action action = Action::add;
    int kind = Status;
    juce::String text;
};

/** Routes a log line by its prefix, first match wins: "you: " a prompt;
    "ERROR" an error (the text after the first ": "); "agent: " and
    "loop-lab: " a status when the rest starts with an ellipsis, a reply when
    it holds a blank or has 40 or more characters, else a tool word; "[" with
    a newline a report block; "agent done: " the done line; "[ui] " a status
    without its prefix; anything else a status as it stands. */
RoutedLine routeChatLine (const juce::String& line);

} // namespace vexadaw::chat

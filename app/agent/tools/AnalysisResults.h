#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vexadaw::tools
{

/** Reading what the mastering and analysis tools print. Pure functions. */

/** The JSON object a tool printed after any log lines: the text from the
    first "{" to the end (all of it when there is none), parsed; when that is
    no object (a log line held a brace), the text from the last line that
    begins with "{", then the one before, and so on. A void var when none
    parses as an object. */
juce::var toolJsonObject (const juce::String& output);

/** The failure text of an auto-master or master-check answer: its "error"
    text, or the first 240 characters of the output when there was no
    object; empty for a usable answer. */
juce::String toolFailure (const juce::var& answer, const juce::String& output);

/** The status and chat texts of a successful auto-master answer. */
juce::String autoMasterStatus (const juce::var& answer);
juce::String autoMasterChatLine (const juce::var& answer);
/** "[master] " + each element of "moves". */
juce::StringArray autoMasterMoves (const juce::var& answer);

/** The status and chat texts of a master-check answer. */
juce::String masterCheckStatus (const juce::var& answer);
juce::String masterCheckChatLine (const juce::var& answer);

/** The "chords" array of the last "CHORDS_JSON " line that parses; void
    when there is none. */
juce::var votedChords (const juce::String& output);

/** The "curve" values of every "ENERGY_JSON " line that parses, in order. */
std::vector<float> energyCurve (const juce::String& output);

} // namespace vexadaw::tools

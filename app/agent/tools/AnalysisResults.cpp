/*
 * Pulls JSON out of the printed output of analysis tools, where log lines may surround it, and
 * words the answers for the status bar and the chat. toolJsonObject finds the answer and
 * toolFailure tells whether it is usable; the status and chat functions then read its fields.
 * votedChords and energyCurve instead scan the raw output for tagged lines. Absent fields become
 * defaults or empty text, so a failed answer should be caught by toolFailure before it is worded.
 */
#include "AnalysisResults.h"

#include "core/JsonText.h"

namespace vexadaw::tools
{

juce::var toolJsonObject (const juce::String& output)
{
    // The first attempt starts at the first brace, which skips plain log text ahead of the answer.
    const int brace = output.indexOfChar ('{');
    if (juce::var parsed;
        parseJsonText (brace >= 0 ? output.substring (brace) : output, parsed).wasOk() && parsed.isObject())
        return parsed;

    // A log line holding a brace ("measuring {lufs}") must not hide the
    // answer: try the last line that opens an object, and so on upwards.
    const auto lines = juce::StringArray::fromLines (output);
    for (int i = lines.size(); --i >= 0;)
    {
        if (! lines[i].trimStart().startsWithChar ('{'))
            continue;
        juce::String rest;
        // Every line from i to the end is joined, so an answer printed over several lines is
        // parsed whole.
        for (int j = i; j < lines.size(); ++j)
            rest << lines[j] << "\n";
        if (juce::var parsed; parseJsonText (rest, parsed).wasOk() && parsed.isObject())
            return parsed;
    }
    return {};
}

// An empty string means success. Without an answer object, the first 240 characters of the trimmed
// output serve as the reason. An "error" property counts as a failure even when its text is empty,
// and then reads "error".
juce::String toolFailure (const juce::var& answer, const juce::String& output)
{
    if (! answer.isObject())
    {
        const auto start = output.trim().substring (0, 240);
        return start.isNotEmpty() ? start : juce::String ("no answer");
    }
    if (answer.hasProperty ("error"))
    {
        const auto text = answer["error"].toString();
        return text.isNotEmpty() ? text : juce::String ("error");
    }
    return {};
}

namespace
{
juce::String lufsOf (const juce::var& object)
{
    // A missing measurement gives empty text, so the status lines show a gap rather than a false
    // 0.
    return object.isObject() ? object["lufs"].toString() : juce::String();
}

bool passes (const juce::var& answer)
{
    // An answer without "pass" counts as not passed.
    return answer.hasProperty ("pass") && (bool)answer["pass"];
}
} // namespace

juce::String autoMasterStatus (const juce::var& answer)
{
    const int iterations = answer.hasProperty ("iterations") ? (int)answer["iterations"] : 0;
    return "auto-master: " + juce::String (passes (answer) ? "PASS" : "source problems remain") + " in " +
           juce::String (iterations) + " passes  |  " + lufsOf (answer["before"]) + " -> " + lufsOf (answer["after"]) +
           " LUFS  |  " + answer["target"].toString();
}

juce::String autoMasterChatLine (const juce::var& answer)
{
    return "[ui] auto-master " + juce::String (passes (answer) ? "PASS" : "NOT PASSING") +
           " - chain applied; undo restores";
}

juce::StringArray autoMasterMoves (const juce::var& answer)
{
    juce::StringArray lines;
    if (const auto* moves = answer["moves"].getArray())
        for (const auto& move : *moves)
            lines.add ("[master] " + move.toString());
    return lines;
}

juce::String masterCheckStatus (const juce::var& answer)
{
    const bool pass = passes (answer);
    return "master check: " + (pass ? juce::String ("PASS") : "FIX " + answer["fix_first"].toString()) + "  |  " +
           lufsOf (answer["metrics"]) + " LUFS  |  " + answer["target"].toString();
}

juce::String masterCheckChatLine (const juce::var& answer)
{
    const double score = answer.hasProperty ("score") ? (double)answer["score"] : 0.0;
    return "[ui] master check " + juce::String (passes (answer) ? "PASS" : "FIX") + " score " +
           juce::String (score, 2) + " (" + answer["target"].toString() + ")";
}

// The tag with its space is 12 characters long, which substring cuts off. If several tagged lines
// parse, the last one wins, and with none the result is a void var.
juce::var votedChords (const juce::String& output)
{
    juce::var chords;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("CHORDS_JSON "))
            if (juce::var json; parseJsonText (line.substring (12), json).wasOk() && json.isObject())
                chords = json["chords"];
    return chords;
}

// Unlike votedChords, this appends: two valid ENERGY_JSON lines give one curve with the values of
// both in printed order. Lines that do not parse or hold no "curve" array are skipped, so the
// curve may be empty.
std::vector<float> energyCurve (const juce::String& output)
{
    std::vector<float> curve;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("ENERGY_JSON "))
            if (juce::var json; parseJsonText (line.substring (12), json).wasOk() && json.isObject())
                if (const auto* values = json["curve"].getArray())
                    for (const auto& v : *values)
                        curve.push_back ((float)(double)v);
    return curve;
}

} // namespace vexadaw::tools

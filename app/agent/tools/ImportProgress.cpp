/*
 * Fills a JobProgress from either of two sources: a JSON progress file, or marker words in a
 * tool's printed output. Both functions return false and leave the progress untouched when their
 * source has nothing usable. The file gives its values directly, while the output only allows an
 * estimate from the marker that appears last.
 */
#include "ImportProgress.h"

#include "core/OutsideFiles.h"

namespace vexadaw::tools
{

bool applyProgressFile (const juce::File& file, double jobStartEpochSeconds, JobProgress& progress)
{
    if (! file.existsAsFile())
        return false;
    // A half-written file does not parse yet and is read again on the next poll.
    juce::var json;
    if (auto read = readJsonFile (file, maxToolFileBytes, json);
        read.failed() && (! isRegularFile (file) || file.getSize() > maxToolFileBytes))
        reportOnce ("[ui] " + read.getErrorMessage());
    if (! json.isObject())
        return false;
    // Two seconds of slack are allowed: for a job started at 100, a stamp of 98 is accepted and
    // 97.9 is not.
    const auto& ts = json["ts"];
    // A file left behind by an earlier job says nothing about this one.
    if (! (ts.isDouble() || ts.isInt() || ts.isInt64()) || (double)ts < jobStartEpochSeconds - 2.0)
        return false;

    if (const auto stage = json["stage"].toString(); stage.isNotEmpty())
        progress.stage = stage.toUpperCase();
    // The value is a fraction, capped at 1; a negative one keeps the previous progress.
    if (json.hasProperty ("pct"))
        if (const double pct = (double)json["pct"]; pct >= 0.0)
            progress.progress = (float)juce::jmin (pct, 1.0);
    // Unlike the stage, the detail is replaced even by an empty text, so an old one does not
    // linger.
    progress.detail = json["detail"].toString();
    return true;
}

namespace
{
struct Marker
{
    const char* text;
    const char* label;
    float progress;
};

// Separating covers 0.05 to 0.65 and transcribing 0.66 to 0.88, so the bar moves forward from
// stage to stage.
const Marker markers[] = {
    { "separating", "SEPARATING STEMS", 0.05f }, { "transcribing", "TRANSCRIBING", 0.66f },
    { "drum sketch", "DRUM SKETCH", 0.88f },     { "structure", "STRUCTURE", 0.92f },
    { "chords", "CHORDS + POLISH", 0.95f },
};

int countIgnoringCase (const juce::String& text, const juce::String& marker)
{
    int count = 0;
    for (int at = text.indexOfIgnoreCase (marker); at >= 0; at = text.indexOfIgnoreCase (at + marker.length(), marker))
        ++count;
    return count;
}
} // namespace

bool applyOutputGuess (const juce::String& output, JobProgress& progress)
{
    // Only the tail is searched, which bounds the work and also limits the count of "transcribing"
    // below.
    auto text = output;
    if (text.length() > 4000)
        text = text.getLastCharacters (4000);
    if (text.isEmpty())
        return false;

    const Marker* winner = nullptr;
    int winnerAt = -1;
    for (const auto& m : markers)
    {
        const int at = text.lastIndexOfIgnoreCase (m.text);
        if (at > winnerAt) // on equal positions the earlier marker stays
        {
            winner = &m;
            winnerAt = at;
        }
    }
    if (winner == nullptr)
        return false;

    progress.stage = winner->label;
    progress.progress = winner->progress;

    if (juce::String (winner->text) == "separating")
    {
        // Reads the digits before the last "%|" of a progress bar: "45%|" gives 0.05 + 0.6 * 0.45
        // = 0.32. Without digits the marker's own 0.05 stays.
        const int bar = text.lastIndexOf ("%|");
        if (bar > 0)
        {
            int start = bar;
            while (start > 0 && juce::CharacterFunctions::isDigit (text[start - 1]))
                --start;
            if (start < bar)
            {
                const double percent = juce::jlimit (0.0, 100.0, text.substring (start, bar).getDoubleValue());
                progress.progress = (float)(0.05 + 0.6 * percent / 100.0);
            }
        }
    }
    else if (juce::String (winner->text) == "transcribing")
    {
        // Each mention adds 0.07: one gives 0.69, two give 0.76, and from four on the cap of 0.88
        // holds.
        const int count = countIgnoringCase (text, winner->text);
        progress.progress = juce::jlimit (0.66f, 0.88f, 0.62f + 0.07f * (float)count);

        // Skips the 12 letters of the marker and one separator, so "transcribing bass" shows as
        // "TRANSCRIBING BASS". A rest of 12 characters or more keeps the plain label.
        const int from = winnerAt + 13;
        auto rest = text.substring (from);
        rest = rest.upToFirstOccurrenceOf ("\n", false, false)
                   .removeCharacters (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")))
                   .trim();
        if (rest.isNotEmpty() && rest.length() < 12)
            progress.stage = "TRANSCRIBING " + rest.toUpperCase();
    }
    return true;
}

} // namespace vexadaw::tools

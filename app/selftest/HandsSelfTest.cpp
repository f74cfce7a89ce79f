/*
 * Keeps the score of a scripted self-test and turns songs, selections and receipt files into
 * simple values that its checks can compare. CheckTally::check raises the counters that
 * summaryLine and finish read, so finish belongs after the last check. The remaining functions
 * hold no state.
 */
#include "HandsSelfTest.h"

#include "core/OutsideFiles.h"

#include <algorithm>
#include <cstdio>

namespace vexadaw::selftest
{

CheckTally::CheckTally (juce::String t, std::function<void (const juce::String&)> o)
    : tag (std::move (t))
    , out (std::move (o))
{
    // Without a sink the lines go to standard output, flushed one by one so that those already
    // printed are not lost in a buffer if the process dies.
    if (! out)
        out = [] (const juce::String& line)
        {
            std::printf ("%s\n", line.toRawUTF8());
            std::fflush (stdout);
        };
}

bool CheckTally::check (bool ok, const juce::String& text)
{
    (ok ? pass : fail) += 1;
    out (tag + (ok ? " PASS " : " FAIL ") + text);
    return ok;
}

juce::String CheckTally::summaryLine() const
{
    return tag + " " + juce::String (pass) + "/" + juce::String (pass + fail) + " passed";
}

bool CheckTally::finish (const juce::File& folder) const
{
    // The summary is printed before the write is tried, so it appears even when finish returns
    // false.
    out (summaryLine());
    return writeVerdict (folder, pass, fail);
}

juce::String verdictText (int passed, int failed)
{
    return "{\"pass\": " + juce::String (passed) + ", \"fail\": " + juce::String (failed) + "}";
}

bool writeVerdict (const juce::File& folder, int passed, int failed)
{
    if (! folder.isDirectory())
        return false;
    const auto text = verdictText (passed, failed);
    const auto target = folder.getChildFile ("verdict.json");
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    // The flags ask for UTF-8 without a byte order mark, and the null line ending leaves the text
    // unconverted. Both matter for the exact comparison with the text read back below.
    if (! temporary.getFile().replaceWithText (text, false, false, nullptr))
        return false;
    juce::String written;
    if (readRegularTextFile (temporary.getFile(), maxToolFileBytes, written).failed() || written != text)
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

juce::String notesSignature (const Song& song, int track)
{
    if (track < 0 || track >= (int)song.tracks.size())
        return {};
    juce::String s;
    // A note at beat 1.5 with pitch 60 adds "1.5000:60;". Length and other note data are left out,
    // so changing only those leaves the signature the same.
    for (const auto& n : song.tracks[(size_t)track].notes)
        s << juce::String (n.start, 4) << ":" << n.pitch << ";";
    return s;
}

std::vector<double> selectedNoteBeats (const Song& song, const std::map<int, std::set<juce::uint64>>& selection)
{
    std::vector<double> beats;
    for (const auto& [track, notes] : selection)
    {
        // A selection can outlive the tracks or notes it points at, so indices outside the song
        // are skipped.
        if (track < 0 || track >= (int)song.tracks.size())
            continue;
        const auto& list = song.tracks[(size_t)track].notes;
        for (const auto index : notes)
            if (index < list.size())
                beats.push_back (list[(size_t)index].start);
    }
    std::sort (beats.begin(), beats.end());
    return beats;
}

int countReceiptLines (const juce::File& receipts)
{
    juce::String text;
    if (receipts.existsAsFile())
        readRegularTextFile (receipts, maxChatFileBytes, text);
    // A missing file and a failed read both leave the text empty, and count as 0 here. Two lines
    // that each end in a line feed count as 3.
    if (text.isEmpty())
        return 0;
    juce::StringArray lines;
    lines.addLines (text);
    return lines.size();
}

} // namespace vexadaw::selftest

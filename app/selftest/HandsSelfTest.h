#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vexadaw::selftest
{

/** The tally of a self-test: every check adds to exactly one counter and
    prints "<tag> PASS <text>" or "<tag> FAIL <text>" as one line. A failing
    check never stops the script. Any thread, one at a time. */
class CheckTally
{
public:
    /** `tag` leads every line ("[hands]"); `out` receives each line without
        its line feed (standard output when not given). */
    explicit CheckTally (juce::String tag, std::function<void (const juce::String&)> out = {});

    /** Records one check; returns `ok` so that a caller can branch on it. */
    bool check (bool ok, const juce::String& text);

    int passed() const noexcept { return pass; }
    int failed() const noexcept { return fail; }

    /** "<tag> <passed>/<passed + failed> passed". */
    juce::String summaryLine() const;

    /** Prints the summary line and replaces verdict.json in the folder;
        false when the verdict could not be written. */
    bool finish (const juce::File& folder) const;

private:
    juce::String tag;
    std::function<void (const juce::String&)> out;
    int pass = 0, fail = 0;
};

/** The verdict file's text: {"pass": P, "fail": F}, no line feed after it. */
juce::String verdictText (int passed, int failed);

/** Writes verdict.json into the folder through a temporary file that is
    read back before it replaces the old verdict; false when any step fails
    (the old verdict, if any, is then left as it was). */
bool writeVerdict (const juce::File& folder, int passed, int failed);

/** The notes of one track as "<start with 4 decimals>:<pitch>;" in stored
    order; empty when the song has no such track. */
juce::String notesSignature (const Song&, int track = 0);

/** Start beats of the selected notes that exist, ascending (the selection
    maps track indices to note indices). */
std::vector<double> selectedNoteBeats (const Song&, const std::map<int, std::set<juce::uint64>>& selection);

/** Lines of a receipts file the way the framework's line splitter counts
    them (a final line feed adds one empty line); 0 when the file is missing
    or empty. Only differences of this count mean anything. */
int countReceiptLines (const juce::File& receipts);

} // namespace vexadaw::selftest

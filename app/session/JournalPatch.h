#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** A journal entry kept as what it changed against an earlier full copy of
    the same song: "songs/.journal/<song>-<ms>.patch". A big song's KEEPs and
    PASSes are never pruned; as patches each costs about the bytes the take
    changed instead of a whole copy.

    The text is cut into pieces at places its own bytes choose (a rolling
    hash over the last 64 bytes, pieces of 2 to 64 KiB, about 10 KiB), so an insertion
    moves the cuts after it with the bytes and the pieces after it are found
    in the base again. The file:

        vexadaw journal patch 1\n
        base <the base entry's file name>\n
        size <bytes of the text>\n
        hash <FNV-1a 64 of the text, 16 hex digits>\n
        then, until the end, "c <offset> <length>\n" (bytes of the base) or
        "l <length>\n" followed by that many bytes of the text.

    The base is an entry of the same song in the same folder, named without
    a path; the size and hash are checked after the patch is applied. */

/** The patch that makes `text` from `base` (named baseName); empty when
    more than half of the text would be written out as it is (a full copy is
    then the better entry). */
juce::MemoryBlock makeJournalPatch (const juce::MemoryBlock& base, const juce::String& baseName, const char* text,
                                    size_t textSize);

/** The base entry's file name a patch names, or empty when it is no patch. */
juce::String journalPatchBase (const juce::MemoryBlock& patch);

/** Applies a patch to its base's bytes; false, with the reason in `error`,
    when the patch is malformed, its text would be over `limit` bytes or the
    result is not the text it was made from (another base, a damaged file). */
bool applyJournalPatch (const juce::MemoryBlock& patch, const juce::MemoryBlock& base, juce::int64 limit,
                        juce::MemoryBlock& out, juce::String& error);

/** Reads a journal entry whole: a ".json" entry as it is, a ".patch" entry
    applied to its base (read from the same folder; both within `limit`
    bytes). Regular files only (see readRegularFile()). */
juce::Result readJournalEntry (const juce::File& entry, juce::int64 limit, juce::MemoryBlock& out);

} // namespace vexadaw

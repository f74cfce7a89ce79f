#pragma once

#include "song/Song.h"

#include <vector>

/** The notes clipboard text: how notes travel between piano rolls, the
    arrangement's block copy and other windows or instances of the program
    through the system clipboard.

    One JSON object on one line whose first key is "vexadaw_notes", holding
    one object per note: "s" start (beats, relative to the earliest copied
    note), "l" length (beats), "p" pitch, "v" velocity 0..1 and "c" chance
    0..1 (written only below 1). Pure functions; any thread. */
namespace vexadaw::roll
{

/** The text of a note list (an empty list gives an empty array). */
juce::String notesToJson (const std::vector<SongNote>& notes);

/** The notes of a clipboard text; empty when the text does not start with
    exactly {"vexadaw_notes": or does not parse to an object holding an
    array there. Elements that are not objects are skipped. Values are made
    safe for a song: length at least 0.05, pitch 0..127, velocity and chance
    0..1 (chance 1 when absent); the start is kept as read (a paste places
    it). A missing number reads as 0. Text of more than maxClipboardJsonBytes
    is not parsed; the JSON reader is parseJsonText(). When given, `problem`
    receives why a text that starts like a note list was refused. */
std::vector<SongNote> notesFromJson (const juce::String& text, juce::String* problem = nullptr);

/** Same count and, position by position, start, length and velocity within
    1e-9 and the same pitch; chance is not compared. */
bool sameNotes (const std::vector<SongNote>& a, const std::vector<SongNote>& b);

} // namespace vexadaw::roll

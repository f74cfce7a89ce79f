#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::selftest
{

/** Where a self-test keeps the song it edits: a file of its own in a fresh
    folder of the system's temporary folder, whose name (without ".json") is
    the scratch song's name, so that every save and journal copy of the run
    is named after the scratch song and never after the user's. */
struct ScratchSong
{
    juce::File folder; ///< the fresh folder (deleted by remove())
    juce::File file;   ///< <folder>/<name>.json

    /** Makes the folder; `name` becomes the file's name. An invalid
        ScratchSong (no file) when the folder cannot be made. */
    static ScratchSong make (const juce::String& name);

    bool isValid() const { return file != juce::File(); }

    /** Deletes the scratch file and its folder. */
    void remove() const;
};

/** Deletes every "<name>-*.json" in the journal folder (the journal copies
    of the scratch song), and nothing else; returns how many went. */
int removeJournalCopies (const juce::File& journalFolder, const juce::String& name);

/** The bytes of a file, or nothing for a file that does not exist: a
    self-test keeps a user's file this way and puts back exactly what was
    there (deleting a file that the run created). */
struct KeptFile
{
    juce::File file;
    bool existed = false;
    juce::MemoryBlock bytes;

    static KeptFile keep (const juce::File&);
    /** Puts the bytes back (through a temporary file), or deletes the file
        when there was none; false when that failed. */
    bool restore() const;
};

} // namespace vexadaw::selftest

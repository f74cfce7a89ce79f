#pragma once

#include "song/Song.h"

#include <functional>

namespace vexadaw
{

/** The current song, its file, its journal and its undo history.

    Files, relative to the project root given at construction:
    - "songs/.journal/<song>-<ms>.json": a byte copy of the song file made
      after each save (ms: system time in milliseconds since 1970); the
      newest 15 per song are kept. An entry belongs to a song when its name
      is exactly the song name, "-", decimal digits and ".json".
    - "songs/.journal/<song>.corrupt-<ms>.json": an unparsable song file
      moved aside before it was restored from the journal.
    - "songs/_prop_<song>.json", ".preview", ".wav": the pending take, the
      time-machine preview marker and the take's audio.

    The window and the delta engine follow the session through the
    callbacks below; every callback is optional.

    Message thread only (or one thread of the caller's choice); not
    thread-safe. */
class SongSession
{
public:
    static constexpr int maxUndo = 60;
    static constexpr int journalKeep = 15;
    /** Countdown ticks set after a failed save so that it is retried. */
    static constexpr int retryTicks = 10;

    explicit SongSession (juce::File projectRoot);

    //==============================================================================
    /** Log lines ("[ui] undo", "[error] ..."). */
    std::function<void (const juce::String&)> onLog;
    /** A message from the agent to the chat. */
    std::function<void (const juce::String&)> onChatMessage;
    /** An error toast: title and detail (detail may be empty). */
    std::function<void (const juce::String&, const juce::String&)> onError;
    /** The current song was replaced as a whole (restore, load): the edit is
        to be rebuilt in full, the lanes, the rows and the tempo label
        refreshed. */
    std::function<void (const Song&)> onSongReplaced;
    /** The song was edited in place (loops, recorded material): the engine
        is to follow, by a delta when it can, else by a rebuild. */
    std::function<void (const Song&)> onSongEdited;
    /** The undo and redo stacks changed: whether each is not empty. */
    std::function<void (bool canUndo, bool canRedo)> onUndoStateChanged;
    /** A leftover take was found at load and is to be opened as the pending
        take; the argument is "_prop_" + song name. */
    std::function<void (const juce::String&)> onOpenProposal;
    /** Any pending take state is to be dropped (called at load). */
    std::function<void()> onClearPendingTake;
    /** A song was loaded (name given): the window remembers it as the last
        song, loads its conversation and genre, titles itself and restarts
        its analyses. */
    std::function<void (const juce::String&)> onSongLoaded;

    //==============================================================================
    Song& song() noexcept { return current; }
    const Song& song() const noexcept { return current; }
    const juce::File& songFile() const noexcept { return file; }
    const juce::String& songName() const noexcept { return name; }
    const juce::File& root() const noexcept { return projectRoot; }
    juce::File journalFolder() const;

    /** Makes a song current with a file, without reading or writing; for a
        new song and for tests. Empties the undo and redo stacks. */
    void setSong (const Song& song, const juce::File& songFile);

    //==============================================================================
    /** Writes the current song to its file (temporary file moved into place)
        and adds a journal entry, then prunes the song's entries to 15.

        On success the unsaved countdown becomes -1. When the file cannot be
        written, the error is reported (onError "failed to save <file name>"
        with the reason, and an "[error]" log line), the journal receives the
        in-memory text instead of the stale file, and the save stays pending
        (the countdown is set to retryTicks when nothing was pending).
        Without a song file only the countdown is cleared. Returns false when
        the song file could not be written. */
    bool saveSong();

    /** Entries of the song in the journal folder, ascending by name (oldest
        first). */
    juce::Array<juce::File> journalEntries (const juce::String& song) const;

    //==============================================================================
    void snapshotUndo();
    void undo();
    void redo();
    /** Replaces the current song by a snapshot text and saves it; a text
        that does not parse changes nothing. True when it parsed. */
    bool restoreSnapshot (const juce::String& text);

    const juce::StringArray& undoStack() const noexcept { return undoTexts; }
    const juce::StringArray& redoStack() const noexcept { return redoTexts; }
    bool canUndo() const noexcept { return ! undoTexts.isEmpty(); }
    bool canRedo() const noexcept { return ! redoTexts.isEmpty(); }

    //==============================================================================
    /** Opens a song file. An unparsable file is moved aside into the
        journal folder as "<song>.corrupt-<ms>.json" and the newest parsable
        journal entry is restored in its place. When neither the file nor an
        entry parses, an error is reported and nothing changes (false).
        Empties the undo and redo stacks and settles leftover take files. */
    bool loadSong (const juce::File& songFile);

    /** Re-reads the current song file after an outside change or an
        accepted take: the parsed song (its length fitted to its audio clips)
        becomes current, the file's time becomes the watched time and the
        undo and redo stacks are emptied; no callback announces it (the caller
        applies the song). A file that does not parse is opened from scratch
        with loadSong(), which brings the journal's recovery. False when
        there is no song file or nothing could be read. */
    bool reloadSong();

    //==============================================================================
    int unsavedCountdown = -1;     ///< ticks until the next automatic save; -1: nothing pending
    juce::uint32 lastSaveTime = 0; ///< millisecond counter at the last save
    juce::Time watchedModTime;     ///< the song file's time after our last write or load
    bool outsideChangeWarned = false;

    /** Sends a line to onLog. */
    void log (const juce::String& line) const;

private:
    void undoStateChanged() const;
    void settleTake();
    juce::int64 nextJournalTime();

    juce::File projectRoot;
    Song current;
    juce::File file;
    juce::String name;
    juce::StringArray undoTexts, redoTexts;
    juce::int64 lastJournalTime = 0;
};

/** True when a journal file name is the song name, "-", one or more decimal
    digits and ".json". */
bool isJournalEntryOf (const juce::String& fileName, const juce::String& song);

} // namespace vexadaw

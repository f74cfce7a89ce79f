#pragma once

#include "SongStates.h"
#include "core/SafePaths.h"
#include "song/Song.h"
#include "song/SongWriter.h"

#include <functional>
#include <memory>

namespace vexadaw
{

/** The current song, its file, its journal and its undo history.

    Files, relative to the project root given at construction:
    - "songs/.journal/<song>-<ms>.json": a byte copy of the song file made
      after each save (ms: system time in milliseconds since 1970). An entry
      belongs to a song when its name is exactly the song name, "-", decimal
      digits and ".json". Entries with a caption (verdicts) are never
      removed; of the others the newest journalKeep per song are kept, fewer
      when together they would take more bytes than the read limit (the
      newest one always).
    - "songs/.journal/<song>-<ms>.patch": a verdict of a song whose text is
      at least journalPatchBytes, kept as what it changed against the newest
      full verdict entry (see JournalPatch.h) while that is less than half
      of it; else the verdict is a full copy, which later ones patch.
    - "songs/.journal/<song>-<ms>.label": the one-line caption of the entry
      of the same name (such as "KEEP: <prompt>"), written by
      recordVersion().

    A song of more than compactSongEvents notes and points is written in the
    single-line layout (songFileText()); a text over the read limit
    (maxSongFileBytes) is never written, to the file or the journal: such a
    save fails with "too large" and the file keeps its last version. A file
    over the limit is not opened ("too large to open", with its size and
    the limit) and is left as it is.
    - "songs/.journal/<song>.corrupt-<ms>.json": an unparsable song file
      moved aside before it was restored from the journal.
    - "<song> (conflict <local time>).json" beside the song file: the song
      as this session had it, when a save found that another window or
      program had written the song file since this session last read or
      wrote it (see saveSong()).
    - "songs/_prop_<song>.json", ".preview", ".wav": the pending take, the
      time-machine preview marker and the take's audio.

    The window and the delta engine follow the session through the
    callbacks below; every callback is optional.

    Message thread only (or one thread of the caller's choice); not
    thread-safe. Big songs are serialised and written by the session's own
    writer thread (see setBackgroundSaveThreshold()); their outcome reaches
    the callbacks on the calling thread, from pollSaves() or waitForSaves(). */
class SongSession
{
public:
    static constexpr int maxUndo = 60;
    static constexpr int journalKeep = 15;
    /** Verdicts of songs whose text has at least this many bytes may be
        kept as patches. */
    static constexpr juce::int64 journalPatchBytes = (juce::int64)4 << 20;
    /** Countdown ticks set after a failed save so that it is retried. */
    static constexpr int retryTicks = 10;

    explicit SongSession (juce::File projectRoot);
    /** Finishes the saves still on the writer (their files are on disk
        afterwards); their outcome reaches no callback. */
    ~SongSession();

    //==============================================================================
    /** Log lines ("[ui] undo", "[error] ..."). */
    std::function<void (const juce::String&)> onLog;
    /** A message from the agent to the chat. */
    std::function<void (const juce::String&)> onChatMessage;
    /** An error toast: title and detail (detail may be empty). */
    std::function<void (const juce::String&, const juce::String&)> onError;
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
    /** A status-line text (a save refused because of another writer). */
    std::function<void (const juce::String&)> onStatus;
    /** A save done on the writer thread has ended (reported from pollSaves()
        or waitForSaves(), after its onError, onStatus and log lines): true
        when the song is on disk, in its file or its conflict copy. */
    std::function<void (bool saved)> onBackgroundSaveFinished;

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
        and adds a journal entry, then prunes the song's plain entries.

        On success the unsaved countdown becomes -1. When the file cannot be
        written, the error is reported (onError "failed to save <file name>"
        with the reason, and an "[error]" log line; once while the same
        failure repeats, see isSaveFailing()), the journal receives the
        in-memory text (as it does after a save, whose file holds that text),
        and the save stays pending (the countdown is set to retryTicks when
        it had run out or nothing was pending).
        Without a song file only the countdown is cleared.

        A save never writes over another writer's version: when the file's
        bytes are no longer those this session last loaded or wrote, the
        file is left alone and the song goes to conflictCopy() instead
        ("<song> (conflict <time>).json" beside it, written the same safe
        way; later saves of the same episode rewrite that copy), with one
        "[sync]" log line and onStatus; no journal entry is made and the
        countdown becomes -1 (the file sync then adopts the other version).

        Returns false when the song could not be written anywhere (its file,
        or its conflict copy). */
    bool saveSong();

    /** Songs with more notes and automation points than this are saved in
        the background: saveSong() copies the song and returns true at once,
        the writer thread serialises it, writes it (the same checks, the same
        temporary file moved into place, the same journal entry) and the
        outcome is reported by pollSaves() or waitForSaves(), failures as
        saveSong() reports them. Saves stay in order: a save done at once
        first waits for those still on the writer. A save queued while the
        one before it has not started replaces it (the newer song holds all
        its edits): only saves written are reported. Negative (the
        default): every save is done at once. */
    void setBackgroundSaveThreshold (int events) noexcept { backgroundThreshold = events; }

    /** The song file's limits, lowered by tests to show them on small songs:
        songs of more than `compactAboveEvents` notes and points are written
        in the single-line layout, and files over `maxBytes` are neither
        written nor read, and verdicts of texts of at least `patchBytes` may
        be kept as patches (defaults: compactSongEvents, maxSongFileBytes,
        journalPatchBytes). */
    void setFileLimits (int compactAboveEvents, juce::int64 maxBytes,
                        juce::int64 patchBytes = journalPatchBytes) noexcept
    {
        compactAbove = compactAboveEvents;
        fileLimit = maxBytes;
        patchAbove = patchBytes;
    }

    /** True while a background save is queued, being written or waiting for
        its outcome to be reported. */
    bool isSaving() const noexcept;

    /** Reports the background saves that have ended; never blocks. */
    void pollSaves();

    /** Blocks until every background save has ended, then reports them.
        False when one of them could not write the song anywhere. Loading,
        reloading, reading the song file and recording a version wait
        first by themselves; a caller that hands the song file to another
        program waits too. */
    bool waitForSaves();

    /** True while the last reported save could not write the song anywhere:
        the song in memory is not on disk (the window keeps its unsaved mark).
        A failure is reported once (onError and its log line) until a save
        succeeds or another file fails; the retries are silent. */
    bool isSaveFailing() const noexcept { return lastFailure.isNotEmpty(); }

    /** The side file the last save wrote instead of the song file, or
        juce::File() when the last save was not refused. */
    const juce::File& conflictCopy() const noexcept { return reportedConflict; }

    /** Records the current song as a named version for the history (a
        verdict: never pruned): when the newest journal entry holds exactly
        the current song's text and has a caption, a new entry sharing its
        bytes (a hard link) gets it; else a big song's verdict is a new patch
        entry when one is worth it; else the newest entry gets the caption
        when it holds the text and has none; else a new entry is written
        first (and the plain entries pruned). The caption is cut to one line of at most 200
        characters. False when nothing could be written.

        A song saved in the background (see setBackgroundSaveThreshold())
        is recorded by the writer thread after the saves queued before:
        this returns true at once, and a failure is said in the log (an
        "[error]" line) when the outcome is reported. */
    bool recordVersion (const juce::String& caption);

    /** The caption recordVersion() gave a journal entry, or empty. */
    static juce::String journalCaption (const juce::File& entry);

    /** Entries of the song in the journal folder, ascending by name (oldest
        first). */
    juce::Array<juce::File> journalEntries (const juce::String& song) const;

    //==============================================================================
    void snapshotUndo();
    /** Undo and redo announce nothing: the caller brings its views and the
        engine to the new song. */
    void undo();
    void redo();

    /** The song states undo and redo go back to, oldest first. A state
        shares the tracks it has in common with its neighbours: a step costs
        what the edit changed, not the whole song. */
    const SongStates& undoStack() const noexcept { return undoStates; }
    const SongStates& redoStack() const noexcept { return redoStates; }
    /** Counts undo steps taken, undos, redos and songs made current: it
        changes whenever the song may have changed by more than a drag in
        progress (views that follow the song compare it). */
    juce::uint64 getEditCount() const noexcept { return editCount; }
    bool canUndo() const noexcept { return ! undoStates.isEmpty(); }
    bool canRedo() const noexcept { return ! redoStates.isEmpty(); }

    //==============================================================================
    /** Opens a song file. An unparsable file is moved aside into the
        journal folder as "<song>.corrupt-<ms>.json" and the newest parsable
        journal entry is restored in its place. When neither the file nor an
        entry parses, an error is reported and nothing changes (false).
        First removes the hidden temporary files that killed saves of this
        song and of its journal entries left behind. Empties the undo and
        redo stacks and settles leftover take files. No callback announces
        the new song: the caller brings its views and the engine to it. */
    bool loadSong (const juce::File& songFile);

    /** Starts reading and parsing a song file on a thread of its own, so
        that the next loadSong() of that file (the program's first song,
        opened once the window is set up) finds it read. A loadSong() of
        another file drops it; the session waits for the thread when it
        goes. */
    void prepareLoad (const juce::File& songFile);

    /** A copy of the song the last loadSong() opened from a prepared read,
        made on the preparing thread, for a caller that needs a copy of its
        own (the build worker); null when there is none or it was taken.
        It is the current song only until that changes: take it right after
        the load. */
    std::shared_ptr<const Song> takeLoadedCopy() noexcept { return std::move (loadedCopy); }

    /** Re-reads the current song file after an outside change or an
        accepted take: the parsed song (its length fitted to its audio clips)
        becomes current, the file's time becomes the watched time and the
        undo and redo stacks are emptied; no callback announces it (the caller
        applies the song). A file that does not parse is opened from scratch
        with loadSong(), which brings the journal's recovery. False when
        there is no song file or nothing could be read. */
    bool reloadSong();

    /** Reads the song file as it is now without making it current (the song
        an agent wrote with a take merged in): the parsed song in `out`, its
        length fitted as reloadSong() fits it. The file's bytes count as read
        by this session afterwards, whether they parse or not, so the next
        save may replace them. False, with the reason in `error`, when there
        is no song file or it does not parse. */
    bool readSongFile (Song& out, juce::String* error = nullptr);

    //==============================================================================
    /** While saves are held (an agent is about to write the song file with a
        take merged in), saveSong() leaves the song file alone, adds the song
        to the journal when the newest entry holds another text, keeps the
        save pending (the countdown at retryTicks) and returns true.
        Releasing saves nothing by itself: the caller saves what waits.
        loadSong() releases the hold and first saves the song it leaves. */
    void holdSaves (bool shouldHold) noexcept { savesHeld = shouldHold; }
    bool areSavesHeld() const noexcept { return savesHeld; }

    //==============================================================================
    int unsavedCountdown = -1;     ///< ticks until the next automatic save; -1: nothing pending
    juce::uint32 lastSaveTime = 0; ///< millisecond counter at the last save
    juce::Time watchedModTime;     ///< the song file's time after our last write or load
    bool outsideChangeWarned = false;

    /** Sends a line to onLog. */
    void log (const juce::String& line) const;

private:
    struct SaveOutcome;
    class Writer;
    struct PreparedLoad;

    void undoStateChanged() const;
    /** Empties the undo and redo stacks (a new or re-read song). */
    void clearHistory();
    /** The current song as a state, sharing what it has in common with the
        state it was last captured as or restored from. */
    std::shared_ptr<const SongState> captureCurrent();
    /** Makes a state the current song and saves it. */
    void restoreState (std::shared_ptr<const SongState>);
    /** Serialises and writes the song (any thread, one at a time: the disk
        state below belongs to whoever writes). */
    SaveOutcome writeSong (const Song& song, const juce::File& songFile, const juce::String& songName);
    /** Records the song as a version with a caption (recordVersion() on the
        writer); its outcome carries a log line when it could not. */
    SaveOutcome writeVersion (const Song& song, const juce::String& songName, const juce::String& caption);
    /** recordVersion() for a song's text; any thread, one at a time. */
    bool recordVersionText (const juce::String& text, const juce::String& songName, const juce::String& caption);
    /** Reports an outcome to the callbacks (calling thread). */
    bool applyOutcome (const SaveOutcome& outcome, bool background);
    void settleTake();
    void removeLeftoverTemporaryFiles (const juce::File& songFile) const;
    juce::int64 nextJournalTime (const juce::String& songName);
    /** Writes the text as a new journal entry and prunes the song's entries;
        returns the entry, or juce::File() when it could not be written. */
    juce::File addJournalEntry (const juce::String& text, const juce::String& songName);
    /** Writes the text as a new patch entry against the newest full verdict
        entry; juce::File() when there is none, the patch is not worth it or
        it could not be written. */
    juce::File addJournalPatch (const juce::String& text, const juce::String& songName);
    /** Removes plain entries of the song beyond what the journal keeps. */
    void pruneJournal (const juce::String& songName) const;
    /** Remembers the song file's bytes as this session's own (after a load
        or a reload; a file that cannot be read leaves nothing to compare). */
    void rememberFileContent();
    /** The same for bytes already read (size -1: nothing to compare). */
    void rememberFileContent (juce::int64 size, juce::uint64 hash);
    /** True when the song file holds bytes other than this session's own. */
    bool fileChangedByOthers (const juce::File& songFile) const;
    bool saveConflictCopy (const juce::String& text, const juce::File& songFile, const juce::String& songName,
                           SaveOutcome& outcome);

    juce::File projectRoot;
    Song current;
    juce::File file;
    juce::String name;
    SongStates undoStates, redoStates;
    /** The state the current song was last captured as or restored from:
        the likeliest to share tracks with the next capture. */
    std::shared_ptr<const SongState> lastState;
    juce::uint64 editCount = 0;
    juce::int64 lastJournalTime = 0;
    bool savesHeld = false;

    // What this session last read from or wrote to the song file: the save
    // compares the file with it (size -1: nothing known, no comparison).
    juce::int64 ownSize = -1;
    juce::uint64 ownHash = 0;
    juce::File conflict;
    juce::uint64 conflictHash = 0; ///< the other writer's version the conflict copy answers
    juce::File reportedConflict;   ///< conflict as the last reported save left it
    juce::String lastFailure;      ///< the failing save's error title; empty after a kept one

    int backgroundThreshold = -1;
    int compactAbove = compactSongEvents;
    juce::int64 fileLimit = maxSongFileBytes;
    juce::int64 patchAbove = journalPatchBytes;
    std::unique_ptr<Writer> writer;
    std::unique_ptr<PreparedLoad> preparedLoad;
    std::shared_ptr<const Song> loadedCopy;
};

/** True when a journal file name is the song name, "-", one or more decimal
    digits and ".json" (a full copy) or ".patch". */
bool isJournalEntryOf (const juce::String& fileName, const juce::String& song);

} // namespace vexadaw

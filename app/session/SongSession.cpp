#include "SongSession.h"
#include "JournalPatch.h"

#include "core/CheckedFileOutputStream.h"
#include "core/FileTimes.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace vexadaw
{

bool isJournalEntryOf (const juce::String& fileName, const juce::String& song)
{
    const int extension = fileName.endsWith (".json") ? 5 : fileName.endsWith (".patch") ? 6 : 0;
    if (! fileName.startsWith (song + "-") || extension == 0)
        return false;
    auto digits = fileName.substring (song.length() + 1, fileName.length() - extension);
    return digits.isNotEmpty() && digits.containsOnly ("0123456789");
}

// A journal entry's text; empty when it cannot be read (then it is no copy
// of the song and a new entry is written).
static juce::String readJournalText (const juce::File& entry, juce::int64 limit)
{
    juce::MemoryBlock bytes;
    if (readJournalEntry (entry, limit, bytes).failed())
        return {};
    return juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize());
}

static juce::String tooLargeToOpen (juce::int64 bytes, juce::int64 limit)
{
    return juce::String (bytes) + " bytes, the limit is " + juce::String (limit) + " bytes";
}

static juce::uint64 contentHash (const void* data, size_t size)
{
    // FNV-1a: tells two versions of a file apart, nothing more.
    auto hash = (juce::uint64)14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= static_cast<const juce::uint8*> (data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

/** A song file read once: its bytes, what they parse to, and their size and
    hash for the next save's comparison (size -1 when it could not be read). */
struct ReadSong
{
    bool parsed = false;
    juce::int64 size = -1;
    juce::uint64 hash = 0;
    juce::int64 tooLarge = -1; ///< the file's size when it is over the read limit
};

static ReadSong readSong (const juce::File& songFile, Song& song, juce::String* error, juce::int64 limit)
{
    ReadSong read;
    juce::MemoryBlock bytes;
    if (auto result = readRegularFile (songFile, limit, bytes); result.failed())
    {
        // A file over the limit is whole, only too large: it is never taken
        // for a damaged one.
        if (isRegularFile (songFile) && songFile.getSize() > limit)
        {
            read.tooLarge = songFile.getSize();
            if (error != nullptr)
                *error =
                    songFile.getFileName() + " is too large to open (" + tooLargeToOpen (read.tooLarge, limit) + ")";
            return read;
        }
        if (error != nullptr)
            *error = result.getErrorMessage();
        return read;
    }
    read.size = (juce::int64)bytes.getSize();
    read.hash = contentHash (bytes.getData(), bytes.getSize());
    read.parsed = parseSongFileBytes (std::move (bytes), song, error);
    return read;
}

/** A song file read and parsed on a thread of its own (prepareLoad). */
struct SongSession::PreparedLoad
{
    struct Read
    {
        Song song;
        ReadSong read;
        juce::int64 modifiedMs = 0;       ///< the file's time before it was read
        std::shared_ptr<const Song> copy; ///< of song, when it parsed
    };

    juce::File file;
    std::future<Read> result;
};

//==============================================================================
struct SongSession::SaveOutcome
{
    bool saved = false;        ///< the song file holds the song
    bool conflictKept = false; ///< the song went to a conflict copy instead
    bool version = false;      ///< a version recorded, not a save: only its log lines count
    juce::File conflict;
    juce::Time modTime;
    juce::StringArray logLines;
    juce::String errorTitle, errorDetail, status;
};

/** One thread that serialises and writes songs in the order they were
    queued. Outcomes wait in `done` until the owner's thread reports them. */
class SongSession::Writer
{
public:
    explicit Writer (SongSession& s)
        : session (s)
        , thread ([this] { run(); })
    {
    }

    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Queues a save of the song, or with a caption the recording of it
        as a version (SongSession::recordVersion()). A save queued right
        behind another save of the same file that has not started replaces
        it: the newer song holds every edit of the older one, so the file
        never falls behind the edits by more than the save being written. */
    void add (std::shared_ptr<const SongState> song, juce::File file, juce::String name,
              std::optional<juce::String> caption = std::nullopt)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            Job job{ std::move (song), std::move (file), std::move (name), std::move (caption) };
            if (! job.caption && ! queue.empty() && ! queue.back().caption && queue.back().file == job.file)
                queue.back() = std::move (job);
            else
            {
                queue.push_back (std::move (job));
                ++unreported;
            }
        }
        wake.notify_all();
    }

    std::vector<SaveOutcome> takeDone (bool waitForAll)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (waitForAll)
            finished.wait (lock, [this] { return queue.empty() && ! writing; });
        std::vector<SaveOutcome> out;
        out.swap (done);
        unreported -= (int)out.size();
        return out;
    }

    bool hasWork() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return unreported > 0;
    }

private:
    struct Job
    {
        std::shared_ptr<const SongState> song;
        juce::File file;
        juce::String name;
        std::optional<juce::String> caption; ///< a version to record, not a save
    };

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            // The queue is drained before stopping: a queued save is the
            // user's work.
            wake.wait (lock, [this] { return stopping || ! queue.empty(); });
            if (queue.empty())
                return;
            auto job = std::move (queue.front());
            queue.pop_front();
            writing = true;
            lock.unlock();
            auto outcome = job.caption ? session.writeVersion (job.song->toSong(), job.name, *job.caption)
                                       : session.writeSong (job.song->toSong(), job.file, job.name);
            job = {};
            lock.lock();
            writing = false;
            done.push_back (std::move (outcome));
            finished.notify_all();
        }
    }

    SongSession& session;
    mutable std::mutex mutex;
    std::condition_variable wake, finished;
    std::deque<Job> queue;
    std::vector<SaveOutcome> done;
    int unreported = 0;
    bool writing = false, stopping = false;
    std::thread thread;
};

//==============================================================================
SongSession::SongSession (juce::File root)
    : projectRoot (std::move (root))
{
}

SongSession::~SongSession() = default;

static void fitLength (Song& song);

void SongSession::prepareLoad (const juce::File& songFile)
{
    auto prepared = std::make_unique<PreparedLoad>();
    prepared->file = songFile;
    prepared->result = std::async (std::launch::async,
                                   [songFile, limit = fileLimit]
                                   {
                                       PreparedLoad::Read done;
                                       done.modifiedMs = fileModifiedMs (songFile);
                                       done.read = readSong (songFile, done.song, nullptr, limit);
                                       if (done.read.parsed)
                                       {
                                           fitLength (done.song);
                                           done.copy = std::make_shared<const Song> (done.song);
                                       }
                                       return done;
                                   });
    preparedLoad = std::move (prepared);
}

juce::File SongSession::journalFolder() const
{
    return projectRoot.getChildFile ("songs/.journal");
}

void SongSession::log (const juce::String& line) const
{
    if (onLog)
        onLog (line);
}

void SongSession::undoStateChanged() const
{
    if (onUndoStateChanged)
        onUndoStateChanged (canUndo(), canRedo());
}

void SongSession::setSong (const Song& s, const juce::File& songFile)
{
    waitForSaves();
    current = s;
    file = songFile;
    name = songFile.getFileNameWithoutExtension();
    ownSize = -1;
    conflict = reportedConflict = juce::File();
    clearHistory();
    undoStateChanged();
}

void SongSession::rememberFileContent (juce::int64 size, juce::uint64 hash)
{
    conflict = reportedConflict = juce::File();
    ownSize = size;
    ownHash = hash;
}

void SongSession::rememberFileContent()
{
    ownSize = -1;
    conflict = reportedConflict = juce::File();
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && readRegularFile (file, fileLimit, bytes).wasOk())
    {
        ownSize = (juce::int64)bytes.getSize();
        ownHash = contentHash (bytes.getData(), bytes.getSize());
    }
}

bool SongSession::fileChangedByOthers (const juce::File& songFile) const
{
    // A file that is gone or cannot be read is not another writer's
    // version: the save then writes it, or reports why it could not.
    juce::MemoryBlock bytes;
    if (ownSize < 0 || ! songFile.existsAsFile() || readRegularFile (songFile, fileLimit, bytes).failed())
        return false;
    return (juce::int64)bytes.getSize() != ownSize || contentHash (bytes.getData(), bytes.getSize()) != ownHash;
}

juce::Array<juce::File> SongSession::journalEntries (const juce::String& song) const
{
    juce::Array<juce::File> entries;
    for (const auto& f : journalFolder().findChildFiles (juce::File::findFiles, false, "*.json;*.patch"))
        if (isJournalEntryOf (f.getFileName(), song))
            entries.add (f);

    std::sort (entries.begin(), entries.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return entries;
}

juce::int64 SongSession::nextJournalTime (const juce::String& songName)
{
    // Two saves within one millisecond would otherwise share an entry name
    // and the older copy would silently vanish from the count.
    // Continue after the newest entry of an earlier run, so that ordering by
    // name stays ordering by age when the clock stepped back.
    if (lastJournalTime == 0)
    {
        auto entries = journalEntries (songName);
        if (! entries.isEmpty())
        {
            auto newest = entries.getLast().getFileNameWithoutExtension();
            lastJournalTime = newest.substring (songName.length() + 1).getLargeIntValue();
        }
    }

    auto now = juce::Time::currentTimeMillis();
    lastJournalTime = std::max (now, lastJournalTime + 1);
    return lastJournalTime;
}

juce::File SongSession::addJournalEntry (const juce::String& text, const juce::String& songName)
{
    auto folder = journalFolder();
    if (! folder.createDirectory().wasOk())
        return {};
    auto entry = folder.getChildFile (songName + "-" + juce::String (nextJournalTime (songName)) + ".json");
    const bool written = replaceFileContent (entry, text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk();
    pruneJournal (songName);
    return written ? entry : juce::File();
}

juce::File SongSession::addJournalPatch (const juce::String& text, const juce::String& songName)
{
    // The base: the newest full copy that is a verdict, which is never pruned.
    juce::File base;
    const auto entries = journalEntries (songName);
    for (int i = entries.size(); --i >= 0 && base == juce::File();)
        if (entries.getReference (i).hasFileExtension ("json") &&
            entries.getReference (i).withFileExtension ("label").existsAsFile())
            base = entries.getReference (i);
    juce::MemoryBlock baseBytes;
    if (base == juce::File() || readRegularFile (base, fileLimit, baseBytes).failed())
        return {};
    const auto patch = makeJournalPatch (baseBytes, base.getFileName(), text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (patch.isEmpty())
        return {};
    const auto entry =
        journalFolder().getChildFile (songName + "-" + juce::String (nextJournalTime (songName)) + ".patch");
    return replaceFileContent (entry, patch.getData(), patch.getSize()).wasOk() ? entry : juce::File();
}

void SongSession::pruneJournal (const juce::String& songName) const
{
    // Verdicts (entries with a caption) are the song's history and stay.
    // Plain saves are there for recovery: the newest journalKeep of them,
    // fewer when together they would take more than the read limit (a big
    // song's copies are bounded by bytes), and always the newest one.
    const auto entries = journalEntries (songName);
    int plain = 0;
    juce::int64 plainBytes = 0;
    for (int i = entries.size(); --i >= 0;)
    {
        const auto& entry = entries.getReference (i);
        if (entry.withFileExtension ("label").existsAsFile())
            continue;
        const auto bytes = entry.getSize();
        if (++plain > 1 && (plain > journalKeep || plainBytes + bytes > fileLimit))
            entry.deleteFile();
        else
            plainBytes += bytes;
    }
}

bool SongSession::saveConflictCopy (const juce::String& text, const juce::File& songFile, const juce::String& songName,
                                    SaveOutcome& outcome)
{
    juce::MemoryBlock theirs;
    readRegularFile (songFile, fileLimit, theirs);
    const auto theirHash = contentHash (theirs.getData(), theirs.getSize());

    // Saves after the first one of the same episode (the other version still
    // in the file) rewrite the same copy instead of adding one per save.
    const bool sameEpisode = conflict != juce::File() && theirHash == conflictHash;
    if (! sameEpisode)
    {
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
        conflict = songFile.getSiblingFile (songName + " (conflict " + stamp + ").json");
        for (int n = 2; conflict.exists(); ++n)
            conflict = songFile.getSiblingFile (songName + " (conflict " + stamp + " " + juce::String (n) + ").json");
        conflictHash = theirHash;
    }

    const auto result = replaceFileContent (conflict, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (result.failed())
    {
        outcome.errorTitle = "failed to save " + conflict.getFileName();
        outcome.errorDetail = result.getErrorMessage();
        conflict = juce::File();
        return false;
    }
    if (! sameEpisode)
    {
        outcome.logLines.add ("[sync] '" + songName + "' was written by another window or program since this one " +
                              "read it - theirs stays in " + songFile.getFileName() + ", yours is saved as '" +
                              conflict.getFileName() + "'");
        outcome.status =
            "save refused: " + songName + " changed elsewhere - yours is in '" + conflict.getFileName() + "'";
    }
    return true;
}

SongSession::SaveOutcome SongSession::writeSong (const Song& song, const juce::File& songFile,
                                                 const juce::String& songName)
{
    SaveOutcome outcome;
    const auto text = songFileText (song, compactAbove);

    // Neither the file nor the journal gets a text the reader would refuse:
    // the song file keeps its last version.
    if (auto problem = songFileTextProblem (text, fileLimit); problem.isNotEmpty())
    {
        outcome.errorTitle = "failed to save " + songFile.getFileName();
        outcome.errorDetail = problem + " - " + songFile.getFileName() + " keeps its last saved version";
        return outcome;
    }

    if (fileChangedByOthers (songFile))
    {
        outcome.conflictKept = saveConflictCopy (text, songFile, songName, outcome);
        outcome.conflict = conflict;
        return outcome;
    }
    conflict = juce::File();

    const auto result = replaceFileContent (songFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
    outcome.saved = result.wasOk();
    if (outcome.saved)
    {
        outcome.modTime = juce::Time (fileModifiedMs (songFile));
        ownSize = (juce::int64)text.getNumBytesAsUTF8();
        ownHash = contentHash (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    else
    {
        outcome.errorTitle = "failed to save " + songFile.getFileName();
        outcome.errorDetail = result.getErrorMessage();
    }

    // The journal keeps what the user actually has: the text that was just
    // written, or after a failed save (when the file holds an older or no
    // song) the same text from memory.
    addJournalEntry (text, songName);
    return outcome;
}

bool SongSession::applyOutcome (const SaveOutcome& outcome, bool background)
{
    for (const auto& line : outcome.logLines)
        log (line);
    if (outcome.version)
    {
        if (onBackgroundSaveFinished)
            onBackgroundSaveFinished (true);
        return true;
    }
    // The autosave retries a failed save: a file that cannot be written is
    // said once (each try names another temporary file in its reason).
    const auto& failure = outcome.errorTitle;
    if (failure.isNotEmpty() && failure != lastFailure)
    {
        log ("[error] " + failure + ": " + outcome.errorDetail);
        if (onError)
            onError (outcome.errorTitle, outcome.errorDetail);
    }
    lastFailure = failure;
    if (outcome.status.isNotEmpty() && onStatus)
        onStatus (outcome.status);

    reportedConflict = outcome.conflict;
    const bool kept = outcome.saved || outcome.conflictKept;
    if (outcome.saved)
    {
        watchedModTime = outcome.modTime;
        outsideChangeWarned = false;
    }
    // A background save cleared the countdown when it was queued; edits
    // made since then keep theirs.
    if (kept && ! background)
        unsavedCountdown = -1;
    else if (! kept && unsavedCountdown <= 0)
        unsavedCountdown = retryTicks;

    if (background && onBackgroundSaveFinished)
        onBackgroundSaveFinished (kept);
    return kept;
}

static int countEvents (const Song& song)
{
    return (int)std::min (countSongEvents (song), (size_t)std::numeric_limits<int>::max());
}

bool SongSession::isSaving() const noexcept
{
    return writer != nullptr && writer->hasWork();
}

void SongSession::pollSaves()
{
    if (writer == nullptr)
        return;
    for (const auto& outcome : writer->takeDone (false))
        applyOutcome (outcome, true);
}

bool SongSession::waitForSaves()
{
    if (writer == nullptr)
        return true;
    bool allKept = true;
    for (const auto& outcome : writer->takeDone (true))
        allKept = applyOutcome (outcome, true) && allKept;
    return allKept;
}

bool SongSession::saveSong()
{
    lastSaveTime = juce::Time::getMillisecondCounter();

    if (file == juce::File() || name.isEmpty())
    {
        unsavedCountdown = -1;
        return true;
    }

    if (backgroundThreshold >= 0 && ! savesHeld && countEvents (current) > backgroundThreshold)
    {
        // The writer gets the song as an undo state: it shares the tracks
        // the last state holds, so the message thread copies only what
        // changed since (nothing after an undo or a redo).
        if (writer == nullptr)
            writer = std::make_unique<Writer> (*this);
        writer->add (captureCurrent(), file, name);
        unsavedCountdown = -1;
        return true;
    }

    const bool earlierKept = waitForSaves();

    if (savesHeld)
    {
        // The song file is about to hold another writer's version; the
        // journal keeps this one until it can be saved.
        const auto text = songFileText (current, compactAbove);
        const auto entries = journalEntries (name);
        if (songFileTextProblem (text, fileLimit).isEmpty() &&
            (entries.isEmpty() || readJournalText (entries.getLast(), fileLimit) != text))
            addJournalEntry (text, name);
        if (unsavedCountdown <= 0)
            unsavedCountdown = retryTicks;
        return earlierKept;
    }

    return applyOutcome (writeSong (current, file, name), false);
}

bool SongSession::recordVersion (const juce::String& caption)
{
    if (file == juce::File() || name.isEmpty())
        return false;
    if (backgroundThreshold >= 0 && countEvents (current) > backgroundThreshold)
    {
        // A big song's text is made and compared on the writer, after the
        // saves queued before it, as a save's is.
        if (writer == nullptr)
            writer = std::make_unique<Writer> (*this);
        writer->add (captureCurrent(), file, name, caption);
        return true;
    }
    waitForSaves();
    return recordVersionText (songFileText (current, compactAbove), name, caption);
}

SongSession::SaveOutcome SongSession::writeVersion (const Song& song, const juce::String& songName,
                                                    const juce::String& caption)
{
    SaveOutcome outcome;
    outcome.version = true;
    if (! recordVersionText (songFileText (song, compactAbove), songName, caption))
        outcome.logLines.add ("[error] the verdict could not be recorded in the journal of " + songName +
                              " - the history will not list it");
    return outcome;
}

bool SongSession::recordVersionText (const juce::String& text, const juce::String& songName,
                                     const juce::String& caption)
{
    if (songFileTextProblem (text, fileLimit).isNotEmpty())
        return false;
    auto entries = journalEntries (songName);
    const bool same = ! entries.isEmpty() && readJournalText (entries.getLast(), fileLimit) == text;
    const bool newestIsVerdict = same && entries.getLast().withFileExtension ("label").existsAsFile();
    const bool big = (juce::int64)text.getNumBytesAsUTF8() >= patchAbove;
    juce::File entry;
    if (newestIsVerdict)
    {
        // The song is unchanged since the last verdict (a PASS after a KEEP):
        // the new verdict is an entry of its own, sharing the bytes.
        entry = journalFolder().getChildFile (songName + "-" + juce::String (nextJournalTime (songName)) +
                                              entries.getLast().getFileExtension());
        if (::link (entries.getLast().getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8()) != 0)
            entry = juce::File();
    }
    // A big song's verdicts are never pruned: each costs what it changed
    // against the newest full verdict, while that is less than half of it.
    if (entry == juce::File() && big)
        entry = addJournalPatch (text, songName);
    if (entry == juce::File() && same && ! newestIsVerdict && ! entries.getLast().hasFileExtension ("patch"))
        entry = entries.getLast();
    if (entry == juce::File())
        entry = addJournalEntry (text, songName);
    if (entry == juce::File())
        return false;

    auto line = caption.replaceCharacters ("\r\n\t", "   ").trim();
    if (line.length() > 200)
        line = line.substring (0, 199).trimEnd() + juce::String::charToString (0x2026);
    return replaceFileContent (entry.withFileExtension ("label"), line.toRawUTF8(), line.getNumBytesAsUTF8()).wasOk();
}

juce::String SongSession::journalCaption (const juce::File& entry)
{
    const auto label = entry.withFileExtension ("label");
    juce::String text;
    if (label.existsAsFile())
        readRegularTextFile (label, maxSettingsFileBytes, text);
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

void SongSession::clearHistory()
{
    ++editCount;
    undoStates.clear();
    redoStates.clear();
    lastState.reset();
}

std::shared_ptr<const SongState> SongSession::captureCurrent()
{
    const SongState* like = lastState != nullptr ? lastState.get() : undoStates.newest();
    auto state = SongState::capture (current, like);
    lastState = state;
    return state;
}

void SongSession::restoreState (std::shared_ptr<const SongState> state)
{
    ++editCount;
    state->restoreInto (current);
    lastState = std::move (state);
    saveSong();
}

void SongSession::snapshotUndo()
{
    ++editCount;
    undoStates.push (captureCurrent());
    undoStates.keepNewest (maxUndo);
    redoStates.clear();
    undoStateChanged();
}

void SongSession::undo()
{
    if (undoStates.isEmpty())
    {
        log ("[ui] nothing to undo");
        return;
    }
    auto state = undoStates.pop();
    // The song now shares the most with the state it goes back to.
    lastState = state;
    redoStates.push (captureCurrent());
    restoreState (std::move (state));
    undoStateChanged();
    log ("[ui] undo");
}

void SongSession::redo()
{
    if (redoStates.isEmpty())
        return;
    auto state = redoStates.pop();
    lastState = state;
    undoStates.push (captureCurrent());
    restoreState (std::move (state));
    undoStateChanged();
    log ("[ui] redo");
}

static void fitLength (Song& song)
{
    double latestEnd = 0.0;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
            if (clip.lengthBeats > 0.0)
                latestEnd = std::max (latestEnd, clip.startBeat + clip.lengthBeats);

    auto bars = std::ceil (song.barAtBeat (latestEnd));
    if (std::isfinite (bars) && song.lengthBars < bars)
        song.lengthBars = bars;
}

void SongSession::removeLeftoverTemporaryFiles (const juce::File& songFile) const
{
    const auto songName = songFile.getFileNameWithoutExtension();
    for (const auto& f : songFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*"))
        if (isTemporaryFileOf (f.getFileName(), songFile))
            f.deleteFile();

    for (const auto& f : journalFolder().findChildFiles (juce::File::findFiles, false, ".*"))
    {
        const auto fileName = f.getFileName();
        const auto stem = fileName.substring (1, fileName.lastIndexOf ("_temp"));
        for (auto* extension : { ".json", ".patch" })
        {
            const auto entry = journalFolder().getChildFile (stem + extension);
            if (isJournalEntryOf (entry.getFileName(), songName) && isTemporaryFileOf (fileName, entry))
                f.deleteFile();
        }
    }
}

bool SongSession::loadSong (const juce::File& songFile)
{
    // Edits held back while an agent merged a take belong to the song being
    // left: no merge takes them in any more.
    if (savesHeld)
    {
        savesHeld = false;
        if (unsavedCountdown >= 0)
            saveSong();
    }

    waitForSaves();
    auto songName = songFile.getFileNameWithoutExtension();
    Song loaded;

    // A save that was killed half-way leaves its hidden temporary file; the
    // song itself was never touched by it.
    removeLeftoverTemporaryFiles (songFile);

    // The bytes that parse are the ones the next save compares the file with.
    ReadSong read;
    loadedCopy.reset();
    std::optional<PreparedLoad::Read> done;
    if (preparedLoad != nullptr && preparedLoad->file == songFile)
        done = preparedLoad->result.get();
    preparedLoad.reset();
    // A file written since it was read is read again.
    if (done.has_value() && done->modifiedMs == fileModifiedMs (songFile))
    {
        loaded = std::move (done->song);
        read = done->read;
        loadedCopy = std::move (done->copy);
    }
    else
    {
        read = readSong (songFile, loaded, nullptr, fileLimit);
    }
    done.reset();
    if (read.tooLarge >= 0)
    {
        // Whole but over the limit: left as it is, and no older entry of the
        // journal is restored over it.
        auto title = songFile.getFileName() + " is too large to open";
        auto detail = tooLargeToOpen (read.tooLarge, fileLimit);
        log ("[error] " + title + " (" + detail + ")");
        if (onError)
            onError (title, detail);
        return false;
    }
    if (! read.parsed)
    {
        read.size = -1;
        bool recovered = false;
        auto entries = journalEntries (songName);
        for (int i = entries.size(); --i >= 0;)
        {
            const auto& entry = entries.getReference (i);
            Song candidate;
            juce::MemoryBlock entryBytes;
            if (readJournalEntry (entry, fileLimit, entryBytes).failed() ||
                ! parseSongFileBytes (std::move (entryBytes), candidate))
                continue;

            // The unparsable file may hold edits newer than any entry: keep
            // its bytes before the entry is written over it.
            if (songFile.existsAsFile())
            {
                auto aside = journalFolder().getChildFile (songName + ".corrupt-" +
                                                           juce::String (juce::Time::currentTimeMillis()) + ".json");
                if (! songFile.moveFileTo (aside) && ! songFile.copyFileTo (aside))
                {
                    auto title = "failed to parse " + songFile.getFileName();
                    log ("[error] " + title + ": could not move the unreadable file aside");
                    if (onError)
                        onError (title, "could not move the unreadable file aside");
                    return false;
                }
            }

            juce::String error;
            if (! saveSongFile (candidate, songFile, &error))
                log ("[error] failed to save " + songFile.getFileName() + ": " + error);

            loaded = std::move (candidate);
            log ("[ui] RECOVERED " + songFile.getFileName() + " from journal " + entry.getFileName());
            if (onChatMessage)
                onChatMessage ("Recovered your session from the crash journal (" + entry.getFileName() +
                               "). Nothing was lost - the journal keeps your recent saves and every KEEP and PASS "
                               "of each song.");
            recovered = true;
            break;
        }

        if (! recovered)
        {
            auto title = "failed to parse " + songFile.getFileName();
            if (onError)
                onError (title, {});
            log ("[error] " + title);
            return false;
        }
    }

    fitLength (loaded);
    current = std::move (loaded);
    file = songFile;
    name = songName;

    if (onClearPendingTake)
        onClearPendingTake();

    clearHistory();
    undoStateChanged();

    settleTake();

    watchedModTime = juce::Time (fileModifiedMs (file));
    outsideChangeWarned = false;
    // A song restored from the journal was written anew: its bytes are read.
    if (read.size >= 0)
        rememberFileContent (read.size, read.hash);
    else
        rememberFileContent();
    return true;
}

bool SongSession::reloadSong()
{
    waitForSaves();
    Song reloaded;
    const auto read = file != juce::File() ? readSong (file, reloaded, nullptr, fileLimit) : ReadSong();
    if (! read.parsed)
        return file != juce::File() && loadSong (file);

    fitLength (reloaded);
    current = std::move (reloaded);
    watchedModTime = juce::Time (fileModifiedMs (file));
    outsideChangeWarned = false;
    rememberFileContent (read.size, read.hash);

    // The snapshots belong to the song that was replaced.
    clearHistory();
    undoStateChanged();
    return true;
}

bool SongSession::readSongFile (Song& out, juce::String* error)
{
    if (file == juce::File())
    {
        if (error != nullptr)
            *error = "no song file";
        return false;
    }
    waitForSaves();
    Song parsed;
    // Its bytes count as read whether they parse or not.
    const auto read = readSong (file, parsed, error, fileLimit);
    rememberFileContent (read.size, read.hash);
    if (! read.parsed)
        return false;
    fitLength (parsed);
    out = std::move (parsed);
    return true;
}

void SongSession::settleTake()
{
    auto songs = projectRoot.getChildFile ("songs");
    auto take = songs.getChildFile ("_prop_" + name + ".json");
    auto preview = songs.getChildFile ("_prop_" + name + ".preview");
    auto audio = songs.getChildFile ("_prop_" + name + ".wav");

    if (take.existsAsFile() && preview.existsAsFile())
    {
        take.deleteFile();
        preview.deleteFile();
        audio.deleteFile();
        log ("[ui] cleared an orphaned time-machine preview");
        return;
    }

    if (take.existsAsFile())
    {
        Song proposed;
        if (parseSong (take, proposed) && songToText (proposed) == songToText (current))
        {
            take.deleteFile();
            audio.deleteFile();
            log ("[ui] cleared a no-op leftover take (identical to the song)");
            return;
        }
        log ("[ui] found a pending take for " + name);
        if (onOpenProposal)
            onOpenProposal ("_prop_" + name);
        return;
    }

    preview.deleteFile();
}

} // namespace vexadaw

#pragma once

#include "SongSession.h"

namespace vexadaw
{

/** One version of a song in the history: from the git log or from the
    statistics tool (hasStats). kind: 0 accepted take, 1 another commit,
    2 a commit naming the song, 3 a take let go, 4 a revised take. */
struct HistoryRev
{
    struct Strip
    {
        struct Note
        {
            float start = 0.0f;
            int pitch = 60;
            float len = 0.0f;
        };
        juce::String name;
        bool pr = false;
        juce::StringArray activity;
        std::vector<Note> added, removed;
    };

    juce::String sha, age, subject, song, path;
    int kind = 2;
    juce::int64 epoch = 0;
    bool hasStats = false;
    int added = 0, removed = 0, mass = 0;
    float beats = 0.0f;
    juce::StringArray touched;
    std::vector<Strip> strips;
};

/** A version as a musician reads it: a commit's short id as it is, a
    journal save ("journal:<ms>") as "saved" and its local time of day. */
juce::String versionLabel (const juce::String& rev);

/** What the history panel is given after reading the log. */
struct HistoryLog
{
    std::vector<HistoryRev> revs;
    juce::String summary; ///< "N commits - A accepts - S songs - the whole DAW so far"
    juce::StringArray trackNames;
    juce::String status; ///< status-line text when there is no history, else empty
};

/** Reads earlier versions of songs from the project's git history and
    stages one as the pending take. git is run directly with an argument
    list (never through a shell), only "log" and "show" are used, and only
    its standard output of a run that ended with exit code 0 counts.

    Message thread only. */
class TimeMachine
{
public:
    explicit TimeMachine (SongSession& session);

    /** Status-line texts. */
    std::function<void (const juce::String&)> onStatus;
    /** A staged version is to be opened as the pending take ("_prop_" + song)
        and auditioned. */
    std::function<void (const juce::String&)> onOpenProposal;

    /** git -C <root> args...: its standard output, or empty when git cannot
        start, fails, or is still running 4000 ms after its output closed. */
    juce::String gitOutput (const juce::StringArray& args) const;

    /** The log of the current song (or of every song), newest first: at most
        300 commits, and for the current song its journal entries beside
        them (see journalRevs()). */
    HistoryLog loadHistory (bool allSongs) const;

    /** The current song's journal entries as versions, newest first: sha
        "journal:<ms>", path "songs/.journal/<song>-<ms>.json", epoch the
        save time in seconds; an entry with a caption (SongSession::
        recordVersion(), such as "KEEP: <prompt>") is kind 0 with the caption
        as subject (kind 3 for a "PASS..." caption), any other is kind 2
        "saved". nowSeconds: the clock the
        ages are measured against. */
    std::vector<HistoryRev> journalRevs (juce::int64 nowSeconds) const;

    /** An age as git's relative dates print it: "42 seconds ago",
        "5 minutes ago", "3 hours ago", "2 days ago", "3 weeks ago",
        "4 months ago", "2 years ago" (singular for one). */
    static juce::String relativeAge (juce::int64 seconds);

    /** Stages a version as the pending take. rev is a commit ("[0-9a-f]{4,40}")
        or a journal entry ("journal..." with path inside songs/.journal);
        anything else, a path outside the songs folder, a text the song
        reader rejects or a real proposal pending is refused with a status
        text, and no file is touched. True when staged. */
    bool previewVersion (const juce::String& rev, const juce::String& path, bool realTakePending);

    /** The staged rev, empty when none. */
    const juce::String& previewRev() const noexcept { return staged; }
    /** Leaves a staged version: deletes the take file and its ".preview".
        Does nothing when no version is staged, so a real proposal's take
        files are kept. */
    void backToNow();
    /** Forgets the staged version without touching a file: its review ended
        (KEEP, PASS or back to now), and a later take is a real proposal. */
    void forgetStaged() noexcept { staged.clear(); }

    /** Starts tools/song_history.py for the current song unless running. */
    bool startStats();
    /** Collects the tool's output; once it has ended, returns its records
        (true). False while it still runs or when it is not running. */
    bool pollStats (std::vector<HistoryRev>& records);
    bool statsRunning() const noexcept { return stats != nullptr; }

    /** Statistics-tool lines to records; lines that are not JSON objects are
        skipped. */
    static std::vector<HistoryRev> parseStats (const juce::String& text);
    /** True for a commit rev git may be given: 4 to 40 hex digits. */
    static bool isCommitRev (const juce::String& rev);

private:
    void status (const juce::String& text) const;

    SongSession& session;
    juce::String staged;
    std::unique_ptr<juce::ChildProcess> stats;
    juce::MemoryOutputStream statsText;
};

} // namespace vexadaw

/*
 * Lists the stored versions of the session's song and puts a chosen one on the canvas as if it
 * were a take. loadHistory() turns the git log into rows and merges in the journal's saves from
 * journalRevs(). previewVersion() takes a row's rev and path, fetches the text from git or the
 * journal, writes it as the song's "_prop_" files and opens it through onOpenProposal. The member
 * `staged` tells such a preview from a real take, and backToNow() removes files only while it is
 * set. Statistics come separately: startStats() launches a script, and pollStats() has to be
 * called until it returns true.
 */
#include "TimeMachine.h"
#include "JournalPatch.h"

#include "core/JsonText.h"
#include "core/ProjectRoot.h"
#include "core/SafePaths.h"
#include "song/SongReader.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace vexadaw
{

TimeMachine::TimeMachine (SongSession& s)
    : session (s)
{
}

void TimeMachine::status (const juce::String& text) const
{
    // Without a callback the message is simply dropped.
    if (onStatus)
        onStatus (text);
}

bool TimeMachine::isCommitRev (const juce::String& rev)
{
    // The rev becomes the front of git's "rev:path" argument, so only 4 to 40 lowercase hex digits
    // pass. That keeps out a leading "-", a colon and names such as "HEAD"; "3fa9" passes, "3FA9"
    // does not.
    return rev.length() >= 4 && rev.length() <= 40 && rev.containsOnly ("0123456789abcdef");
}

juce::String TimeMachine::gitOutput (const juce::StringArray& args) const
{
    // "-C" makes git work in the session's root whatever the program's current directory is.
    juce::StringArray command{ "git", "-C", session.root().getFullPathName() };
    command.addArray (args);

    // Standard output only: an error message must never pass for content.
    juce::ChildProcess git;
    if (! git.start (command, juce::ChildProcess::wantStdOut))
        return {};
    // Read before waiting: git would stall on a full pipe if nobody emptied it, and would then
    // never exit.
    auto output = git.readAllProcessOutput();
    // A nonzero exit code discards whatever was printed, so callers see a failure and an empty
    // output alike as an empty string.
    if (! git.waitForProcessToFinish (4000) || git.getExitCode() != 0)
        return {};
    return output;
}

HistoryLog TimeMachine::loadHistory (bool allSongs) const
{
    HistoryLog log;
    const auto name = session.songName();
    // The subject comes last in the format because it may itself contain "|". Each field is cut at
    // the first bar of what remains, so the subject keeps its own bars. "--" makes git take what
    // follows as a path.
    auto lines = juce::StringArray::fromLines (
        gitOutput ({ "log", "--format=%h|%ct|%ar|%s", "-300", "--", allSongs ? "songs" : "songs/" + name + ".json" }));

    int accepts = 0;
    std::set<juce::String> songs;
    const juce::String acceptPrefix = "accept proposal on ";
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty())
            continue;
        HistoryRev rev;
        rev.hasStats = false;
        rev.sha = line.upToFirstOccurrenceOf ("|", false, false);
        auto rest = line.fromFirstOccurrenceOf ("|", false, false);
        rev.epoch = rest.upToFirstOccurrenceOf ("|", false, false).getLargeIntValue();
        rest = rest.fromFirstOccurrenceOf ("|", false, false);
        rev.age = rest.upToFirstOccurrenceOf ("|", false, false);
        rev.subject = rest.fromFirstOccurrenceOf ("|", false, false);

        if (rev.subject.startsWith (acceptPrefix))
        {
            rev.kind = 0;
            ++accepts;
            // "accept proposal on demo: new bass" gives the song "demo"; without a colon the whole
            // remainder is the name.
            rev.song = rev.subject.substring (acceptPrefix.length()).upToFirstOccurrenceOf (":", false, false).trim();
        }
        else
            rev.kind = name.isNotEmpty() && rev.subject.contains (name) ? 2 : 1;

        if (rev.song.isNotEmpty())
            songs.insert (rev.song);
        log.revs.push_back (rev);
    }

    // Built before the journal rows join, so it counts commits only, and the songs are those named
    // in accept commits.
    log.summary = juce::String ((int)log.revs.size()) + " commits - " + juce::String (accepts) + " accepts - " +
                  juce::String ((int)songs.size()) + " songs - the whole DAW so far";

    // The journal holds every save and every KEEP of this song, also where
    // nothing was ever committed; both lists are newest first.
    if (! allSongs && name.isNotEmpty())
    {
        auto journal = journalRevs (juce::Time::currentTimeMillis() / 1000);
        std::vector<HistoryRev> merged;
        merged.reserve (log.revs.size() + journal.size());
        // std::merge needs both lists already in this order. On equal seconds the git row comes
        // before the journal row.
        std::merge (log.revs.begin(), log.revs.end(), journal.begin(), journal.end(), std::back_inserter (merged),
                    [] (const HistoryRev& a, const HistoryRev& b) { return a.epoch > b.epoch; });
        log.revs = std::move (merged);
    }

    for (const auto& t : session.song().tracks)
        log.trackNames.add (t.name);
    if (log.revs.empty())
        log.status = "time machine: no saved versions of " + name + " yet - every save and KEEP is listed here";
    return log;
}

juce::String TimeMachine::relativeAge (juce::int64 seconds)
{
    // A time in the future, as after a clock change, counts as zero seconds ago.
    seconds = std::max<juce::int64> (0, seconds);
    auto ago = [] (juce::int64 n, const char* unit)
    { return juce::String (n) + " " + unit + (n == 1 ? "" : "s") + " ago"; };
    // Each unit runs past one of the next before it switches, and the divisions round to the
    // nearest. 89 gives "89 seconds ago", 90 gives (90 + 30) / 60 = "2 minutes ago".
    if (seconds < 90)
        return ago (seconds, "second");
    const auto minutes = (seconds + 30) / 60;
    if (minutes < 90)
        return ago (minutes, "minute");
    const auto hours = (minutes + 30) / 60;
    if (hours < 24)
        return ago (hours, "hour");
    // Days are computed from the seconds again, not from the rounded hours, so the rounding errors
    // do not add up. 84570 seconds are 1410 minutes, hence 24 hours, and become (84570 + 43200) /
    // 86400 = "1 day ago".
    const auto days = (seconds + 43200) / 86400;
    if (days < 14)
        return ago (days, "day");
    if (days < 70)
        return ago ((days + 3) / 7, "week");
    if (days < 365)
        return ago ((days + 15) / 30, "month");
    return ago ((days + 182) / 365, "year");
}

std::vector<HistoryRev> TimeMachine::journalRevs (juce::int64 nowSeconds) const
{
    std::vector<HistoryRev> revs;
    const auto name = session.songName();
    if (name.isEmpty())
        return revs;
    const auto entries = session.journalEntries (name);
    // Walks the entries backwards because loadHistory() merges these rows newest first.
    for (int i = entries.size(); --i >= 0;)
    {
        const auto& entry = entries.getReference (i);
        // The file name is the song's name, one separator character, then the save time in
        // milliseconds.
        const auto ms = entry.getFileNameWithoutExtension().substring (name.length() + 1).getLargeIntValue();
        HistoryRev rev;
        rev.sha = "journal:" + juce::String (ms);
        rev.path = "songs/.journal/" + entry.getFileName();
        rev.epoch = ms / 1000;
        rev.age = relativeAge (nowSeconds - rev.epoch);
        rev.subject = SongSession::journalCaption (entry);
        // Chosen while an empty caption still marks a plain save (2). After "saved" is filled in
        // below, such a row would count as a KEEP (0).
        rev.kind = rev.subject.startsWith ("PASS") ? 3 : rev.subject.isNotEmpty() ? 0 : 2;
        if (rev.subject.isEmpty())
            rev.subject = "saved";
        revs.push_back (rev);
    }
    return revs;
}

juce::String versionLabel (const juce::String& rev)
{
    if (! rev.startsWith ("journal:"))
        return rev;
    // The label shows local clock time; a number that is missing or zero leaves just "saved".
    const auto ms = rev.fromFirstOccurrenceOf (":", false, false).getLargeIntValue();
    return ms > 0 ? "saved " + juce::Time (ms).formatted ("%H:%M:%S") : juce::String ("saved");
}

bool TimeMachine::previewVersion (const juce::String& rev, const juce::String& path, bool realTakePending)
{
    // Staging overwrites the take files, which would destroy a real take. When `staged` is set,
    // the open take is itself a preview and may be replaced by another version.
    if (realTakePending && staged.isEmpty())
    {
        status ("resolve the pending take first (KEEP/PASS), then time-travel");
        return false;
    }
    const auto name = session.songName();
    if (name.isEmpty())
        return false;

    const auto relative = path.isNotEmpty() ? path : "songs/" + name + ".json";
    const auto root = session.root();
    const auto target = root.getChildFile (relative);
    const bool isJournal = rev.startsWith ("journal");
    const bool relativeOk = ! juce::File::isAbsolutePath (relative) && ! relative.startsWith ("-") &&
                            ! relative.contains ("..") && ! relative.containsChar ('\\');
    // A journal entry must lie directly in the journal folder, while a committed file may lie at
    // any depth below "songs".
    const bool placeOk = isJournal ? target.getParentDirectory() == session.journalFolder()
                                   : target.isAChildOf (root.getChildFile ("songs"));

    if ((! isJournal && ! isCommitRev (rev)) || ! relativeOk || ! placeOk)
    {
        status ("time machine: could not read " + rev + " (not a version of a song)");
        return false;
    }

    juce::String text;
    // A path that does not exist at that commit makes git fail, so the text comes back empty and
    // is refused below, as is a journal file that is gone.
    if (! isJournal)
        text = gitOutput ({ "show", rev + ":" + relative });
    else if (juce::MemoryBlock bytes; target.exists())
    {
        // A journal entry may be a patch against an earlier copy.
        if (auto read = readJournalEntry (target, maxSongFileBytes, bytes); read.failed())
        {
            status ("time machine: " + read.getErrorMessage());
            return false;
        }
        text = juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize());
    }
    Song parsed;
    // Parsing is only a test here, as the text itself gets staged. It comes before any file is
    // touched, so an unreadable version leaves an earlier preview in place.
    if (text.isEmpty() || ! parseSongText (text, parsed))
    {
        status ("time machine: could not read " + rev + " (file may not exist at that commit)");
        return false;
    }

    auto songs = root.getChildFile ("songs");
    songs.getChildFile ("_prop_" + name + ".wav").deleteFile();
    // Line ends are first reduced to "\n", otherwise an existing "\r\n" would turn into "\r\r\n".
    auto crlf = [] (const juce::String& t) { return t.replace ("\r\n", "\n").replace ("\n", "\r\n"); };
    // Named variables, because toRawUTF8() points into the string, which has to live until the
    // write is done.
    auto takeText = crlf (text);
    auto previewText = crlf (rev);
    if (! replaceFileContent (songs.getChildFile ("_prop_" + name + ".json"), takeText.toRawUTF8(),
                              takeText.getNumBytesAsUTF8())
              .wasOk() ||
        ! replaceFileContent (songs.getChildFile ("_prop_" + name + ".preview"), previewText.toRawUTF8(),
                              previewText.getNumBytesAsUTF8())
              .wasOk())
    {
        status ("time machine: could not stage the preview");
        return false;
    }

    if (onOpenProposal)
        onOpenProposal ("_prop_" + name);
    // Set only once both files are written. From here on another row may be previewed, and
    // backToNow() may delete the files.
    staged = rev;
    status ("TIME MACHINE: " + versionLabel (rev) +
            " on canvas + transport - KEEP = RESTORE (a new commit; history is never rewritten) - click another "
            "row to hop versions");
    session.log ("[ui] time machine: version " + versionLabel (rev) + " on the storyline, playing");
    return true;
}

void TimeMachine::backToNow()
{
    // Without a staged version the take files belong to a real proposal
    // still waiting for KEEP or PASS.
    if (staged.isEmpty())
        return;
    auto songs = session.root().getChildFile ("songs");
    songs.getChildFile ("_prop_" + session.songName() + ".json").deleteFile();
    songs.getChildFile ("_prop_" + session.songName() + ".preview").deleteFile();
    staged.clear();
}

// The project's virtual environment under the session's root, else the
// program's one interpreter rule (python3 on Debian, which has no "python").
static juce::String pythonFor (const juce::File& root)
{
    for (auto* relative : { ".venv/bin/python", ".venv/Scripts/python.exe" })
        if (root.getChildFile (relative).existsAsFile())
            return root.getChildFile (relative).getFullPathName();
    return venvPython();
}

bool TimeMachine::startStats()
{
    // One run at a time: the current one must be collected by pollStats() first.
    if (stats != nullptr)
        return false;
    auto root = session.root();
    juce::StringArray command{ pythonFor (root), root.getChildFile ("tools/song_history.py").getFullPathName(),
                               session.songName(), "--limit", "150" };
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (command, juce::ChildProcess::wantStdOut))
        return false;
    // Stored only after a successful start, so a failed one leaves `stats` null and can be tried
    // again.
    stats = std::move (process);
    statsText.reset();
    return true;
}

bool TimeMachine::pollStats (std::vector<HistoryRev>& records)
{
    if (stats == nullptr)
        return false;
    char buffer[16384];
    if (stats->isRunning())
    {
        // Reading during the run also keeps the script from blocking on a full pipe.
        auto n = stats->readProcessOutput (buffer, (int)sizeof (buffer));
        if (n > 0)
            statsText.write (buffer, (size_t)n);
        return false;
    }
    // The process may exit with output still in the pipe, so the rest is drained before it is
    // released.
    for (int n; (n = stats->readProcessOutput (buffer, (int)sizeof (buffer))) > 0;)
        statsText.write (buffer, (size_t)n);
    stats.reset();
    // Decoded only when complete, since a multi-byte UTF-8 character may be split between two
    // reads. The exit code is not looked at: a failed script yields the records it managed to
    // print, perhaps none.
    records = parseStats (statsText.toUTF8());
    statsText.reset();
    return true;
}

std::vector<HistoryRev> TimeMachine::parseStats (const juce::String& text)
{
    std::vector<HistoryRev> records;
    for (auto line : juce::StringArray::fromLines (text))
    {
        juce::var json;
        // One JSON object is expected per line; anything else is skipped without losing the other
        // records.
        if (! parseJsonText (line.trim(), json).wasOk() || json.getDynamicObject() == nullptr)
            continue;
        HistoryRev rev;
        rev.hasStats = true;
        rev.sha = json.getProperty ("sha", "").toString();
        rev.age = json.getProperty ("age", "").toString();
        rev.subject = json.getProperty ("subject", "").toString();
        rev.kind = (int)json.getProperty ("kind", 2);
        rev.path = json.getProperty ("path", "").toString();
        rev.added = (int)json.getProperty ("added", 0);
        rev.removed = (int)json.getProperty ("removed", 0);
        rev.epoch = (juce::int64)json.getProperty ("epoch", 0);
        rev.beats = (float)(double)json.getProperty ("beats", 0.0);
        rev.mass = (int)json.getProperty ("mass", 0);
        if (auto* touched = json["touched"].getArray())
            for (const auto& t : *touched)
                rev.touched.add (t.toString());
        if (auto* strips = json["strips"].getArray())
            for (const auto& s : *strips)
            {
                HistoryRev::Strip strip;
                strip.name = s.getProperty ("n", "").toString();
                // Read as a number so that true and 1 both count as set.
                strip.pr = (double)s.getProperty ("pr", 0) != 0.0;
                if (auto* g = s["g"].getArray())
                    for (const auto& a : *g)
                        strip.activity.add (a.toString());
                auto notes = [] (const juce::var& list, std::vector<HistoryRev::Strip::Note>& out)
                {
                    if (auto* triples = list.getArray())
                        for (const auto& t : *triples)
                            if (t.isArray() && t.size() >= 3)
                                out.push_back ({ (float)(double)t[0], (int)t[1], (float)(double)t[2] });
                };
                notes (s["a"], strip.added);
                notes (s["r"], strip.removed);
                rev.strips.push_back (strip);
            }
        records.push_back (rev);
    }
    return records;
}

} // namespace vexadaw

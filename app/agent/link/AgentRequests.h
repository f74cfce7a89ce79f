#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>
#include <utility>

namespace vexadaw
{

/** One request object as the sidecar reads it from request.json:
    {"id": N, "type": T, "conv": C, ["persona": P, ]<fields> "song": S}.
    Every key is followed by ": ", members 1 to 4 by ", ", and one blank
    stands before "song", so a fields text that ends in ", " (or is empty)
    leaves two blanks there. Every string is written by the JSON writer,
    so any name is safe. The persona "default" is left out. `fields` must be
    empty or end with a comma (and usually a blank). */
juce::String agentRequestLine (int id, const juce::String& type, const juce::String& conversation,
                               const juce::String& persona, const juce::String& fields, const juce::String& song);

/** "model": id, ["effort": "max", ] -- empty for AUTO (an empty id). */
juce::String modelRequestFields (const juce::String& modelId);

/** "genre_pref": g, "genre_src": "user"|"agent",  -- empty when the genre
    (trimmed) is empty or "(auto)". */
juce::String genrePrefFields (const juce::String& genre, const juce::String& genreSource);

/** "seed_skeleton": true,  while SEED is lit, else empty. */
juce::String seedRequestFields (bool seedOn);

/** One "held_back" entry: track + ": " + note name and octave + " @ b" + bar
    with two decimals (pitch 60 is C4; `bar` is the 0-based fractional bar of
    the note's start, written plus one). */
juce::String heldBackEntry (const juce::String& track, int pitch, double bar);

/** The "accept" fragment: "cherry": true, when items were reverted, then
    "held_back": [...], (multi-line) when notes were held back. */
juce::String acceptRequestFields (bool cherry, const juce::StringArray& heldBack);

/** The "reject" fragment: "reason": r, when the reason is not empty. */
juce::String rejectRequestFields (const juce::String& reason);

/** The "verb" fragment: "verb": v, "args": {<args>}, where `args` holds the
    members already formatted ("word": "warmer", "amount": 0.4), or is empty
    for an empty object. */
juce::String verbRequestFields (const juce::String& verb, const juce::String& args);

/** Writes requests to request.json in the IPC folder, one at a time, and
    holds what cannot be written yet.

    The sidecar removes request.json when it takes a request, so a request
    written while the file still exists would destroy the untaken one. While
    the file exists, a verdict ("accept", "reject") is queued, replacing an
    earlier queued verdict, and any other request is held behind the requests
    already waiting; the queue is written in order, one request each time the
    file has gone (flushQueue(), scheduled every 600 ms through `later`).
    While a verdict is queued every other request is refused. A write that
    fails is reported in the status line and the request stays queued, so
    nothing is lost while the program runs.

    The file is replaced whole (temporary file, then rename): UTF-8 without a
    byte-order mark, every line feed written as CR LF, no line end added.

    Message thread only. The owner sets the callbacks before the first
    request; `later` must run its function on the message thread after the
    given milliseconds (and not after the writer is gone). */
class AgentRequestWriter
{
public:
    enum class Outcome
    {
        written, ///< request.json holds the new request
        queued,  ///< waits in the queue for the agent to take the last one
        refused, ///< dropped behind a queued verdict
    };

    std::function<void (const juce::String&)> onStatus;
    /** Called before the first request of the run (not with VEXADAW_SNAPSHOT
        or VEXADAW_NO_SIDECAR set) so the sidecar is started. */
    std::function<void()> onFirstRequest;
    std::function<void (int ms, std::function<void()>)> later;
    std::function<juce::String()> songName;
    /** Called with the request's type right before a request is written to
        request.json (also one from the queue): the agent reads the song file
        when it takes the request, so the owner saves pending edits here. */
    std::function<void (const juce::String& type)> beforeWrite;

    juce::String persona{ "default" };
    juce::String conversation{ "main" };

    /** Builds and writes (or queues) one request; see the class comment. */
    Outcome writeRequest (const juce::String& type, const juce::String& fields);

    /** Writes the first queued request when request.json is gone, and
        schedules itself again while anything is still queued. */
    void flushQueue();

    bool hasQueuedVerdict() const;

    /** Takes back request `id` while the agent has not taken it: drops it
        from the queue, or removes request.json when that holds it. True
        when it was still here to take back. */
    bool withdraw (int id);

    /** Removes a request.json that no request of this run wrote (one left
        by an earlier run, which the agent would answer with an id of that
        run): returns its type, or an empty text when there was none. */
    juce::String withdrawLeftover();

    /** The id and type of the request request.json holds now (0 and an
        empty type when there is none or it does not read). */
    static std::pair<int, juce::String> requestOnDisk();

    /** The type of request `id` of this run while its "done" has not come
        (empty for an id this run never sent, a refused or a withdrawn one). */
    juce::String awaitedType (int id) const;
    /** Its "done" came: the request is answered. */
    void answered (int id) { awaiting.erase (id); }

    int getQueuedCount() const { return (int)queue.size(); }
    int getLastId() const noexcept { return counter; }
    /** Counts as started: the first request then starts no sidecar. */
    void markSidecarStarted() noexcept { sidecarStarted = true; }
    bool isSidecarStarted() const noexcept { return sidecarStarted; }

private:
    struct Held
    {
        juce::String line, type;
        bool verdict = false;
        int id = 0;
    };

    juce::Result writeLine (const juce::String& line);
    void scheduleFlush();
    void status (const juce::String& text);

    int counter = 0;
    bool sidecarStarted = false;
    bool flushScheduled = false;
    std::deque<Held> queue;
    std::map<int, juce::String> awaiting;
};

} // namespace vexadaw

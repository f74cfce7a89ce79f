#pragma once

#include "JsonLinesTail.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vexadaw
{

/** The hand receipt line (no line end): {"ts", "song", "tool", "fields"
    ("track:" + name + ":notes" per touched track, "*" for the whole song),
    "track_wild" (empty), "summary", "origin": "hand"}. `nowMs` is the time in
    milliseconds since 1970; "ts" is in seconds, rounded to hundredths. */
juce::String handReceiptLine (juce::int64 nowMs, const juce::String& song, const juce::String& tool,
                              const juce::StringArray& tracks, const juce::String& summary);

/** The window's hand receipts, appended to receipts.jsonl in the IPC folder
    (created when missing) with a single write to a file opened for
    appending through the checked writer, so a line never interleaves with
    the sidecar's own receipts. A receipt the file refuses (a link or a FIFO
    planted in its place, a full disk) is held, up to maxHeld (the oldest
    dropped first), and written before the next one once the file takes
    lines again. Message thread only. */
class HandReceiptWriter
{
public:
    static constexpr int maxHeld = 500;

    /** Writes what is held, then this receipt. On failure the result says
        why ("cannot append to <file>: <reason>") and the receipt is held. */
    juce::Result write (const juce::String& song, const juce::String& tool, const juce::StringArray& tracks,
                        const juce::String& summary);

private:
    juce::StringArray held;
};

/** Reads the receipts the agent appends to receipts.jsonl (from the file's
    end at construction) and hands each agent receipt of the current song
    (origin not "hand") to onReceipt. Message thread only. */
class AgentReceiptPoller
{
public:
    AgentReceiptPoller();

    std::function<juce::String()> currentSong;
    std::function<void (const juce::var& receipt)> onReceipt;
    /** Told why a line was skipped or the file cannot be read (see
        JsonLinesTail::takeProblems()). */
    std::function<void (const juce::String&)> logToChat;

    void poll();
    JsonLinesTail& getTail() noexcept { return tail; }

private:
    JsonLinesTail tail;
};

} // namespace vexadaw

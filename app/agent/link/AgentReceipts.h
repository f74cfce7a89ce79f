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

/** Appends one hand receipt to receipts.jsonl in the IPC folder (created
    when missing) with a single write to a file opened for appending, so the
    line never interleaves with the sidecar's own receipts. A failure is
    returned (the edit itself stands); the caller may ignore it. */
juce::Result writeHandReceipt (const juce::String& song, const juce::String& tool, const juce::StringArray& tracks,
                               const juce::String& summary);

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

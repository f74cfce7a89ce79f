#pragma once

#include "JsonLinesTail.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The kinds of chat message the poller adds; the chat panel maps them to
    its own message kinds. */
enum class AgentMessageKind
{
    actionCard,
    error,
    earsAnalysis,
    perception,
    blindRound,
    statusActivity,
};

/** The status line of a "progress" event: ten glyphs ("▰" per ten percent,
    rounded half away from zero and clamped, "▱" for the rest), a blank, the
    percentage (up to six significant digits), "%  " and the text. */
juce::String agentProgressText (double pct, const juce::String& text);

/** "run receipt: [Mm ]Ss - N action(s)" for a finished run, or empty when
    it took 0.5 s or less. */
juce::String runReceiptText (const juce::var& stats);

/** Peak magnitudes of an audio file (any of the framework's basic formats)
    in `count` equal steps: point i is the largest absolute sample over all
    channels in the first min(step, 65536) samples from step * i. Empty when
    the file cannot be read or holds no samples. Any thread. */
std::vector<float> waveformPeaks (const juce::File& file, int count);

/** The program's reader of events.jsonl: every poll (the main timer calls it
    every fourth tick) reads the complete lines appended since the last one,
    filters out events of another song and terminal events the sidecar did
    not write, and hands each event to the callbacks below.

    Of the "proposal_progress" lines of one batch only the last is handled.
    An event whose "song" names another song is skipped (terminal ones are
    announced once per song and kind in a row); a terminal event ("accepted",
    "rejected", "done", "error") with neither "song" nor "t" is dropped as
    injected.

    The take-level kinds ("proposal", "proposal_progress", "accepted") go to
    onTakeEvent; "done" ends the busy state (onRunDone) and then goes to
    onTakeEvent too, so the take handler can end a streamed take.

    Message thread only; the sidecar appends concurrently. */
class AgentEventPoller
{
public:
    /** Starts at the end of the events file as it is now. */
    AgentEventPoller();

    // What the poller needs to know of the window.
    std::function<juce::String()> currentSong;
    std::function<juce::String()> currentGenre; ///< the genre box, empty for "(auto)"
    /** The colour of the named track as eight hex digits (alpha first), or
        empty when no such track. */
    std::function<juce::String (const juce::String& track)> trackColour;
    std::function<bool()> hasLastPrompt;

    // What it tells the window.
    std::function<void (const juce::String&)> logToChat;
    std::function<void (const juce::String&)> setStatus;
    std::function<void (AgentMessageKind, const juce::String& text, const juce::StringArray& chips)> addMessage;
    std::function<void (const juce::String& text, bool thinking)> appendStream;
    /** A "genre" event: the genre differs from the box's; the genre source is
        now "agent" and the window selects it and remembers it. */
    std::function<void (const juce::String& genre)> onGenre;
    /** An "error" event: a KEEP in progress is reset. The error itself is
        one error message (addMessage), or the chat line "ERROR: " + text
        when addMessage is not set. */
    std::function<void()> onAgentError;
    /** An "analysis" event (which, peak, clipped, lufs, after the chat
        lines): the window draws the waveform, the deck readout and the EARS
        card. */
    std::function<void (const juce::var& event)> onAnalysis;
    std::function<void (const juce::StringArray& items)> onLoops;
    /** A "done" event: the agent is no longer busy (Send reads "Send"). */
    std::function<void()> onRunDone;
    std::function<void (const juce::String& kind, const juce::var& event)> onTakeEvent;
    /** A "rejected" event: false when it answers no PASS the owner sent, and
        it is dropped without its chat hint (the owner says why). Unset: every
        rejection gets the hint. */
    std::function<bool (const juce::var& event)> onRejected;

    /** Reads and handles what was appended since the last poll. */
    void poll();

    /** Handles one batch of lines as poll() does (for the snapshot harness
        and tests). */
    void handleLines (const juce::StringArray& lines);

    JsonLinesTail& getTail() noexcept { return tail; }
    bool hasSeenActions() const noexcept { return actionsSeen; }

private:
    void handleEvent (const juce::String& kind, const juce::var& event);

    JsonLinesTail tail;
    juce::String ignoredKey;
    bool actionsSeen = false;
};

} // namespace vexadaw

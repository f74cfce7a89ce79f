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

/** The id of the request an event answers (its "id"), or 0 when it names
    none (an older agent's events carry no id: they answer nothing). */
int agentEventRequestId (const juce::var& event);

/** The program's reader of events.jsonl: every poll (the main timer calls it
    every fourth tick) reads the complete lines appended since the last one,
    filters out events of another song and terminal events the sidecar did
    not write, and hands each event to its Host (the window) or to the
    link's callbacks below.

    Of the "proposal_progress" lines of one batch only the last is handled.
    An event whose "song" names another song is skipped (terminal ones are
    announced once per song and kind in a row); a terminal event ("accepted",
    "rejected", "done", "error") with neither "song" nor "t" is dropped as
    injected.

    The take-level kinds ("proposal", "proposal_progress", "accepted") go to
    Host::takeEvent; "done" goes to onRunDone, which ends the busy state when
    it answers the running request, and then to Host::takeEvent too, so the
    take handler can end a streamed take or a KEEP that did not merge.

    Message thread only; the sidecar appends concurrently. */
class AgentEventPoller
{
public:
    /** The window's side of the agent's events: what the poller reads of the
        window and the events it hands over. Called only from poll() and
        handleLines(), never while the poller is being built. */
    class Host
    {
    public:
        virtual ~Host() = default;

        // What the poller reads of the window.
        /** The genre box's genre, empty for "(auto)". */
        virtual juce::String currentGenre() = 0;
        /** The colour of the named track as eight hex digits (alpha first),
            or empty when there is no such track. */
        virtual juce::String trackColour (const juce::String& track) = 0;

        // The transcript.
        /** An entry of the agent's own: an action card, an error (with
            "retryable" among its chips when the last prompt can be sent
            again), a listening report, a perception, a blind round, a run
            receipt. */
        virtual void addMessage (AgentMessageKind, const juce::String& text, const juce::StringArray& chips) = 0;
        /** The agent's reply as written so far, or its thinking line. */
        virtual void appendStream (const juce::String& text, bool thinking) = 0;

        // Events for the window's state.
        /** A "genre" event whose genre differs from the box's: the window
            selects it and remembers it as the agent's. */
        virtual void agentGenre (const juce::String& genre) = 0;
        /** An "error" event: a KEEP it answers is reset. */
        virtual void agentError (const juce::var& event) = 0;
        /** An "analysis" event (which, peak, clipped, lufs, after the chat
            lines): the deck readout and the EARS card. */
        virtual void analysisArrived (const juce::var& event) = 0;
        /** A "loops" event: the loop lab's results, as cards. */
        virtual void loopsArrived (const juce::StringArray& items) = 0;
        /** "proposal", "proposal_progress", "accepted" and "done". */
        virtual void takeEvent (const juce::String& kind, const juce::var& event) = 0;
        /** A "rejected" event: false when it answers no PASS the window sent;
            it is then dropped without its chat hint (the window says why). */
        virtual bool rejectionExpected (const juce::var& event) = 0;
    };

    /** Starts at the end of the events file as it is now. */
    explicit AgentEventPoller (Host& window);

    // Set by the link that owns the poller (AgentLink); an unset one is
    // skipped, which only a test of the poller alone leaves so.
    std::function<juce::String()> currentSong;
    std::function<bool()> hasLastPrompt;
    std::function<void (const juce::String&)> logToChat;
    std::function<void (const juce::String&)> setStatus;
    /** A "done" event with its request id: returns whether it answers a
        request of this run (the link ends the busy state when it answers
        the running one); one that answers none shows no run receipt. */
    std::function<bool (int requestId)> onRunDone;

    /** Reads and handles what was appended since the last poll. */
    void poll();

    /** Handles one batch of lines as poll() does (for the snapshot harness
        and tests). */
    void handleLines (const juce::StringArray& lines);

    JsonLinesTail& getTail() noexcept { return tail; }
    bool hasSeenActions() const noexcept { return actionsSeen; }

private:
    void handleEvent (const juce::String& kind, const juce::var& event);

    Host& host;
    JsonLinesTail tail;
    juce::String ignoredKey;
    bool actionsSeen = false;
};

} // namespace vexadaw

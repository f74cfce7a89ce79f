#pragma once

#include "AgentContext.h"
#include "AgentEventPoller.h"
#include "AgentReceipts.h"
#include "AgentRequests.h"
#include "ModelChoice.h"
#include "SidecarControl.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace vexadaw
{

/** Sent prompts, oldest first, without duplicates, at most 50; slash
    commands are not kept. */
class PromptHistory
{
public:
    /** Records a sent prompt (trimmed; empty text and "/" commands are not
        kept); an equal earlier entry moves to the end. */
    void push (const juce::String& text);
    const juce::StringArray& getEntries() const noexcept { return entries; }
    void setEntries (const juce::StringArray& newEntries) { entries = newEntries; }

    static constexpr int maxEntries = 50;

private:
    juce::StringArray entries;
};

/** The per-song genre memory: the ui preference "genreFor:" + song set to
    genre + "|" + source (the genre trimmed, empty for "(auto)"). Songs that
    are not loaded or whose name begins with "_" (takes and copies), and
    sandbox (VEXADAW_SANDBOX) or snapshot (VEXADAW_SNAPSHOT) runs, store
    nothing. Returns whether it stored. Message thread only. */
bool rememberSongGenre (const juce::String& song, const juce::String& genre, const juce::String& source);

/** What Send hands over: the prompt box's text and the window state that
    goes with it. */
struct PromptInput
{
    juce::String text;
    bool songLoaded = true;
    bool takePending = false;
    /** The loop lab: its constraint labels that are on, and the region in
        0-based fractional bars when a valid loop region exists. */
    bool labOn = false;
    juce::StringArray labConstraints;
    std::optional<std::pair<double, double>> seedBars;
    /** The context fragment (agentContextFields) of this moment. */
    juce::String contextFields;
    bool seedOn = false;
    juce::String genre, genreSource;
};

/** The program's link to the producer agent, without a window: the sidecar
    process and its watchdog, the request writer and its queue, the event and
    receipt pollers, the model choice and the prompt history, and the agent's
    busy state. The main component owns one, binds the callbacks to its chat,
    status line and panels, and calls pollEvents() and pollReceipts() every
    fourth timer tick and checkSidecar() every 60th. The window's side of
    the agent's events is the event poller's Host, given at construction.

    The busy state (Send reads "Stop", the chat is composing) starts with a
    prompt or loop request and ends with the agent's "done" event, and also
    when the watchdog declares the agent offline (at the pass that sees the
    sidecar has ended), so a crashed agent never leaves Send stuck on "Stop".

    Message thread only. */
class AgentLink
{
public:
    explicit AgentLink (AgentEventPoller::Host& window);
    ~AgentLink();

    std::function<void (const juce::String&)> onStatus;
    std::function<void (const juce::String&)> onChatLine;
    /** The busy state changed: Send reads "Stop" while busy, "Send" after. */
    std::function<void (bool busy)> onBusyChanged;
    /** The watchdog declared the agent offline (true: the busy state has
        just ended) or back (false); the window shows its offline pill and
        ends what waited for the agent. */
    std::function<void (bool offline)> onOfflineChanged;
    /** The prompt box is to be cleared and the voice ledger reset. */
    std::function<void()> onPromptConsumed;
    /** Whether a KEEP or PASS of the window waits for the agent's answer. */
    std::function<bool()> verdictWaiting;
    /** The current song's name (empty when none is loaded). */
    std::function<juce::String()> songName;

    /** Send (and Stop): see the class comment and the prompt rules. */
    void sendPrompt (const PromptInput& input);
    /** Every one-click request that sets the agent to work (verbs, colours,
        HUM, MAKE, Restyle, a groove drop, a pick, MAKE A TRACK): written, and
        unless refused the busy state starts, so the agent's "done" ends it. */
    AgentRequestWriter::Outcome sendWork (const juce::String& type, const juce::String& fields);
    /** KEEP and PASS requests. */
    AgentRequestWriter::Outcome sendAccept (bool cherry, const juce::StringArray& heldBack);
    AgentRequestWriter::Outcome sendReject (const juce::String& reason);
    /** Restart Agent Sidecar (and the mock switch, which sets the flag first). */
    void restartSidecar();
    void setMock (bool shouldMock) { sidecar.setMock (shouldMock); }

    void pollEvents() { events.poll(); }
    void pollReceipts() { receipts.poll(); }
    void checkSidecar() { sidecar.checkSidecar(); }
    void shutdown() { sidecar.shutdown (1500); }

    bool isBusy() const noexcept { return busy; }
    /** The id of the request whose "done" ends the busy state (0: none). */
    int getRunId() const noexcept { return runId; }
    /** Logs an event that answers no request of this window once: `id` 0
        (an older agent's) once per run, any other once per id and kind. */
    void logUnmatched (const juce::String& kind, int id, const juce::String& why);
    void setBusy (bool shouldBeBusy);
    const juce::String& getLastPrompt() const noexcept { return lastPrompt; }
    const juce::String& getLastLoopText() const noexcept { return lastLoopText; }

    SidecarControl sidecar;
    AgentRequestWriter requests;
    ModelSelection models;
    AgentEventPoller events;
    AgentReceiptPoller receipts;
    PromptHistory history;

private:
    void status (const juce::String& text);
    void chat (const juce::String& text);
    void consumePrompt();

    bool runDone (int id);

    bool busy = false;
    int runId = 0;
    bool idlessLogged = false;
    juce::String unmatchedKey;
    juce::String lastPrompt, lastLoopText;
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);
};

} // namespace vexadaw

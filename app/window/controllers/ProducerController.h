#pragma once

#include "agent/link/AgentLink.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The producer side of the window, without a component of its own: the
    link to the agent (its sidecar, requests, events and busy state), what
    the user asks of it (the typed prompt, the prompts held while a run is
    on, and every one-click request), where the agent's events go (the
    chat's entries to the window, the take's events to Takes), and the
    sidecar's health (watchdog, outage, restart).

    Contract:
    - Every one-click request (starter cards, verbs and colours, HUM, MAKE,
      Restyle, a groove drop, a pick, a section's energy, a jam's merge,
      MAKE A TRACK) goes through request(), the only caller of the link's
      sendWork: unless the writer refuses it, the link is busy (Send reads
      "Stop", the chat is composing) until the agent's "done" for that
      request, or until the watchdog declares the agent offline.
    - Send while the agent is busy asks the run to stop and holds the text;
      held prompts go out one at a time, oldest first, from tick() once the
      agent is idle and no KEEP or PASS waits for its answer.
    - The busy and offline states reach the window only through
      Window::showBusy and Window::showOffline: nothing else sets the chat's
      composing flag.

    It reaches the rest of the window only through Window and Takes, which
    it declares. Message thread only. The window and the take side must
    outlive it. */
class ProducerController final : private AgentEventPoller::Host
{
public:
    /** What the producer side needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
        /** What goes with a prompt now (song, take, loop lab, context,
            seed, genre): everything but its text. */
        virtual PromptInput promptState() = 0;
        /** Lets the saves under way reach the song file (the agent reads it). */
        virtual void waitForSaves() = 0;
        /** A KEEP or PASS waits for the agent's answer. */
        virtual bool verdictInFlight() = 0;
        /** A prompt was sent or held: into the history browser (ends a browse). */
        virtual void promptToHistory (const juce::String& text) = 0;
        /** The prompt box is to be emptied and the voice ledger reset. */
        virtual void clearPromptBox() = 0;
        /** Retry: the prompt box shows the text again and the chat says so. */
        virtual void showRetry (const juce::String& text) = 0;
        /** Send reads "Stop" while busy, the chat is composing. */
        virtual void showBusy (bool busy) = 0;
        /** The chat's offline pill; going offline ends its composing strip. */
        virtual void showOffline (bool offline) = 0;

        // The agent's events that reach the chat, the genre box and the loop cards.
        virtual void chatMessage (AgentMessageKind, const juce::String& text, const juce::StringArray& chips) = 0;
        virtual void chatStream (const juce::String& text, bool thinking) = 0;
        virtual juce::String trackColour (const juce::String& track) = 0;
        virtual juce::String currentGenre() = 0;
        virtual void agentGenre (const juce::String& genre) = 0;
        virtual void loopsArrived (const juce::StringArray& items) = 0;
    };

    /** The take side: the agent's events that move a take, and the outage
        that ends a streamed one (see AgentEventPoller::Host). */
    class Takes
    {
    public:
        virtual ~Takes() = default;
        virtual void takeEvent (const juce::String& kind, const juce::var& event) = 0;
        virtual bool rejectionExpected (const juce::var& event) = 0;
        virtual void agentError (const juce::var& event) = 0;
        virtual void analysisArrived (const juce::var& event) = 0;
        /** The watchdog declared the agent offline. */
        virtual void agentOffline() = 0;
    };

    ProducerController (Window&, Takes&);
    ~ProducerController() override;

    AgentLink& getLink() noexcept { return link; }
    const AgentLink& getLink() const noexcept { return link; }

    /** The one path of a one-click request: written through the link (the
        busy state the request's "done" ends), then the status line and the
        user's words as a chat line "you: ..." (each when given). */
    AgentRequestWriter::Outcome request (const juce::String& type, const juce::String& fields,
                                         const juce::String& status, const juce::String& userLine);
    /** MAKE A TRACK: "make_track" with the genre unless it is empty or "(auto)". */
    AgentRequestWriter::Outcome requestMakeTrack (const juce::String& genre, const juce::String& status);

    /** Send with the prompt box's text: while the agent is busy it asks the
        run to stop and holds the text (said in the chat), else sends it
        with the window's state. */
    void sendPrompt (const juce::String& text);
    /** The chat's retry: the last prompt again (refused while busy). */
    void retryLastPrompt();
    /** The prompts held while a run was on, oldest first. */
    const juce::StringArray& getHeldPrompts() const noexcept { return held; }

    bool isBusy() const noexcept { return link.isBusy(); }

    /** The main tick's share, every fourth tick: the held prompt once the
        agent is idle. */
    void sendHeldPrompt();
    /** Every 60th tick: the sidecar's watchdog. */
    void checkSidecar() { link.checkSidecar(); }

private:
    // AgentEventPoller::Host: chat routing to the window, take events to Takes.
    juce::String currentGenre() override { return window.currentGenre(); }
    juce::String trackColour (const juce::String& track) override { return window.trackColour (track); }
    void addMessage (AgentMessageKind kind, const juce::String& text, const juce::StringArray& chips) override
    {
        window.chatMessage (kind, text, chips);
    }
    void appendStream (const juce::String& text, bool thinking) override { window.chatStream (text, thinking); }
    void agentGenre (const juce::String& genre) override { window.agentGenre (genre); }
    void loopsArrived (const juce::StringArray& items) override { window.loopsArrived (items); }
    void agentError (const juce::var& event) override { takes.agentError (event); }
    void analysisArrived (const juce::var& event) override { takes.analysisArrived (event); }
    void takeEvent (const juce::String& kind, const juce::var& event) override { takes.takeEvent (kind, event); }
    bool rejectionExpected (const juce::var& event) override { return takes.rejectionExpected (event); }

    /** Sends `text` as Send does on an idle agent, with the window's state. */
    void sendPromptText (const juce::String& text);

    Window& window;
    Takes& takes;
    AgentLink link{ *this };
    /** Prompts sent while a run was on (each asked it to stop), oldest
        first: each goes out by itself once the agent is idle. */
    juce::StringArray held;
    bool sendingHeld = false; ///< a held prompt goes out: the box is the user's
};

} // namespace vexadaw

#include "ProducerController.h"

#include "agent/link/AgentFiles.h"

namespace vexadaw
{

ProducerController::ProducerController (Window& w, Takes& t)
    : window (w)
    , takes (t)
{
    link.onStatus = [this] (const juce::String& text) { window.setStatus (text); };
    link.onChatLine = [this] (const juce::String& line) { window.logToChat (line); };
    link.onBusyChanged = [this] (bool busy) { window.showBusy (busy); };
    // The watchdog's verdict: the offline pill, and what waited for the agent
    // that has gone ends with it (a hand request's composing strip, a take
    // being streamed).
    link.onOfflineChanged = [this] (bool offline)
    {
        if (offline)
            takes.agentOffline();
        window.showOffline (offline);
    };
    link.onPromptConsumed = [this]
    {
        if (! sendingHeld)
            window.clearPromptBox();
    };
}

ProducerController::~ProducerController() = default;

AgentRequestWriter::Outcome ProducerController::request (const juce::String& type, const juce::String& fields,
                                                         const juce::String& status, const juce::String& userLine)
{
    const auto outcome = link.sendWork (type, fields);
    if (status.isNotEmpty())
        window.setStatus (status);
    if (userLine.isNotEmpty())
        window.logToChat ("you: " + userLine);
    return outcome;
}

AgentRequestWriter::Outcome ProducerController::requestMakeTrack (const juce::String& genre, const juce::String& status)
{
    const auto g = genre.trim();
    return request ("make_track", g.isEmpty() || g == "(auto)" ? juce::String() : "\"genre\": " + jsonString (g) + ", ",
                    status, {});
}

void ProducerController::sendPrompt (const juce::String& text)
{
    if (link.isBusy() && text.trim().isNotEmpty())
    {
        // Send on a running agent asks it to stop; the prompt leaves the box
        // and goes out by itself once the agent has stopped, so that what
        // is typed next is a prompt of its own.
        window.promptToHistory (text.trim());
        link.sendPrompt ({});
        held.add (text.trim());
        window.clearPromptBox();
        window.logToChat ("[ui] \"" + text.trim().substring (0, 80) + (text.trim().length() > 80 ? "..." : "") +
                          "\" goes out once the agent has stopped");
        return;
    }
    sendPromptText (text);
}

void ProducerController::sendHeldPrompt()
{
    if (held.isEmpty() || link.isBusy() || window.verdictInFlight())
        return;
    const auto text = held[0];
    held.remove (0);
    const juce::ScopedValueSetter<bool> holding (sendingHeld, true);
    sendPromptText (text);
}

void ProducerController::sendPromptText (const juce::String& text)
{
    auto in = window.promptState();
    in.text = text;
    if (in.text.trim().isNotEmpty())
        window.promptToHistory (in.text.trim());
    window.waitForSaves(); // the agent reads the song file
    link.sendPrompt (in);
}

void ProducerController::retryLastPrompt()
{
    if (link.isBusy())
    {
        window.setStatus ("producer mid-take - retry when it goes idle");
        return;
    }
    const auto last = link.getLastPrompt();
    if (last.isEmpty())
        return;
    window.showRetry (last);
    sendPrompt (last);
}

} // namespace vexadaw

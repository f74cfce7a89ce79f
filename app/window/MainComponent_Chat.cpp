// The chat panel's wiring: log lines routed into the transcript, and the
// current song's conversations replayed into it.
#include "MainComponent.h"

#include "core/OutsideFiles.h"
#include "look/TrackColour.h"

namespace vexadaw
{

void MainComponent::setUpChat()
{
    conversations.root = session.root();
    conversations.chat = &panels.chat;
    conversations.isTakePending = [this] { return take.takePending; };
    conversations.logToChat = [this] (const juce::String& line) { logToChat (line); };
    conversations.setStatus = [this] (const juce::String& text) { setStatus (text); };
    panels.chat.idleCaption = chatIdleCaption (session.root());
    // The agent's own transcript entries: action cards, errors, listening
    // reports, perceptions, blind rounds and run receipts.
    agent.events.addMessage = [this] (AgentMessageKind kind, const juce::String& text, const juce::StringArray& chips)
    {
        const int chatKind = kind == AgentMessageKind::actionCard     ? chat::Action
                             : kind == AgentMessageKind::error        ? chat::Error
                             : kind == AgentMessageKind::earsAnalysis ? chat::Ears
                             : kind == AgentMessageKind::perception   ? chat::Perception
                             : kind == AgentMessageKind::blindRound   ? chat::BlindRound
                                                                      : chat::Status;
        panels.chat.addMessage (chatKind, text, chips);
    };
    // The reply as it is written, the thinking lines and the token rate.
    agent.events.appendStream = [this] (const juce::String& text, bool thinking)
    { panels.chat.appendStream (text, thinking); };
    // An action card is painted in the colour of the track it touched.
    agent.events.trackColour = [this] (const juce::String& name)
    {
        const auto& tracks = session.song().tracks;
        for (int i = 0; i < (int)tracks.size(); ++i)
            if (tracks[(size_t)i].name == name)
                return trackColour (tracks[(size_t)i], i).toString();
        return juce::String();
    };
    // The agent's genre moves the genre box (once: the same genre again is
    // no news) and is remembered for the song as the agent's choice.
    agent.events.currentGenre = [this] { return chosenGenre(); };
    agent.events.onGenre = [this] (const juce::String& genre) { showAgentGenre (genre); };
    agent.events.onLoops = [this] (const juce::StringArray& items)
    {
        browser.loopNames = items;
        browser.loopPrompt = agent.getLastLoopText();
        buildLoopCards();
    };
    panels.chat.onStarter = [this] (int index) { onMakeMenu (index); };
}

void MainComponent::showAgentGenre (const juce::String& genre)
{
    genreSource = "agent";
    bool listed = false;
    for (int i = 0; i < genreBox.getNumItems() && ! listed; ++i)
        if (genreBox.getItemText (i) == genre)
        {
            genreBox.setSelectedId (genreBox.getItemId (i), juce::dontSendNotification);
            listed = true;
        }
    if (! listed)
        genreBox.setText (genre, juce::dontSendNotification);
    rememberSongGenre (session.songName(), genre, genreSource);
}

void MainComponent::requestMakeTrack()
{
    agent.requestMakeTrack (chosenGenre());
    panels.chat.composing = true;
    panels.chat.repaint();
}

juce::String MainComponent::chatIdleCaption (const juce::File& root)
{
    const auto file = root.getChildFile ("skills/registry.json");
    juce::var registry;
    if (file.existsAsFile())
        if (auto read = readJsonFile (file, maxSettingsFileBytes, registry); read.failed())
            reportOnce ("[ui] " + read.getErrorMessage() + " (skills not counted)");
    const auto* skills = registry["skills"].getArray();
    const int count = skills != nullptr ? skills->size() : 0;
    return count > 0 ? juce::String (count) + " skills - KG online" : juce::String ("KG online");
}

void MainComponent::logToChat (const juce::String& line)
{
    chatLog.add (line);
    if (chatLog.size() > 500)
        chatLog.removeRange (0, chatLog.size() - 500);
    panels.chat.logLine (line);
    if (onChatLine)
        onChatLine (line);
}

void MainComponent::loadConversation()
{
    conversations.load (session.songName());
}

void MainComponent::switchConversation (const juce::String& id)
{
    conversations.switchTo (id);
}

void MainComponent::showConvsMenu (juce::Component* button)
{
    conversations.showMenu (button);
}

} // namespace vexadaw

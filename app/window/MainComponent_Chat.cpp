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

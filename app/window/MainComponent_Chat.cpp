// The chat panel's wiring: log lines routed into the transcript, and the
// current song's conversations replayed into it.
#include "MainComponent.h"

#include "core/OutsideFiles.h"

namespace vexadaw
{

// conversations gets the addresses of the chat panel and the prompt history, not copies, and its
// callbacks hold this, so it must not use them once this component is gone. The takePending lambda
// reads the flag each time it is asked, which keeps the answer current.
void MainComponent::setUpChat()
{
    conversations.root = session.root();
    conversations.chat = &panels.chat;
    // Opening a song's conversation rebuilds the prompt history from its
    // asks; a browse of the old history ends there.
    conversations.history = &agent.history;
    conversations.onHistoryRebuilt = [this]
    {
        prompt.browser.endBrowse();
        prompt.chip.setVisible (false);
    };
    conversations.isTakePending = [this] { return take.takePending; };
    conversations.logToChat = [this] (const juce::String& line) { logToChat (line); };
    conversations.setStatus = [this] (const juce::String& text) { setStatus (text); };
    panels.chat.idleCaption = chatIdleCaption (session.root());
}

//==============================================================================
// The chat's clicks.

void MainComponent::ChatHost::auditionTake()
{
    // A click on a card whose take is already decided does nothing. passTake makes no such check
    // here and hands the click straight to passClicked.
    if (mc.take.takePending)
        mc.listenButton.triggerClick();
}

void MainComponent::ChatHost::keepTake()
{
    if (mc.take.takePending)
        mc.sendVerdict (true, {});
}

void MainComponent::ChatHost::passTake()
{
    mc.passClicked();
}

void MainComponent::ChatHost::playRenderedTake()
{
    mc.playRenderedTake();
}

void MainComponent::ChatHost::retryPrompt()
{
    mc.producing.retryLastPrompt();
}

void MainComponent::ChatHost::useSuggestion (const juce::String& text)
{
    auto& box = mc.prompt.box;
    // The text is only placed in the box, without notifying listeners. Focus and caret are set so
    // the user can edit it before sending.
    box.setText (text, juce::dontSendNotification);
    box.grabKeyboardFocus();
    box.moveCaretToEnd();
}

void MainComponent::ChatHost::starterChosen (int index)
{
    mc.onMakeMenu (index);
}

void MainComponent::ChatHost::auditionVariant (const juce::String& audioFile)
{
    mc.auditionVariant (audioFile);
}

void MainComponent::ChatHost::pickVariant (const juce::String& label)
{
    mc.pickVariant (label);
}

// A flow card the chat deletes (trimmed or cleared) leaves the take desk's
// lists first.
void MainComponent::ChatHost::componentReleased (juce::Component* c)
{
    auto& desk = mc.takeDesk;
    auto& list = desk.flowCardList;
    // The pointer is compared, never followed. std::remove packs the other cards to the front and
    // erase cuts off the leftover tail.
    list.erase (std::remove (list.begin(), list.end(), c), list.end());
    for (auto it = desk.flowCards.begin(); it != desk.flowCards.end();)
        it = it->second == c ? desk.flowCards.erase (it) : std::next (it);
}

void MainComponent::showAgentGenre (const juce::String& genre)
{
    genreSource = "agent";
    bool listed = false;
    // The first matching entry ends the loop through listed. A genre missing from the box is shown
    // as free text instead, and either way the change is silent, so the box does not report it as
    // a user's choice.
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

// Counts the entries of the registry's skills array. A missing file or a missing array gives 0 and
// the plain caption "ready"; 12 entries give "12 skills - ready". A failed read is reported, but a
// caption is still returned.
juce::String MainComponent::chatIdleCaption (const juce::File& root)
{
    const auto file = root.getChildFile ("skills/registry.json");
    juce::var registry;
    if (file.existsAsFile())
        if (auto read = readJsonFile (file, maxSettingsFileBytes, registry); read.failed())
            reportOnce ("[ui] " + read.getErrorMessage() + " (skills not counted)");
    const auto* skills = registry["skills"].getArray();
    const int count = skills != nullptr ? skills->size() : 0;
    return count > 0 ? juce::String (count) + " skills - ready" : juce::String ("ready");
}

void MainComponent::logToChat (const juce::String& line)
{
    chatLog.add (line);
    // The oldest lines go first: at 501 lines one is removed from the front. This bounds chatLog
    // alone; the panel is handed each line separately.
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

void MainComponent::showConvsMenu (juce::Component* button)
{
    conversations.showMenu (button);
}

} // namespace vexadaw

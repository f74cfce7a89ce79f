#pragma once

#include "agent/link/AgentLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

class ChatPanel;

/** One line of a conversation file: {"role": ..., "text": ..., "verdict": ...}. */
struct ChatRecord
{
    juce::String role, text, verdict;
};

/** The conversation files of a song S under the project root:
    songs/.chat/S.conv holds the current conversation id ("main" when absent
    or empty), songs/.chat/S.jsonl the main conversation and
    songs/.chat/S~ID.jsonl every other one. The agent process appends the
    lines; this program only reads them and writes the .conv file. */
namespace Conversations
{
juce::File folder (const juce::File& root);
juce::File currentIdFile (const juce::File& root, const juce::String& song);
juce::File linesFile (const juce::File& root, const juce::String& song, const juce::String& id);

/** The current conversation id of the song, trimmed; "main" when none. */
juce::String readCurrentId (const juce::File& root, const juce::String& song);
/** Writes the id as the whole .conv file (a temporary file moved into
    place); false with the reason when it cannot. */
juce::Result writeCurrentId (const juce::File& root, const juce::String& song, const juce::String& id);

/** "c" + the milliseconds since 1970 in lower-case hexadecimal. */
juce::String newId (juce::int64 epochMs);

/** Every record with a non-empty role, in file order; blank, broken and
    non-object lines (a line the agent is still writing) are skipped. The
    file is read through readJsonLinesFile() (at most maxChatFileBytes; a line
    of more than maxJsonLineBytes is skipped). When given, `problem` receives
    why the file was refused or how many lines were skipped, in one line. */
std::vector<ChatRecord> readRecords (const juce::File& linesFile, juce::String* problem = nullptr);

/** Joins runs of replies ("agent" or "note") where each text equals or
    extends the previous one, keeping the longest. */
void mergeGrowingReplies (std::vector<ChatRecord>& records);

/** Rebuilds the prompt history from the "user" records, oldest first. */
void rebuildHistory (const std::vector<ChatRecord>& records, PromptHistory& history);

/** The first prompt of a conversation file, cut to 34 characters (+ "..."),
    or "(empty chat)". */
juce::String title (const juce::File& linesFile);

/** At most this many records are replayed into the chat. */
inline constexpr int replayLimit = 60;

/** Replays records into the chat: clears it, adds the count line and the
    last replayLimit records. */
void replay (ChatPanel& chat, const std::vector<ChatRecord>& records);

/** A conversation in the menu: its id and label. */
struct Entry
{
    juce::String id, label;
};
/** "main" first, then every S~ID.jsonl of the folder in listing order. */
std::vector<Entry> list (const juce::File& root, const juce::String& song);
} // namespace Conversations

/** The current song's conversation as the window keeps it: which song's chat
    the panel shows, the current conversation id (sent with every request),
    loading and switching, and the Chats menu.

    The owner sets root, the chat panel, the prompt history to rebuild, and
    the take-pending test; it calls load() when a song is opened whose chat is
    not shown yet. Message thread only. */
class ConversationController
{
public:
    juce::File root;
    ChatPanel* chat = nullptr;
    PromptHistory* history = nullptr;
    std::function<bool()> isTakePending;
    /** A line for the chat log (the refusal while a take waits). */
    std::function<void (const juce::String&)> logToChat;
    /** The status line. */
    std::function<void (const juce::String&)> setStatus;
    /** The prompt history was rebuilt (the owner resets its browsing). */
    std::function<void()> onHistoryRebuilt;

    /** Reads the song's current conversation and replays it (see the class
        comment). */
    void load (const juce::String& song);
    /** Makes id the song's current conversation; refused while a take is
        pending; nothing when it is already current. */
    void switchTo (const juce::String& id);
    /** The Chats menu under the button; NEW CHAT is disabled while a take is
        pending. */
    void showMenu (juce::Component* button);
    /** Runs a result of the Chats menu (1 NEW CHAT, 100 + k entry k). */
    void menuResult (int result, const std::vector<Conversations::Entry>& entries);

    const juce::String& getCurrentId() const noexcept { return currentId; }
    const juce::String& getShownSong() const noexcept { return shownSong; }
    juce::String getSong() const { return song; }

    /** The clock for new conversation ids (ms since 1970); tests replace it. */
    std::function<juce::int64()> wallClock = [] { return juce::Time::currentTimeMillis(); };

private:
    juce::String song, shownSong;
    juce::String currentId{ "main" };
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);
};

} // namespace vexadaw

/*
 * Keeps several chats per song as files in songs/.chat and moves the chat panel between them. A
 * small pointer file beside the chats holds the id of the song's current one, and each chat's
 * records sit in a JSON-lines file of their own. Loading a song reads the pointer, then the
 * records, joins repeated replies, and feeds the result to the prompt history and the panel.
 * Switching writes the pointer first and then loads the song again, so the file on disk decides
 * which chat appears. Chat records are only read here; the pointer is the one file written.
 */
#include "Conversations.h"

#include "ChatMessage.h"
#include "ChatPanel.h"
#include "core/OutsideFiles.h"

namespace vexadaw
{

namespace Conversations
{
namespace
{
/** A song name or id is used inside a file name: no separators, no "..". */
bool safeName (const juce::String& s)
{
    // Only a whole name of "." or ".." is refused; dots inside a longer name, as in "take..2",
    // pass.
    return s.isNotEmpty() && ! s.containsAnyOf ("/\\") && s != "." && s != ".." && ! s.containsChar (0);
}
} // namespace

juce::File folder (const juce::File& root)
{
    return root.getChildFile ("songs").getChildFile (".chat");
}

juce::File currentIdFile (const juce::File& root, const juce::String& song)
{
    return folder (root).getChildFile (song + ".conv");
}

juce::File linesFile (const juce::File& root, const juce::String& song, const juce::String& id)
{
    // Song "demo" gives "demo.jsonl" for "main" and "demo~c1f.jsonl" for id "c1f". list() depends
    // on this "~" to find the extra chats and cut their ids back out, so the two must change
    // together.
    return folder (root).getChildFile (id == "main" ? song + ".jsonl" : song + "~" + id + ".jsonl");
}

// Falls back to "main" when the song name is unsafe, the file is absent, or its trimmed content is
// not a safe name. A caller therefore gets an id usable in a file name in every case.
juce::String readCurrentId (const juce::File& root, const juce::String& song)
{
    const auto file = currentIdFile (root, song);
    juce::String id;
    if (safeName (song) && file.existsAsFile())
        readRegularTextFile (file, maxSettingsFileBytes, id);
    id = id.trim();
    return safeName (id) ? id : juce::String ("main");
}

juce::Result writeCurrentId (const juce::File& root, const juce::String& song, const juce::String& id)
{
    if (! safeName (song) || ! safeName (id))
        return juce::Result::fail ("not a conversation name: " + song + " / " + id);
    const auto dir = folder (root);
    if (! dir.createDirectory())
        return juce::Result::fail ("cannot create " + dir.getFullPathName());
    const auto target = currentIdFile (root, song);
    // The id goes to a temporary file that replaces the target only after it has been read back
    // and compared, so a failed write leaves the previous pointer in place.
    juce::TemporaryFile temp (target);
    {
        // The inner scope closes the stream before the file is read back and moved; an open handle
        // can block the replacement on Windows. The text is written without a byte order mark,
        // which keeps the comparison with id exact.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.writeText (id, false, false, nullptr))
            return juce::Result::fail ("cannot write " + target.getFullPathName());
        out.flush();
        if (out.getStatus().failed())
            return juce::Result::fail ("cannot write " + target.getFullPathName());
    }
    juce::String written;
    if (readRegularTextFile (temp.getFile(), maxSettingsFileBytes, written).failed() || written != id ||
        ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + target.getFullPathName());
    return juce::Result::ok();
}

juce::String newId (juce::int64 epochMs)
{
    // 1700000000000 becomes "c18bcfe56800". The leading "c" keeps a new id from ever equalling
    // "main"; two calls within the same millisecond give the same id.
    return "c" + juce::String::toHexString (epochMs).toLowerCase();
}

std::vector<ChatRecord> readRecords (const juce::File& file, juce::String* problem)
{
    std::vector<ChatRecord> records;
    // A chat without a file is simply empty, not a problem: a newly made id has no file at first.
    if (! file.existsAsFile())
        return records;
    std::vector<juce::var> values;
    int skipped = 0;
    if (auto read = readJsonLinesFile (file, maxChatFileBytes, values, &skipped); read.failed())
    {
        if (problem != nullptr)
            *problem = read.getErrorMessage();
        return records;
    }
    // Skipped lines are reported, but the readable ones are still returned, so a problem text can
    // come together with records.
    if (skipped > 0 && problem != nullptr)
        *problem = file.getFullPathName() + ": skipped " + juce::String (skipped) +
                   (skipped == 1 ? " line that is" : " lines that are") + " not JSON or longer than " +
                   juce::String (maxJsonLineBytes) + " bytes";
    for (auto& v : values)
    {
        if (! v.isObject())
            continue;
        // A missing text or verdict becomes an empty string; only a non-empty string role is
        // required for the record to be kept.
        ChatRecord r{ v["role"].toString(), v["text"].toString(), v["verdict"].toString() };
        if (v["role"].isString() && r.role.isNotEmpty())
            records.push_back (std::move (r));
    }
    return records;
}

// Collapses neighbouring replies where one text begins with the other, keeping the longer, or the
// later if equal. Agent "Hel", agent "Hello", note "Hello" end as the single note "Hello". A user
// record between two replies keeps them apart.
void mergeGrowingReplies (std::vector<ChatRecord>& records)
{
    auto isReply = [] (const ChatRecord& r) { return r.role == "agent" || r.role == "note"; };
    size_t i = 1;
    while (i < records.size())
    {
        auto& previous = records[i - 1];
        auto& current = records[i];
        if (isReply (previous) && isReply (current) && previous.text.isNotEmpty() && current.text.isNotEmpty() &&
            (previous.text == current.text || previous.text.startsWith (current.text) ||
             current.text.startsWith (previous.text)))
        {
            if (current.text.length() >= previous.text.length())
                previous = current;
            // The index stays put after an erase, so the merged record is compared with its next
            // neighbour too. Both references are invalid from here on.
            records.erase (records.begin() + (std::ptrdiff_t)i);
        }
        else
            ++i;
    }
}

void rebuildHistory (const std::vector<ChatRecord>& records, PromptHistory& history)
{
    history.setEntries ({});
    for (auto& r : records)
        if (r.role == "user")
            history.push (r.text);
}

juce::String title (const juce::File& file)
{
    // Reads the whole file to find the first user record, and list() does this for each chat. Read
    // problems are not passed on; such a file shows as an empty chat.
    for (auto& r : readRecords (file))
        if (r.role == "user")
            return r.text.length() > 34 ? r.text.substring (0, 34) + "..." : r.text;
    return "(empty chat)";
}

void replay (ChatPanel& chat, const std::vector<ChatRecord>& records)
{
    const int n = (int)records.size();
    chat.clearMessages();
    juce::String head;
    // The count covers all records, including events, verdicts and roles that the loop below does
    // not show.
    head << n << " earlier messages on this project";
    if (n > replayLimit)
        head << " (replaying the last " << replayLimit << ")";
    head << " - the conversation continues";
    chat.addMessage (chat::Status, head);

    // With 5 records and a limit of 3 the loop starts at index 2 and shows the last three, oldest
    // first.
    for (int i = std::max (0, n - replayLimit); i < n; ++i)
    {
        const auto& r = records[(size_t)i];
        if (r.role == "user")
            chat.addMessage (chat::User, r.text);
        else if (r.role == "agent" || r.role == "note")
            chat.addMessage (chat::Agent, r.text);
        else if (r.role == "event")
            chat.addMessage (chat::Status, r.text);
        else if (r.role == "verdict")
            chat.addMessage (chat::Status,
                             r.verdict == "accept"
                                 ? juce::String ("you ACCEPTED this take")
                                 : "you REJECTED this take" + (r.text.isNotEmpty() ? ": " + r.text : juce::String()));
    }
}

std::vector<Entry> list (const juce::File& root, const juce::String& song)
{
    std::vector<Entry> entries;
    const auto mainFile = linesFile (root, song, "main");
    // The main chat is listed even without a file, and comes first; the others follow in the order
    // the directory gives them.
    entries.push_back (
        { "main", "MAIN  -  " + (mainFile.existsAsFile() ? title (mainFile) : juce::String ("(empty chat)")) });
    if (! safeName (song))
        return entries;
    for (const auto& f : juce::RangedDirectoryIterator (folder (root), false, song + "~*.jsonl", juce::File::findFiles))
    {
        const auto id = f.getFile().getFileNameWithoutExtension().fromFirstOccurrenceOf ("~", false, false);
        if (id.isNotEmpty())
            entries.push_back ({ id, title (f.getFile()) + "   [" + id + "]" });
    }
    return entries;
}
} // namespace Conversations

//==============================================================================
void ConversationController::load (const juce::String& songName)
{
    // Must be read before shownSong changes: it tells a first load, which leaves the panel alone
    // when there are no records, from a later one, which has to clear the previous chat.
    const bool hadChat = shownSong.isNotEmpty();
    song = songName;
    shownSong = songName;
    currentId = Conversations::readCurrentId (root, song);

    juce::String problem;
    auto records = Conversations::readRecords (Conversations::linesFile (root, song, currentId), &problem);
    Conversations::mergeGrowingReplies (records);
    if (history != nullptr)
        Conversations::rebuildHistory (records, *history);
    if (onHistoryRebuilt)
        onHistoryRebuilt();

    if (chat != nullptr)
    {
        if (! records.empty())
            Conversations::replay (*chat, records);
        else if (hadChat)
        {
            chat->clearMessages();
            if (currentId != "main")
                chat->addMessage (
                    chat::Status,
                    "new conversation - fresh context; the project's other chats are stored and untouched");
        }
    }
    // After the replay, which clears the chat.
    if (problem.isNotEmpty() && logToChat)
        logToChat ("[ui] " + problem);
}

void ConversationController::switchTo (const juce::String& id)
{
    if (id == currentId)
        return;
    if (isTakePending && isTakePending())
    {
        if (logToChat)
            logToChat ("[ui] resolve the pending take first (KEEP/PASS)");
        return;
    }
    // The pointer has to be on disk before load(), which reads the id back from there and would
    // otherwise return to the old chat. If writing fails, the current chat stays as it is.
    const auto written = Conversations::writeCurrentId (root, song, id);
    if (written.failed())
    {
        if (logToChat)
            logToChat ("[ui] " + written.getErrorMessage());
        return;
    }
    currentId = id;
    load (song);
    if (setStatus)
        setStatus (id == "main" ? "back to the main conversation"
                                : "fresh conversation - this project's other chats stay saved");
}

// Result 1 starts a new chat and 100 + k picks entries[k]: with three entries 102 opens the last
// and 103 is ignored. A dismissed menu gives 0 and does nothing.
void ConversationController::menuResult (int result, const std::vector<Conversations::Entry>& entries)
{
    if (result == 1)
        switchTo (Conversations::newId (wallClock()));
    else if (result >= 100 && result - 100 < (int)entries.size())
        switchTo (entries[(size_t)(result - 100)].id);
}

void ConversationController::showMenu (juce::Component* button)
{
    const auto entries = Conversations::list (root, song);
    const bool pending = isTakePending && isTakePending();
    juce::PopupMenu menu;
    menu.addSectionHeader ("CONVERSATIONS - " + song);
    // Only this item is disabled while a take is pending; the stored chats stay selectable, and
    // switchTo() checks again when one is chosen.
    menu.addItem (1, "NEW CHAT", ! pending);
    menu.addSeparator();
    for (int k = 0; k < (int)entries.size(); ++k)
        menu.addItem (100 + k, entries[(size_t)k].label, true, entries[(size_t)k].id == currentId);
    auto options = juce::PopupMenu::Options();
    if (button != nullptr)
        options = options.withTargetComponent (button);
    // The menu may answer after the controller is gone.
    menu.showMenuAsync (options,
                        [this, alive = std::weak_ptr<int> (lifetime), entries] (int result)
                        {
                            if (alive.lock() != nullptr)
                                menuResult (result, entries);
                        });
}

} // namespace vexadaw

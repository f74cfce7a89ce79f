/*
 * Builds requests as JSON text and passes them to the agent through one request file that holds a
 * single request at a time. The free functions make fragments that are either empty or end in a
 * comma, and agentRequestLine() puts them between the fixed members and the song. The writer
 * numbers each request and writes it at once when the file is absent and nothing is queued.
 * Otherwise it queues the request and retries on a timer, oldest first, until the queue is empty.
 * A separate map from id to type records which requests still await an answer.
 */
#include "AgentRequests.h"

#include "AgentFiles.h"
#include "core/JsonText.h"

namespace vexadaw
{

namespace
{
bool isVerdict (const juce::String& type)
{
    return type == "accept" || type == "reject";
}

bool envSet (const char* name)
{
    return std::getenv (name) != nullptr;
}
} // namespace

juce::String agentRequestLine (int id, const juce::String& type, const juce::String& conversation,
                               const juce::String& persona, const juce::String& fields, const juce::String& song)
{
    juce::String line;
    line << "{\"id\": " << id << ", \"type\": " << jsonString (type) << ", \"conv\": " << jsonString (conversation)
         << ", ";
    if (persona != "default")
        line << "\"persona\": " << jsonString (persona) << ", ";
    // The song comes last and supplies no comma before itself, so non-empty `fields` must end with
    // one. Empty `fields` are fine, because the text before them already ends in a comma.
    line << fields << " \"song\": " << jsonString (song) << "}";
    return line;
}

juce::String modelRequestFields (const juce::String& modelId)
{
    if (modelId.isEmpty())
        return {};
    juce::String text = "\"model\": " + jsonString (modelId) + ", ";
    if (modelId == "claude-fable-5")
        text << "\"effort\": \"max\", ";
    return text;
}

juce::String genrePrefFields (const juce::String& genre, const juce::String& genreSource)
{
    const auto g = genre.trim();
    if (g.isEmpty() || g == "(auto)")
        return {};
    // Any source other than "user" is sent as "agent".
    return "\"genre_pref\": " + jsonString (g) +
           ", \"genre_src\": " + (genreSource == "user" ? "\"user\"" : "\"agent\"") + ", ";
}

juce::String seedRequestFields (bool seedOn)
{
    return seedOn ? "\"seed_skeleton\": true, " : juce::String();
}

juce::String heldBackEntry (const juce::String& track, int pitch, double bar)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Pitch 60 gives octave 5 - 1 = 4 and class 0, so at bar 4.5 the entry ends in "C4 @ b5.50":
    // bars come in counted from 0 and go out counted from 1. Rounding down and the double modulo
    // keep negative pitches valid, as pitch -1 becomes "B-2".
    const int octave = (int)std::floor (pitch / 12.0) - 1;
    const int pc = ((pitch % 12) + 12) % 12;
    return track + ": " + names[pc] + juce::String (octave) + " @ b" + juce::String (bar + 1.0, 2);
}

juce::String acceptRequestFields (bool cherry, const juce::StringArray& heldBack)
{
    juce::String text;
    if (cherry)
        text << "\"cherry\": true,";
    if (! heldBack.isEmpty())
    {
        juce::Array<juce::var> items;
        for (const auto& h : heldBack)
            items.add (h);
        if (text.isNotEmpty())
            text << " ";
        // The multi-line layout can put line breaks into the request; writeLine() later gives them
        // one uniform form.
        text << "\"held_back\": " << toJsonText (juce::var (items), JsonLayout::multiLine) << ",";
    }
    return text;
}

juce::String rejectRequestFields (const juce::String& reason)
{
    return reason.isEmpty() ? juce::String() : "\"reason\": " + jsonString (reason) + ",";
}

juce::String verbRequestFields (const juce::String& verb, const juce::String& args)
{
    return "\"verb\": " + jsonString (verb) + ", \"args\": {" + args + "},";
}

void AgentRequestWriter::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

bool AgentRequestWriter::hasQueuedVerdict() const
{
    for (const auto& h : queue)
        if (h.verdict)
            return true;
    return false;
}

// A non-verdict is refused while a verdict is queued, and a new verdict replaces a queued one. The
// queue therefore holds at most one verdict, and nothing stands behind it.
AgentRequestWriter::Outcome AgentRequestWriter::writeRequest (const juce::String& type, const juce::String& fields)
{
    if (! sidecarStarted && ! envSet ("VEXADAW_SNAPSHOT") && ! envSet ("VEXADAW_NO_SIDECAR"))
    {
        // Set before the callback, so a request made from within it cannot start the sidecar a
        // second time.
        sidecarStarted = true;
        if (onFirstRequest)
            onFirstRequest();
    }

    // The number is used up even if the request is then refused, so ids may have gaps but do not
    // repeat.
    const int id = ++counter;
    Held held{ agentRequestLine (id, type, conversation, persona, fields, songName ? songName() : juce::String()), type,
               isVerdict (type), id };

    if (held.verdict)
    {
        for (auto it = queue.begin(); it != queue.end();)
            if (it->verdict)
            {
                // The replaced verdict will not be sent, so its id must stop being awaited. If a
                // queued accept is followed by a reject, only the reject remains.
                awaiting.erase (it->id);
                it = queue.erase (it);
            }
            else
                ++it;
    }
    else if (hasQueuedVerdict())
    {
        status ("hold on - your verdict is still queued (the agent is mid-run)");
        return Outcome::refused;
    }

    awaiting[id] = type;
    // An absent file alone is not enough: older requests may still wait for the next flush, and
    // writing now would overtake them.
    if (queue.empty() && ! agentRequestFile().existsAsFile())
    {
        if (beforeWrite)
            beforeWrite (type);
        const auto result = writeLine (held.line);
        if (result.wasOk())
            return Outcome::written;
        status ("could not send the request - " + result.getErrorMessage() + " (retrying)");
    }
    else if (held.verdict)
        status ("agent is mid-run - your " + type + " is queued (the take is safe)");
    else
        status ("agent is mid-run - your " + type + " waits for it (nothing is lost)");

    // Reached when the file is occupied, when others are waiting, or when the write failed. The id
    // stays awaited, and beforeWrite runs again at each new attempt.
    queue.push_back (std::move (held));
    scheduleFlush();
    return Outcome::queued;
}

// Gives id 0 and an empty type when the file is absent, does not parse or holds no object.
std::pair<int, juce::String> AgentRequestWriter::requestOnDisk()
{
    const auto file = agentRequestFile();
    if (! file.existsAsFile())
        return { 0, {} };
    juce::var request;
    if (parseJsonText (file.loadFileAsString(), request).failed() || ! request.isObject())
        return { 0, {} };
    return { (int)request.getProperty ("id", 0), request.getProperty ("type", {}).toString() };
}

juce::String AgentRequestWriter::awaitedType (int id) const
{
    const auto found = awaiting.find (id);
    return found != awaiting.end() ? found->second : juce::String();
}

bool AgentRequestWriter::withdraw (int id)
{
    if (id <= 0)
        return false;
    // Dropped even when the agent has already taken the request; the result is then false, and a
    // later "done" for this id counts as unmatched.
    awaiting.erase (id);
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->id == id)
        {
            queue.erase (it);
            return true;
        }
    // The file is deleted only if it holds this very id, so another request waiting there
    // survives.
    if (requestOnDisk().first == id)
        return agentRequestFile().deleteFile();
    return false;
}

juce::String AgentRequestWriter::withdrawLeftover()
{
    const auto file = agentRequestFile();
    // Once this writer has issued an id, the file may hold its own request, so only one found
    // before that counts as left over.
    if (! file.existsAsFile() || counter > 0)
        return {};
    auto type = requestOnDisk().second;
    if (! file.deleteFile())
        return {};
    return type.isEmpty() ? juce::String ("request") : type;
}

void AgentRequestWriter::scheduleFlush()
{
    // One timer serves the whole queue, however many requests join it meanwhile.
    if (flushScheduled || ! later)
        return;
    flushScheduled = true;
    later (600,
           [this]
           {
               // Cleared first, because flushQueue() may need to schedule the next pass and would
               // otherwise be turned away.
               flushScheduled = false;
               flushQueue();
           });
}

void AgentRequestWriter::flushQueue()
{
    if (queue.empty())
        return;
    // At most one request goes out per pass, since the file written here blocks the next until it
    // is gone. The entry is removed only after a successful write and after its last use through
    // `front`.
    if (! agentRequestFile().existsAsFile())
    {
        const auto& front = queue.front();
        if (beforeWrite)
            beforeWrite (front.type);
        const auto result = writeLine (front.line);
        if (result.wasOk())
        {
            status (front.verdict ? "verdict sent to the agent" : front.type + " sent to the agent");
            queue.pop_front();
        }
        else
            status ("could not send the request - " + result.getErrorMessage() + " (retrying)");
    }
    if (! queue.empty())
        scheduleFlush();
}

juce::Result AgentRequestWriter::writeLine (const juce::String& line)
{
    // Existing CRLF pairs are reduced to LF first; expanding directly would turn them into CR CR
    // LF.
    const auto text = line.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return replaceFileAtomically (agentRequestFile(), text);
}

} // namespace vexadaw

/*
 * Connects the user's prompts and one-click requests to the agent process and tracks which run is
 * still in progress. The constructor joins the parts with callbacks, so the request writer,
 * sidecar control, model choice and pollers all report through the link's own status line and
 * chat. A sent request gets its id from the writer; that id becomes runId and turns the busy state
 * on. The event poller later hands a finished id to runDone(), which ends the busy state only when
 * it equals runId. Going offline ends it as well.
 */
#include "AgentLink.h"

#include "AgentFiles.h"
#include "core/UiPrefs.h"

#include <juce_events/juce_events.h>

namespace vexadaw
{

// Removing an equal entry before adding keeps the list free of duplicates and moves a repeated
// prompt to the newest place. The comparison is case-sensitive, so "Darker" and "darker" are two
// entries.
void PromptHistory::push (const juce::String& raw)
{
    const auto text = raw.trim();
    if (text.isEmpty() || text.startsWith ("/"))
        return;
    entries.removeString (text);
    entries.add (text);
    // A loop rather than a single removal, because setEntries() does not limit the size of the
    // list it takes.
    while (entries.size() > maxEntries)
        entries.remove (0);
}

bool rememberSongGenre (const juce::String& song, const juce::String& genre, const juce::String& source)
{
    // The two environment variables count as soon as they exist, even with an empty value.
    if (song.isEmpty() || song.startsWith ("_") || std::getenv ("VEXADAW_SANDBOX") != nullptr ||
        std::getenv ("VEXADAW_SNAPSHOT") != nullptr)
        return false;
    auto g = genre.trim();
    if (g == "(auto)")
        g = {};
    // For example " techno " with source "user" is stored as "techno|user", and "(auto)" with the
    // same source as "|user". The separator is written even when the genre is empty.
    setUiPrefString ("genreFor:" + song, g + "|" + source);
    return true;
}

AgentLink::AgentLink (AgentEventPoller::Host& window)
    : models (producerModelList (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
    , events (window)
{
    requests.onStatus = [this] (const juce::String& s) { status (s); };
    requests.songName = [this] { return songName ? songName() : juce::String(); };
    // The sidecar is not started with the window; the request writer calls this when the first
    // request is made.
    requests.onFirstRequest = [this]
    {
        sidecar.setArmed (true);
        sidecar.launchSidecar();
    };
    // A delayed flush may still be pending when the link is destroyed.
    requests.later = [alive = std::weak_ptr<int> (lifetime)] (int ms, std::function<void()> fn)
    {
        // The callback may fire after the link is gone, and fn reaches into the request writer.
        // The weak pointer to `lifetime` expires with the link, so a late callback does nothing.
        juce::Timer::callAfterDelay (ms,
                                     [alive, fn = std::move (fn)]
                                     {
                                         if (alive.lock() != nullptr)
                                             fn();
                                     });
    };

    models.onStatus = [this] (const juce::String& s) { status (s); };
    sidecar.onChatLine = [this] (const juce::String& s) { chat (s); };
    // An answer is awaited during a run, and also while a KEEP or PASS is open, which does not set
    // the busy state.
    sidecar.awaitingAnswer = [this] { return busy || (verdictWaiting && verdictWaiting()); };
    sidecar.onOfflineChanged = [this] (bool offline)
    {
        // The run went with the sidecar: the status line no longer says the
        // agent works on it.
        if (offline && busy)
            status ("agent offline - the run ended with it; it is being restarted, send again when it is back");
        // Must come after the status line above, which tests `busy`, and before the window's
        // callback, so that the window already sees an idle link.
        if (offline)
            setBusy (false);
        if (onOfflineChanged)
            onOfflineChanged (offline);
    };

    events.currentSong = [this] { return songName ? songName() : juce::String(); };
    events.hasLastPrompt = [this] { return lastPrompt.isNotEmpty(); };
    events.logToChat = [this] (const juce::String& s) { chat (s); };
    events.setStatus = [this] (const juce::String& s) { status (s); };
    events.onRunDone = [this] (int id) { return runDone (id); };
    receipts.currentSong = [this] { return songName ? songName() : juce::String(); };
    receipts.logToChat = [this] (const juce::String& s) { chat (s); };
}

AgentLink::~AgentLink() = default;

void AgentLink::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void AgentLink::chat (const juce::String& text)
{
    if (onChatLine)
        onChatLine (text);
}

void AgentLink::consumePrompt()
{
    if (onPromptConsumed)
        onPromptConsumed();
}

void AgentLink::logUnmatched (const juce::String& kind, int id, const juce::String& why)
{
    // Without an id there is nothing to tell such events apart, so a single flag silences all that
    // follow the first.
    if (id <= 0)
    {
        if (! idlessLogged)
            chat ("[ui] ignored a '" + kind + "' that names no request (an older agent?) - " + why +
                  "; further ones are ignored quietly");
        idlessLogged = true;
        return;
    }
    // The key joins kind and id, for example "done|7". Only the latest key is kept, which silences
    // the same event when it repeats in a row.
    const auto key = kind + "|" + juce::String (id);
    if (key == unmatchedKey)
        return;
    unmatchedKey = key;
    chat ("[ui] ignored a '" + kind + "' for request " + juce::String (id) + " - " + why);
}

// Accepts a "done" only for an id the request writer still awaits, and returns whether it did. The
// type is looked up before answered() is called for the id. A "done" for another awaited request,
// such as an accept, is taken too but leaves the current run busy.
bool AgentLink::runDone (int id)
{
    if (id <= 0 || requests.awaitedType (id).isEmpty())
    {
        logUnmatched ("done", id, "nothing here waits for it");
        return false;
    }
    requests.answered (id);
    if (id == runId)
        setBusy (false);
    return true;
}

void AgentLink::setBusy (bool shouldBeBusy)
{
    // Cleared before the early return, so an idle link never keeps an old run id. Starting a run
    // leaves runId alone, which is why callers set it first and onBusyChanged can already read it.
    if (! shouldBeBusy)
        runId = 0;
    if (busy == shouldBeBusy)
        return;
    busy = shouldBeBusy;
    if (onBusyChanged)
        onBusyChanged (busy);
}

void AgentLink::sendPrompt (const PromptInput& input)
{
    // While a run is on, Send means Stop, and the input is not looked at. Writing the cancel file
    // only asks: the busy state stays until the run's "done" arrives or the agent goes offline.
    if (busy)
    {
        const auto result = replaceFileAtomically (agentCancelFile(), juce::String ("1\r\n"));
        chat (result.wasOk() ? "[ui] stop requested..."
                             : "[ui] ERROR: could not ask the agent to stop - " + result.getErrorMessage());
        return;
    }

    auto text = input.text.trim();
    // The bare command toggles between this model and the empty choice, and sends no request. With
    // text after it, the command selects the model without toggling and the rest goes on as a
    // prompt.
    if (text == "/fable")
    {
        models.setModelChoice (
            models.getCurrentId() == "claude-fable-5" ? juce::String() : juce::String ("claude-fable-5"), true);
        consumePrompt();
        return;
    }
    if (text.startsWith ("/fable "))
    {
        if (models.getCurrentId() != "claude-fable-5")
            models.setModelChoice ("claude-fable-5", true);
        // The prefix with its space is 7 characters long, so "/fable make it darker" leaves "make
        // it darker".
        text = text.substring (7).trim();
    }
    if (text.isEmpty() || ! input.songLoaded)
        return;

    history.push (text);
    lastPrompt = text;
    // Each fragment has to bring its own trailing comma, since the fragments are simply joined and
    // the writer adds the song member after them.
    const auto sharedFields = input.contextFields + models.requestFields() + seedRequestFields (input.seedOn);
    const auto textMember = "\"text\": " + jsonString (text) + ",";

    AgentRequestWriter::Outcome outcome;
    juce::String working;
    // A pending take goes before the loop lab: with both on, the text is sent as a revision and
    // the lab settings are not used.
    if (input.takePending)
    {
        consumePrompt();
        chat ("you (revising the pending take): " + text);
        outcome = requests.writeRequest ("prompt", sharedFields + genrePrefFields (input.genre, input.genreSource) +
                                                       "\"revise\": true, " + textMember);
        working = "revising the pending take - it stays auditionable; KEEP/PASS still yours";
    }
    else
    {
        consumePrompt();
        chat ("you: " + text);
        if (input.labOn)
        {
            auto loopText = text;
            // With the constraints "no kick" and "swing", the prompt "dusty" becomes "dusty. HARD
            // CONSTRAINTS: no kick; swing (every variation must respect these)." The chat shows
            // only what was typed, while lastLoopText keeps the extended text.
            if (! input.labConstraints.isEmpty())
                loopText << ". HARD CONSTRAINTS: " << input.labConstraints.joinIntoString ("; ")
                         << " (every variation must respect these).";
            lastLoopText = loopText;
            juce::String fields = sharedFields + "\"text\": " + jsonString (loopText) + ", ";
            // Bars are written with two decimals, so a region from 4 to 8.5 gives [4.00, 8.50].
            if (input.seedBars)
                fields << "\"seedBars\": [" << juce::String (input.seedBars->first, 2) << ", "
                       << juce::String (input.seedBars->second, 2) << "], ";
            fields << "\"bars\": 2, \"count\": 4,";
            outcome = requests.writeRequest ("loops", fields);
            working = input.seedBars && input.seedBars->second > input.seedBars->first
                          ? "loop lab working (seeded from selection)..."
                          : "loop lab working...";
        }
        else
        {
            outcome = requests.writeRequest ("prompt", sharedFields + genrePrefFields (input.genre, input.genreSource) +
                                                           textMember);
            working = models.getCurrentId().isNotEmpty() ? "agent working (" + models.currentModelLabel() + ")..."
                                                         : juce::String ("agent working...");
        }
    }

    // A refused request must not leave Send on "Stop" waiting for a "done"
    // that will never come; a queued one keeps the line that says so.
    if (outcome == AgentRequestWriter::Outcome::refused)
        return;
    // The id must be taken right after the request and before setBusy(), because it decides which
    // "done" ends this run. A queued request counts as a run too, so Send reads "Stop" while it
    // still waits its turn.
    runId = requests.getLastId();
    setBusy (true);
    if (outcome == AgentRequestWriter::Outcome::written)
        status (working);
}

AgentRequestWriter::Outcome AgentLink::sendWork (const juce::String& type, const juce::String& fields)
{
    const auto outcome = requests.writeRequest (type, fields);
    if (outcome == AgentRequestWriter::Outcome::refused)
        return outcome;
    // Its done, matched by id, ends the busy state as a prompt's does.
    runId = requests.getLastId();
    setBusy (true);
    return outcome;
}

// Verdicts go straight to the writer without touching runId or the busy state, so sending one
// neither starts nor ends a run here.
AgentRequestWriter::Outcome AgentLink::sendAccept (bool cherry, const juce::StringArray& heldBack)
{
    return requests.writeRequest ("accept", acceptRequestFields (cherry, heldBack));
}

AgentRequestWriter::Outcome AgentLink::sendReject (const juce::String& reason)
{
    return requests.writeRequest ("reject", rejectRequestFields (reason));
}

void AgentLink::restartSidecar()
{
    requests.markSidecarStarted();
    sidecar.restartSidecar();
    chat (juce::String ("[ui] agent sidecar restarted") + (sidecar.isMock() ? " (mock)" : ""));
}

} // namespace vexadaw

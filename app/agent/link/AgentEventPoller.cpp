/*
 * Reads the agent's event lines, filters them and turns them into calls on the Host or on the
 * link's callbacks. poll() hands the new lines to handleLines(), which drops unreadable lines,
 * outdated take progress and most events of other songs before handleEvent() acts on the kind. Two
 * members outlive a batch: ignoredKey keeps a notice from repeating, and actionsSeen silences
 * activity lines that echo an action card. The free functions format texts, read request ids and
 * compute waveform peaks without touching the poller.
 */
#include "AgentEventPoller.h"

#include "AgentFiles.h"
#include "core/JsonText.h"
#include "core/SafePaths.h"

#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw
{

namespace
{
bool isTerminal (const juce::String& kind)
{
    return kind == "accepted" || kind == "rejected" || kind == "done" || kind == "error";
}

// The fallback stands in for a missing value only. An empty string that is present comes back
// empty, which is why some callers test isEmpty() as well.
juce::String text (const juce::var& event, const char* key, const juce::String& fallback = {})
{
    const auto v = event.getProperty (key, {});
    return v.isVoid() || v.isUndefined() ? fallback : v.toString();
}
} // namespace

juce::String agentProgressText (double pct, const juce::String& what)
{
    // A percentage that is not finite fills no cell. The inner limit brings huge values into range
    // before the cast to int, and the outer one keeps the count within the bar: 47 gives 4.7 and
    // so 5 filled cells.
    const double tenths = std::isfinite (pct) ? pct / 10.0 : 0.0;
    const int cells = juce::jlimit (0, 10, (int)std::round (juce::jlimit (-1.0, 11.0, tenths)));
    juce::String bar;
    for (int i = 0; i < 10; ++i)
        bar += juce::String::charToString (i < cells ? (juce::juce_wchar)0x25B0 : (juce::juce_wchar)0x25B1);
    char number[32];
    // The number is printed unclamped: 130 shows a full bar followed by "130%".
    std::snprintf (number, sizeof (number), "%g", pct);
    return bar + " " + juce::String (number) + "%  " + what;
}

juce::String runReceiptText (const juce::var& stats)
{
    if (! stats.isObject())
        return {};
    const double duration = (double)stats.getProperty ("duration_s", 0.0);
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (! (duration > 0.5))
        return {};
    // The fraction is cut off, not rounded: 125.9 becomes 125 and reads "2m 5s".
    const auto whole = (juce::int64)duration;
    const int actions = (int)stats.getProperty ("actions", 0);
    juce::String line = "run receipt: ";
    if (whole >= 60)
        line << juce::String (whole / 60) << "m ";
    line << juce::String (whole % 60) << "s - " << actions << " action" << (actions == 1 ? "" : "s");
    return line;
}

std::vector<float> waveformPeaks (const juce::File& file, int count)
{
    std::vector<float> peaks;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return peaks;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A count of zero or less has to be turned away here, before the division by it below.
    if (reader == nullptr || reader->lengthInSamples <= 0 || count <= 0)
        return peaks;

    const auto length = reader->lengthInSamples;
    // Whole-number division: 100 samples in 30 points give a step of 3, so the last 10 samples are
    // not looked at. With fewer samples than points the step is 1 and the loop stops at the end of
    // the file, so 5 samples yield 5 points even when 10 were asked for.
    const auto step = juce::jmax ((juce::int64)1, length / count);
    // Bounds the buffer and the reading per point for long files; the rest of a longer step does
    // not count towards its peak.
    const int block = (int)juce::jmin (step, (juce::int64)65536);
    const int channels = (int)reader->numChannels;
    juce::AudioBuffer<float> buffer (juce::jmax (1, channels), block);
    for (int i = 0; i < count; ++i)
    {
        const auto start = step * i;
        if (start >= length)
            break;
        const int n = (int)juce::jmin ((juce::int64)block, length - start);
        buffer.clear();
        reader->read (&buffer, 0, n, start, true, true);
        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, n));
        peaks.push_back (peak);
    }
    return peaks;
}

int agentEventRequestId (const juce::var& event)
{
    // Takes a number or numeric text, so 12 and "12" both give 12. Text that does not start with a
    // number gives 0, the same as no id.
    const auto id = event.getProperty ("id", {});
    if (id.isInt() || id.isInt64() || id.isDouble())
        return (int)id;
    if (id.isString())
        return id.toString().getIntValue();
    return 0;
}

// The window is held by reference, so it must outlive the poller.
AgentEventPoller::AgentEventPoller (Host& window)
    : host (window)
    , tail (agentEventsFile())
{
}

void AgentEventPoller::poll()
{
    // The IPC folder may change with the environment (tests); follow it.
    const auto file = agentEventsFile();
    // The tail is replaced only when the path differs, since a new one would lose the reading
    // position of the old.
    if (file != tail.getFile())
        tail = JsonLinesTail (file);
    handleLines (tail.readNewLines());
    for (const auto& problem : tail.takeProblems())
        if (logToChat)
            logToChat ("[ui] " + problem);
}

void AgentEventPoller::handleLines (const juce::StringArray& lines)
{
    // Each take progress event re-reads a whole song: only the newest of a
    // batch is applied.
    int progressLine = -1;
    // Searches the raw text from the end, so older progress lines need no handling; progressLine
    // stays -1 when the batch has none.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].contains ("\"proposal_progress\""))
        {
            progressLine = i;
            break;
        }

    // Asked once per batch, so all its lines are judged against the same song even if handling one
    // of them changes the current song.
    const auto song = currentSong ? currentSong() : juce::String();
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty())
            continue;
        juce::var event;
        // Lines that do not parse, or whose value is not an object, are skipped without a message.
        if (parseJsonText (line, event).failed() || ! event.isObject())
            continue;
        const auto kind = text (event, "kind");
        if (kind.isEmpty())
            continue;
        if (kind == "proposal_progress" && i != progressLine)
            continue;

        const auto eventSong = text (event, "song");
        // "proposal" and "proposal_progress" pass whatever song they name and reach
        // Host::takeEvent; "accepted" does not have this exemption.
        if (eventSong.isNotEmpty() && eventSong != song && kind != "proposal" && kind != "proposal_progress")
        {
            // The agent is one: its run has ended whichever song it worked
            // on, so the busy state ends with it.
            if (kind == "done" && onRunDone)
                onRunDone (agentEventRequestId (event));
            // Only the last announced pair is remembered. Two "done" events in a row from one song
            // give one notice; "done", "error", "done" give three.
            const auto key = eventSong + "|" + kind;
            if (isTerminal (kind) && key != ignoredKey)
            {
                ignoredKey = key;
                if (logToChat)
                    logToChat ("[ui] (" + eventSong + ") " + kind + " in another project - ignored");
            }
            continue;
        }
        // An empty song alone is no reason to drop the event: with a "t" it goes on and is handled
        // like one of the current song.
        if (isTerminal (kind) && eventSong.isEmpty() && ! event.hasProperty ("t"))
        {
            if (logToChat)
                logToChat ("[ui] dropped an injected '" + kind + "' event (not from this daemon)");
            continue;
        }
        handleEvent (kind, event);
    }
}

// Acts on one event that passed the filters. A kind that matches no branch has no effect.
void AgentEventPoller::handleEvent (const juce::String& kind, const juce::var& event)
{
    const auto chat = [this] (const juce::String& line)
    {
        if (logToChat)
            logToChat (line);
    };
    const auto message = [this] (AgentMessageKind k, const juce::String& t, const juce::StringArray& chips)
    { host.addMessage (k, t, chips); };

    if (kind == "activity" || kind == "status")
    {
        const auto line = text (event, "text");
        // Applies once an "action" event has been seen, and the flag is never reset. "status"
        // lines are always shown.
        if (actionsSeen && kind == "activity")
        {
            for (const char* prefix : { "agent: ", "planner: ", "maker: ", "loop-lab: " })
                if (line.startsWith (prefix))
                {
                    // "agent: render" is dropped as a bare word, while "agent: render the bass"
                    // has a blank in it and is shown.
                    const auto rest = line.fromFirstOccurrenceOf (": ", false, false);
                    // A bare tool word repeats the action card above it.
                    if (rest.isNotEmpty() && ! rest.containsChar (' ') && rest.length() < 40)
                        return;
                    break;
                }
        }
        chat (line);
    }
    else if (kind == "progress")
    {
        if (setStatus)
            setStatus (agentProgressText ((double)event.getProperty ("pct", 0.0), text (event, "text")));
    }
    else if (kind == "genre")
    {
        const auto genre = text (event, "genre");
        // An unchanged genre ends here, so the window does not select it again and the chat gets
        // no line.
        if (genre.isEmpty() || genre == host.currentGenre())
            return;
        host.agentGenre (genre);
        chat ("[ui] genre: " + genre + " (" + text (event, "source", "agent") + ")");
    }
    else if (kind == "action")
    {
        actionsSeen = true;
        const auto tool = text (event, "tool", "?");
        const auto track = text (event, "track");
        const auto summary = text (event, "summary");
        const auto colour = track.isNotEmpty() ? host.trackColour (track) : juce::String();
        // The chips are always four in this order; an empty track or colour still keeps its place.
        message (AgentMessageKind::actionCard, summary.isEmpty() ? tool : summary,
                 { text (event, "family", "tool"), tool, track, colour });
    }
    else if (kind == "error")
    {
        const auto t = text (event, "text");
        // One entry in the transcript: the error message with its RETRY (an
        // "ERROR: " chat line as well would be a second error entry).
        juce::StringArray chips;
        if (hasLastPrompt && hasLastPrompt())
            chips.add ("retryable");
        message (AgentMessageKind::error, t.isEmpty() ? juce::String ("?") : t, chips);
        if (setStatus)
            setStatus ("agent error - see activity");
        host.agentError (event);
    }
    else if (kind == "analysis")
    {
        const auto which = text (event, "which", "?");
        const auto peak = text (event, "peak", "0"), clipped = text (event, "clipped", "0"),
                   lufs = text (event, "lufs", "0");
        chat ("analysis[" + which + "]: peak " + peak + " dBFS | clipped " + clipped + " | LUFS " + lufs);
        message (AgentMessageKind::earsAnalysis, "ears", { which, peak, clipped, lufs });
        host.analysisArrived (event);
    }
    else if (kind == "perception")
        message (AgentMessageKind::perception, text (event, "tensor"), {});
    else if (kind == "verb_report")
        chat ("[" + text (event, "verb", "?") + "] " + text (event, "text"));
    else if (kind == "variants")
    {
        // Flattens the takes into four chips each: label, wav, lufs, peak. A missing value still
        // adds a chip, so the grouping by four holds.
        juce::StringArray chips;
        if (const auto* takes = event.getProperty ("takes", {}).getArray())
            for (const auto& take : *takes)
                for (const char* key : { "label", "wav", "lufs", "peak" })
                    chips.add (text (take, key, juce::String (key) == "label" ? "?" : ""));
        // Eight chips are two takes, the fewest that make a comparison; a single take gives four
        // and shows nothing.
        if (chips.size() > 7)
        {
            message (AgentMessageKind::blindRound, {}, chips);
            chat ("[blind round] " + juce::String (chips.size() / 4) + " takes - listen, then pick");
            if (setStatus)
                setStatus ("blind round: listen, then PICK a take");
        }
    }
    else if (kind == "activity_stream")
    {
        host.appendStream (text (event, "text"), text (event, "tag") == "thinking");
    }
    else if (kind == "proposal" || kind == "proposal_progress" || kind == "accepted")
        host.takeEvent (kind, event);
    else if (kind == "loops")
    {
        // Without an array of items the list stays empty, and the host is still called with it.
        juce::StringArray items;
        if (const auto* list = event.getProperty ("items", {}).getArray())
            for (const auto& item : *list)
                items.add (item.toString());
        host.loopsArrived (items);
        chat ("[ui] loop lab: " + juce::String (items.size()) +
              " variations ready - click to audition, '-> Song' to place");
    }
    else if (kind == "rejected")
    {
        if (host.rejectionExpected (event))
            chat ("[ui] take passed - tell the producer what was wrong in your next ask");
    }
    else if (kind == "done")
    {
        // When the link says the id answers no request of this run, the take handler still gets
        // the event, but the cancel file stays and no receipt is shown. With no callback set, the
        // run counts as answered.
        if (onRunDone && ! onRunDone (agentEventRequestId (event)))
        {
            host.takeEvent (kind, event);
            return;
        }
        agentCancelFile().deleteFile();
        const auto receipt = runReceiptText (event.getProperty ("stats", {}));
        // Missing stats give an empty receipt, and then no message is added.
        if (receipt.isNotEmpty())
            message (AgentMessageKind::statusActivity, receipt, {});
        // Comes last, so the receipt stands in the transcript before anything the take handler
        // adds.
        host.takeEvent (kind, event);
    }
}

} // namespace vexadaw

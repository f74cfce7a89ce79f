/*
 * Checks the text and file side of the agent link: an event log and a receipt log that are
 * followed as they grow, and helpers that turn progress, run statistics, user selections and audio
 * into short text or peaks. Most log tests append raw bytes to events.jsonl in the fixture's
 * private folder, call poll() by hand and compare what a Recorder collected through its callbacks
 * and its window. A poller keeps its byte offset and any unfinished line between polls. It begins
 * at the end of an existing file, so whether a Recorder is built before or after an append decides
 * what it sees.
 */
#include "AgentFixture.h"

#include "agent/link/AgentContext.h"
#include "agent/link/AgentEventPoller.h"
#include "agent/link/AgentFiles.h"
#include "agent/link/AgentReceipts.h"
#include "../support/HostileFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace vexadaw;
using vexadaw::testing::AgentFixture;
using vexadaw::testing::RecordingEventHost;

namespace
{
// A JUCE output stream opens an existing file at its end and creates a missing one, so an empty
// string is enough to make an empty file. A failed ASSERT here returns from this helper, not from
// the calling test.
void append (const juce::File& f, const std::string& bytes)
{
    juce::FileOutputStream out (f);
    ASSERT_TRUE (out.openedOk());
    out.write (bytes.data(), bytes.size());
}

/** A poller on the fixture's events file that records what it does. */
struct Recorder
{
    // Declared first because members are initialised in order: the poller and the two array
    // references below are bound to this object.
    RecordingEventHost window;
    AgentEventPoller poller{ window };
    juce::StringArray chat, status;
    juce::StringArray& takes = window.takes;
    juce::StringArray& messages = window.messages;
    int done = 0;
    int running = 7; // the request the link waits on

    Recorder()
    {
        // Events that name another song are foreign to this poller, and the filter tests rely on
        // that.
        poller.currentSong = [] { return juce::String ("demo"); };
        poller.logToChat = [this] (const juce::String& s) { chat.add (s); };
        poller.setStatus = [this] (const juce::String& s) { status.add (s); };
        poller.onRunDone = [this] (int id)
        {
            // The return value tells the poller whether the event ended the awaited run. An id
            // that does not match leaves the counter alone, so done counts accepted runs rather
            // than done events.
            if (id != running)
                return false;
            ++done;
            return true;
        };
    }
};
} // namespace

// The bar has ten cells of ten percent, rounded to the nearest: 45 is 4.5 cells and fills 5, while
// 94.9 is 9.49 and fills 9. The fill is held to 0..10 but the number is not, so 120 draws a full
// bar and still prints 120.
TEST (AgentProgressText, DrawsTenGlyphsAndThePercentage)
{
    const juce::String full = juce::String::charToString (0x25B0), empty = juce::String::charToString (0x25B1);
    const auto bar = [&] (int n) { return full.repeatedString (full, n) + empty.repeatedString (empty, 10 - n); };
    struct Case
    {
        double pct;
        int cells;
        const char* number;
    };
    for (const Case c : { Case{ 45, 5, "45" }, Case{ 45.5, 5, "45.5" }, Case{ 120, 10, "120" }, Case{ -3, 0, "-3" },
                          Case{ 0, 0, "0" }, Case{ 94.9, 9, "94.9" }, Case{ 100, 10, "100" } })
        EXPECT_EQ (agentProgressText (c.pct, "mixing"), bar (c.cells) + " " + c.number + "%  mixing") << c.pct;
}

// Seconds are cut, not rounded: 125.7 becomes 125, which is 2m 5s, and 59.9 stays 59s instead of
// turning into a minute. A run of less than one whole second, or a value without statistics, gives
// an empty text.
TEST (AgentRunReceipt, CountsMinutesSecondsAndActions)
{
    const auto stats = [] (double d, int a)
    {
        // The var returned below shares ownership of this reference-counted object, so it needs no
        // delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("duration_s", d);
        o->setProperty ("actions", a);
        return juce::var (o);
    };
    EXPECT_EQ (runReceiptText (stats (125.7, 1)), "run receipt: 2m 5s - 1 action");
    EXPECT_EQ (runReceiptText (stats (59.9, 3)), "run receipt: 59s - 3 actions");
    EXPECT_EQ (runReceiptText (stats (0.4, 2)), "");
    EXPECT_EQ (runReceiptText (juce::var()), "");
}

TEST_F (AgentFixture, PollerReadsWholeLinesByRawBytes)
{
    const auto events = ipc.getChildFile ("events.jsonl");
    append (events, "{\"kind\":\"status\",\"text\":\"before start\"}\n");
    Recorder r; // starts at the end: older lines are never replayed

    // A complete line, then half of the next one cut inside a character.
    const std::string second = "{\"kind\":\"status\",\"text\":\"caf\xc3\xa9 \xe2\x82\xac\"}\n";
    // The first 32 bytes of second end after 0xE2, the first of the three bytes of the euro sign.
    // Decoding the fragment at this point would damage the character, so the bytes have to wait
    // for the rest of the line.
    append (events, "{\"kind\":\"status\",\"text\":\"one\"}\n" + second.substr (0, 32));
    r.poller.poll();
    EXPECT_EQ (r.chat, juce::StringArray ("one"));
    append (events, second.substr (32));
    r.poller.poll();
    ASSERT_EQ (r.chat.size(), 2);
    EXPECT_EQ (r.chat[1], juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac"));

    // An invalid byte in one line neither breaks it nor shifts the offset.
    append (events, "{\"kind\":\"status\",\"text\":\"bad \xff byte\"}\r\n{\"kind\":\"status\",\"text\":\"after\"}\n");
    r.poller.poll();
    ASSERT_EQ (r.chat.size(), 4);
    EXPECT_EQ (r.chat[3], "after");
    // The offset counts bytes in the file. Had it been derived from the decoded text, the replaced
    // 0xFF byte would make the two differ.
    EXPECT_EQ (r.poller.getTail().getOffset(), events.getSize());

    // Truncation: the file starts again from 0.
    events.replaceWithText ("{\"kind\":\"status\",\"text\":\"fresh\"}\n");
    // The new content is shorter than the offset already reached, which is how the restart shows.
    r.poller.poll();
    EXPECT_EQ (r.chat.strings.getLast(), "fresh");

    // Garbage and kinds nobody knows are skipped quietly.
    append (events, "not json\n{\"kind\":\"mystery\"}\n\n{\"text\":\"no kind\"}\n");
    // Four lines arrive here: broken JSON, an unknown kind, an empty line and an object without a
    // kind. The chat stays at the five entries it already had.
    r.poller.poll();
    EXPECT_EQ (r.chat.size(), 5);
}

TEST_F (AgentFixture, PollerSkipsAnOverlongLineInBoundedReadsAndSaysSoOnce)
{
    const auto events = ipc.getChildFile ("events.jsonl");
    // Creates the file empty, so that starting at its end means starting at offset 0.
    append (events, "");
    Recorder r;

    // A 50 MB line written in two parts (the agent still writing it), the
    // line after it already there when the second part arrives.
    const std::string first = "{\"kind\":\"status\",\"text\":\"before\"}\n{\"kind\":\"status\",\"text\":\"" +
                              std::string ((size_t)30 << 20, 'x');
    const std::string second = std::string ((size_t)20 << 20, 'y') + "\"}\n{\"kind\":\"status\",\"text\":\"after\"}\n";
    // Measured after both strings are built, so that their roughly 50 MB do not count as growth
    // caused by the poller.
    const long peakBefore = vexadaw::testing::peakResidentKb();

    append (events, first);
    // Forty polls have to cover 30 MiB, so a poll must advance by at least 0.75 MiB on average
    // while staying under the time limit.
    for (int i = 0; i < 40; ++i)
    {
        const auto began = juce::Time::getMillisecondCounterHiRes();
        r.poller.poll();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 500.0) << "a poll reads a bounded chunk";
    }
    EXPECT_EQ (r.poller.getTail().getOffset(), events.getSize()) << "the partial line is not read again";
    append (events, second);
    for (int i = 0; i < 40 && ! r.chat.contains ("after"); ++i)
        r.poller.poll();

    // The long line spans many polls and two appends yet leaves a single notice, placed between
    // its neighbours.
    const juce::String skipped ("[ui] skipped a line of more than 1048576 bytes in " + events.getFullPathName());
    EXPECT_EQ (r.chat, juce::StringArray ("before", skipped, "after"));
    // The allowance of 16 MiB is about half of the first part alone, so buffering the unfinished
    // line would exceed it.
    EXPECT_LT (vexadaw::testing::peakResidentKb() - peakBefore, 16 * 1024) << "the line is never held whole";
}

TEST_F (AgentFixture, PollerFollowsAFileGrownPastTwoGigabytes)
{
    // The position passes 2147483647 here, so an offset kept in 32 signed bits could not follow
    // the file.
    const auto events = ipc.getChildFile ("events.jsonl");
    append (events, "");
    Recorder r;
    // 2.5 GB of a hole (zeros, no line feed), then a line: the tail works
    // through the hole one chunk a poll and reads the line at its end.
    const juce::int64 hole = (juce::int64)5 << 29;
    // The leading line feed ends the run of zeros, which counts as one overlong line; the JSON
    // then starts on a line of its own.
    const std::string line = "\n{\"kind\":\"status\",\"text\":\"far\"}\n";
    {
        const int fd = ::open (events.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (fd, 0);
        // Writing past the end leaves a sparse file on file systems that support it: the gap reads
        // as zeros without taking up 2.5 GB of disk.
        ASSERT_EQ (::pwrite (fd, line.data(), line.size(), (off_t)hole), (ssize_t)line.size());
        ::close (fd);
    }
    // The limit leaves room for polls of about 0.64 MiB or more; the loop ends as soon as the line
    // is seen.
    for (int i = 0; i < 4000 && ! r.chat.contains ("far"); ++i)
        r.poller.poll();
    ASSERT_TRUE (r.chat.contains ("far")) << r.chat.joinIntoString ("\n");
    EXPECT_EQ (r.chat.size(), 2) << "one line for the skipped hole: " << r.chat.joinIntoString ("\n");
    EXPECT_EQ (r.poller.getTail().getOffset(), hole + (juce::int64)line.size());
}

// A plain blocking open of a FIFO for reading waits for a writer, and this test has none, so a
// poller that opened it that way would hang here. Five polls must produce one notice, not five.
TEST_F (AgentFixture, PollerSaysOnceThatTheEventsFileIsNoRegularFile)
{
    const auto events = ipc.getChildFile ("events.jsonl");
    Recorder r;
    ASSERT_TRUE (vexadaw::testing::makeHostileFile (events, vexadaw::testing::HostileKind::fifo));
    for (int i = 0; i < 5; ++i)
        r.poller.poll();
    EXPECT_EQ (r.chat, juce::StringArray ("[ui] cannot read " + events.getFullPathName() + ": not a regular file"));
}

// Covers what one poll does with a mixed batch. Progress lines collapse into the last one, two
// foreign done events share one notice, a done without song and "t" is reported as injected, and a
// foreign status disappears without a notice.
TEST_F (AgentFixture, PollerFiltersAndBatches)
{
    Recorder r;
    const auto events = ipc.getChildFile ("events.jsonl");
    std::string batch;
    for (int i = 1; i <= 5; ++i)
        batch += "{\"kind\":\"proposal_progress\",\"ghost\":\"_prop_demo.ghost" + std::to_string (i) +
                 "\",\"song\":\"demo\",\"t\":1}\n";
    batch += "{\"kind\":\"done\",\"song\":\"other\",\"t\":1}\n";
    batch += "{\"kind\":\"done\",\"song\":\"other\",\"t\":2}\n";
    batch += "{\"kind\":\"done\"}\n"; // injected: no song, no "t"
    batch += "{\"kind\":\"status\",\"song\":\"other\",\"text\":\"not ours\"}\n";
    append (events, batch);
    r.poller.poll();

    EXPECT_EQ (r.takes, juce::StringArray ("proposal_progress:_prop_demo.ghost5"))
        << "five progress lines, one applied";
    EXPECT_EQ (r.chat, juce::StringArray ("[ui] (other) done in another project - ignored",
                                          "[ui] dropped an injected 'done' event (not from this daemon)"));
    EXPECT_EQ (r.done, 0) << "neither the foreign nor the injected done ends our run";

    append (events,
            "{\"kind\":\"done\",\"id\":7,\"song\":\"demo\",\"t\":3,\"stats\":{\"duration_s\":125.7,\"actions\":1}}\n");
    // The cancel file exists before the poll that handles the matching done, and that same poll
    // has to remove it.
    ipc.getChildFile ("cancel").replaceWithText ("1\r\n");
    r.poller.poll();
    EXPECT_EQ (r.done, 1);
    EXPECT_FALSE (ipc.getChildFile ("cancel").exists());
    EXPECT_EQ (r.messages.strings.getLast(), "run receipt: 2m 5s - 1 action|");
    EXPECT_EQ (r.takes.strings.getLast(), "done:");

    // The user switched songs while the agent worked: the done of the run
    // asked of the other song still ends that run, by its request id.
    r.running = 8;
    append (events, "{\"kind\":\"done\",\"id\":8,\"song\":\"other\",\"t\":4}\n");
    r.poller.poll();
    EXPECT_EQ (r.done, 2) << "the other song's done answers the running request";
}

// The same "agent: eq" line is sent twice. It is shown before the eq action and dropped after it,
// because the action has already been displayed. The longer phrase and the 40-letter word also
// follow the action and are kept, so coming after an action is not enough to drop a line.
TEST_F (AgentFixture, PollerDropsBareToolWordsOnlyAfterAnAction)
{
    Recorder r;
    const std::string word = "{\"kind\":\"activity\",\"text\":\"agent: eq\"}\n";
    append (ipc.getChildFile ("events.jsonl"), word + "{\"kind\":\"action\",\"tool\":\"eq\",\"track\":\"Bass\"}\n" +
                                                   word + "{\"kind\":\"activity\",\"text\":\"agent: brighter pad\"}\n" +
                                                   "{\"kind\":\"activity\",\"text\":\"agent: " + std::string (40, 'x') +
                                                   "\"}\n");
    r.poller.poll();
    EXPECT_EQ (r.chat, juce::StringArray ("agent: eq", "agent: brighter pad",
                                          "agent: " + juce::String::repeatedString ("x", 40)));
    EXPECT_EQ (r.messages, juce::StringArray ("eq|tool,eq,Bass,"));
}

// The window shows both what reaches it as an error message and what reaches
// it as an "ERROR: " chat line as error entries: an error event is one of
// them, never both.
TEST_F (AgentFixture, PollerTurnsAnErrorEventIntoOneEntry)
{
    const auto events = ipc.getChildFile ("events.jsonl");
    const std::string error = "{\"kind\":\"error\",\"text\":\"no agent\",\"song\":\"demo\"}\n";
    for (const bool retryable : { true, false })
    {
        // Both passes share one events file. A new Recorder starts at its current end, so the
        // second pass does not read the error of the first.
        Recorder r;
        // The answer decides whether the error entry is marked as retryable.
        r.poller.hasLastPrompt = [retryable] { return retryable; };
        append (events, error);
        r.poller.poll();
        EXPECT_EQ (r.messages, juce::StringArray (retryable ? "no agent|retryable" : "no agent|"));
        EXPECT_TRUE (r.chat.isEmpty()) << r.chat.joinIntoString ("\n");
        EXPECT_EQ (r.status, juce::StringArray ("agent error - see activity"));
        EXPECT_EQ (r.window.errors, 1);
    }
}

TEST_F (AgentFixture, HandReceiptsAppendWholeLinesBesideTheAgents)
{
    // Two parties append to the same receipts file: the hand writer and the agent, which the test
    // plays with raw appends. The poller passes on agent receipts for the current song, holds a
    // half line until its end arrives, and skips those of hand origin or of another song.
    AgentReceiptPoller poller;
    poller.currentSong = [] { return juce::String ("demo"); };
    juce::StringArray routed;
    poller.onReceipt = [&] (const juce::var& r) { routed.add (r.getProperty ("tool", {}).toString()); };

    // The time goes in as milliseconds and comes out as seconds with two decimals, so 126 ms
    // becomes .13. The track "*" turns into the field "track:*:notes".
    EXPECT_EQ (
        handReceiptLine (1765700000126, "demo", "hand.delete_time", { "*" }, "cut 2 bars"),
        R"({"ts": 1765700000.13, "song": "demo", "tool": "hand.delete_time", "fields": ["track:*:notes"], "track_wild": [], "summary": "cut 2 bars", "origin": "hand"})");

    HandReceiptWriter receipts;
    ASSERT_TRUE (receipts.write ("demo", "hand.block_move", { "Bass", "Keys" }, "moved").wasOk());
    // The sidecar appends a half line meanwhile; ours lands whole after it.
    append (agentReceiptsFile(), "{\"song\":\"demo\",\"origin\":\"agent\",\"tool\":\"eq\"}\n{\"song\":\"demo\",");
    poller.poll();
    EXPECT_EQ (routed, juce::StringArray ("eq")) << "hand receipts are not routed";
    append (agentReceiptsFile(),
            "\"origin\":\"agent\",\"tool\":\"comp\"}\n{\"song\":\"x\",\"origin\":\"agent\",\"tool\":\"foreign\"}\n");
    ASSERT_TRUE (receipts.write ("demo", "hand.block_clone", { "Keys" }, "cloned").wasOk());
    poller.poll();
    EXPECT_EQ (routed, juce::StringArray ("eq", "comp"));

    juce::StringArray lines;
    lines.addLines (agentReceiptsFile().loadFileAsString());
    lines.removeEmptyStrings();
    // Two hand receipts plus eq, comp and foreign make five lines; a receipt written into the
    // middle of another would change the count or the checks on the first and last line.
    ASSERT_EQ (lines.size(), 5);
    EXPECT_TRUE (lines[0].contains ("\"fields\": [\"track:Bass:notes\", \"track:Keys:notes\"]"));
    EXPECT_TRUE (lines[4].contains ("hand.block_clone"));
}

// One state object is changed step by step, so each expected text also depends on the fields left
// over from earlier steps. The result ends with a comma and a space because it is a fragment to be
// placed before further JSON fields.
TEST (AgentContext, DescribesWhatTheUserPointsAt)
{
    AgentContextState s;
    s.trackNames = { "Bass", "Keys \"2\"", "Pad" };
    s.viewStartBeat = 4.0;
    s.visibleBeats = 16.0;
    // The view end is derived, 4 + 16 = 20. The playhead has three decimals and the view limits
    // two.
    EXPECT_EQ (
        agentContextFields (s),
        R"("context": {"transport": {"playheadBeats": 0.000, "isPlaying": false, "viewStartBeat": 4.00, "viewEndBeat": 20.00}, "selections": []}, )");

    s.hasEdit = true;
    s.playheadBeats = 8.12345;
    s.isPlaying = true;
    s.rollVisible = true;
    s.rollTrack = 1;
    s.explicitTrackSelection = true;
    s.selectedTracks = { 0, 2 };
    s.regionStart = 8.0;
    s.regionEnd = 16.0;
    s.contextPins = { "track|Pad", "groove|mpc-60", "notes|ignored", "track|Bass" };
    s.masterInContext = true;
    s.slotTrack = 2;
    s.slotScene = 3;
    // The visible roll's track 1 is named instead of the selected tracks 0 and 2. Pins of kind
    // track are gathered into one entry in pin order, after the library entry, and the notes pin
    // adds nothing.
    EXPECT_EQ (
        agentContextFields (s),
        R"("context": {"transport": {"playheadBeats": 8.123, "isPlaying": true, "viewStartBeat": 4.00, "viewEndBeat": 20.00}, )"
        R"("selections": [{"type": "tracks", "names": ["Keys \"2\""]}, {"type": "timeRange", "startBeat": 8.00, "endBeat": 16.00}, )"
        R"({"type": "library", "section": "GROOVES", "id": "mpc-60"}, {"type": "tracks", "names": ["Pad", "Bass"]}, {"type": "master"}, )"
        R"({"type": "slot", "track": "Pad", "scene": 3, "name": ""}]}, )");

    // Lanes: notes per track in track order; a loop adds the loop keys.
    s.rollVisible = false;
    s.loopOn = true;
    // Track 9 has no name in the list and is left out, and the indices 5 and 1 come out in
    // ascending order. The track selection is still set, yet with lane notes present no tracks
    // entry is expected.
    s.laneNoteSelection = { { 2, { 5, 1 } }, { 0, { 3 } }, { 9, { 1 } } };
    s.contextPins.clear();
    s.masterInContext = false;
    s.slotTrack = -1;
    EXPECT_EQ (
        agentContextFields (s),
        R"("context": {"transport": {"playheadBeats": 8.123, "isPlaying": true, "loopStartBeat": 8.00, "loopEndBeat": 16.00, "viewStartBeat": 4.00, "viewEndBeat": 20.00}, )"
        R"("selections": [{"type": "notes", "track": "Bass", "indices": [3]}, {"type": "notes", "track": "Pad", "indices": [1,5]}, )"
        R"({"type": "timeRange", "startBeat": 8.00, "endBeat": 16.00}]}, )");

    // A region that starts at its end is no region.
    s.regionStart = s.regionEnd = 8.0;
    EXPECT_FALSE (agentContextFields (s).contains ("timeRange"));
    // loopOn is still true here, so the loop keys also depend on the region having a length.
    EXPECT_FALSE (agentContextFields (s).contains ("loopStartBeat"));
}

TEST_F (AgentFixture, WaveformPeaksReadTheFirstBlockOfEachStep)
{
    // 1000 frames, two channels: the right channel holds the larger value.
    const auto wav = root.getChildFile ("take.wav");
    {
        juce::AudioBuffer<float> buffer (2, 1000);
        for (int i = 0; i < 1000; ++i)
        {
            buffer.setSample (0, i, 0.0f);
            // With ten peaks a step is 100 frames, and the -0.5 sits on the first frame of each
            // step, while other frames reach at most 0.009. A result of 0.5 therefore needs the
            // start of the step, the right channel and the absolute value.
            buffer.setSample (1, i, (i % 100 == 0) ? -0.5f : 0.001f * (float)(i / 100));
        }
        juce::WavAudioFormat format;
        // The writer takes over the stream, and its destruction at the end of this block completes
        // the file before the peaks are read.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, 1000);
    }
    const auto peaks = waveformPeaks (wav, 10);
    ASSERT_EQ (peaks.size(), 10u);
    for (float p : peaks)
        EXPECT_NEAR (p, 0.5f, 1e-4f);
    EXPECT_EQ (waveformPeaks (wav, 4000).size(), 1000u) << "a step is at least one sample";
    EXPECT_TRUE (waveformPeaks (root.getChildFile ("missing.wav"), 10).empty());
}

/*
 * Pins the exact text of the requests that reach the agent and the rules for when they may be
 * written. Fragment helpers build pieces of JSON, agentRequestLine joins them, and
 * AgentRequestWriter puts the result into a single request file that the agent empties by deleting
 * it. While that file exists, further requests are queued or refused, and scheduled flushes retry
 * them. AgentLink sits on top: it turns a PromptInput into a request, keeps the busy state and
 * reads the agent's answers from events.jsonl. The tests play the agent's part by deleting the
 * request file and appending events.
 */
#include "AgentFixture.h"

#include "agent/link/AgentFiles.h"
#include "agent/link/AgentLink.h"
#include "agent/link/AgentRequests.h"
#include "agent/link/ChildProcess.h"
#include "core/UiPrefs.h"

#include <vector>

using namespace vexadaw;
using vexadaw::testing::AgentFixture;
using vexadaw::testing::RecordingEventHost;

namespace
{
/** Runs the scheduled flushes by hand, recording their delays. */
struct FakeLater
{
    std::vector<int> delays;
    std::vector<std::function<void()>> pending;

    // The callback keeps a pointer to this object, so it must stay in place for as long as the
    // writer may still schedule a flush.
    void bind (AgentRequestWriter& w)
    {
        w.later = [this] (int ms, std::function<void()> fn)
        {
            delays.push_back (ms);
            pending.push_back (std::move (fn));
        };
    }

    void runAll()
    {
        // Takes the list out before running it, because a flush that finds the file still there
        // schedules another one, and adding to the vector being walked would invalidate the loop.
        // One call therefore runs one round of flushes only.
        auto now = std::move (pending);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before new
        // flushes land in it.
        pending.clear();
        for (auto& fn : now)
            fn();
    }
};

// Decodes the raw bytes with their explicit size, so CR LF pairs stay visible to the comparisons.
juce::String fileBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return juce::String::fromUTF8 (static_cast<const char*> (mb.getData()), (int)mb.getSize());
}
} // namespace

TEST (AgentRequestLine, IsByteExact)
{
    struct Case
    {
        int id;
        const char* type;
        const char* conv;
        const char* persona;
        // Carries its own trailing comma, since the line builder adds only a space before "song".
        juce::String fields;
        const char* expected;
    };
    // The order is id, type, conv, persona, fields, song. The persona "default" is left out, while
    // "critic" is written. Empty fields leave two spaces before "song": one ends the conv part and
    // one starts the song part. Fields that end in a comma and a space, as in the make_track case,
    // show the same double space, and those ending in a bare comma show one.
    const Case cases[] = {
        { 7, "hum_topline", "main", "default", "",
          R"({"id": 7, "type": "hum_topline", "conv": "main",  "song": "demo_track"})" },
        { 1, "make_track", "main", "critic", "\"genre\": \"house\", ",
          R"({"id": 1, "type": "make_track", "conv": "main", "persona": "critic", "genre": "house",  "song": "demo_track"})" },
        { 3, "reject", "c2", "default", rejectRequestFields ("too \"bright\""),
          R"({"id": 3, "type": "reject", "conv": "c2", "reason": "too \"bright\"", "song": "demo_track"})" },
        { 4, "accept", "main", "default", acceptRequestFields (false, {}),
          R"({"id": 4, "type": "accept", "conv": "main",  "song": "demo_track"})" },
        { 6, "verb", "main", "default", verbRequestFields ("color", R"("word": "warmer", "amount": 0.4)"),
          R"({"id": 6, "type": "verb", "conv": "main", "verb": "color", "args": {"word": "warmer", "amount": 0.4}, "song": "demo_track"})" },
        { 8, "verb", "main", "default", verbRequestFields ("doctor", ""),
          R"({"id": 8, "type": "verb", "conv": "main", "verb": "doctor", "args": {}, "song": "demo_track"})" },
        { 5, "prompt", "main", "default", modelRequestFields ("claude-fable-5") + "\"text\": \"hi\",",
          R"({"id": 5, "type": "prompt", "conv": "main", "model": "claude-fable-5", "effort": "max", "text": "hi", "song": "demo_track"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (agentRequestLine (c.id, c.type, c.conv, c.persona, c.fields, "demo_track"),
                   juce::String (c.expected));
}

TEST (AgentRequestLine, FragmentsFollowTheirRules)
{
    // No chosen model means no field at all rather than an empty one.
    EXPECT_EQ (modelRequestFields (""), "");
    // Only the model goes out here; the "effort" field seen with claude-fable-5 above does not
    // come with every model.
    EXPECT_EQ (modelRequestFields ("claude-opus-4-8"), R"("model": "claude-opus-4-8", )");
    // Both "(auto)" and a blank name count as no preference, so the source is dropped with them.
    EXPECT_EQ (genrePrefFields ("(auto)", "user"), "");
    EXPECT_EQ (genrePrefFields ("  ", "user"), "");
    // The genre is trimmed before it is written.
    EXPECT_EQ (genrePrefFields (" lo-fi ", "user"), R"("genre_pref": "lo-fi", "genre_src": "user", )");
    // A source that is not recognised, here "nobody", goes out as "agent".
    EXPECT_EQ (genrePrefFields ("trap", "nobody"), R"("genre_pref": "trap", "genre_src": "agent", )");
    EXPECT_EQ (seedRequestFields (true), R"("seed_skeleton": true, )");
    // Pitch 60 is C4; a note at beat 9 in 4/4 starts at bar 2.25 (0-based).
    EXPECT_EQ (heldBackEntry ("Keys", 60, 2.25), "Keys: C4 @ b3.25");
    // Pitch 37 is 3 * 12 + 1, so the note is C# and the octave is 3 - 1 = 2. Bars are shown from
    // one, so 0.0 becomes b1.00.
    EXPECT_EQ (heldBackEntry ("Bass", 37, 0.0), "Bass: C#2 @ b1.00");
    // Pitch 11 lies in the lowest octave, 0 - 1 = -1, which puts a minus sign into the name.
    EXPECT_EQ (heldBackEntry ("Sub", 11, 4.5), "Sub: B-1 @ b5.50");
}

// Checks the escaping with an independent JSON parser. Python's json module rejects raw control
// characters inside strings, so a name that was pasted in unescaped would fail the load.
TEST_F (AgentFixture, RequestsWithAwkwardNamesParseInPython)
{
    AgentRequestWriter writer;
    writer.markSidecarStarted();
    // Holds a quote, a backslash, a two-byte character, a line feed and a tab, which each need
    // either escaping or correct UTF-8.
    const juce::String song = juce::String::fromUTF8 ("my \"song\" \\ \xc3\xa9\n\ttab");
    writer.songName = [song] { return song; };
    writer.conversation = "c\"1";
    writer.persona = "it's \"edgy\"";
    const juce::String type = "verb\"x";
    // Two held-back notes make the array span several lines, which the line ending checks below
    // rely on.
    ASSERT_EQ (writer.writeRequest (type, acceptRequestFields (true, { "Keys: C4 @ b3.25", "Pad \"A\": D#2 @ b1.00" })),
               AgentRequestWriter::Outcome::written);

    const auto text = fileBytes (agentRequestFile());
    EXPECT_TRUE (text.contains ("\r\n")) << "the multi-line held_back array ends its lines in CR LF";
    // With the CR LF pairs removed, any line feed left over would be a bare one. This also shows
    // that the line feed in the song name went out as an escape.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "no bare line feed";
    EXPECT_FALSE (text.endsWithChar ('\n'));

    ChildProcess python;
    ASSERT_TRUE (python.start (
        { "python3", "-c",
          "import json,sys\n"
          "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
          "print(json.dumps([d['id'],d['type'],d['conv'],d['persona'],d['cherry'],d['held_back'],d['song']]))",
          agentRequestFile().getFullPathName() }));
    // json.dumps writes plain ASCII with escapes by default, so the result does not depend on the
    // encoding of Python's output.
    const auto out = python.readAllOutput (60000).trim();
    juce::var parsed = juce::JSON::parse (out);
    // Prints the raw output on failure, which is where a Python error message would show up.
    ASSERT_TRUE (parsed.isArray()) << out;
    EXPECT_EQ ((int)parsed[0], 1);
    EXPECT_EQ (parsed[1].toString(), type);
    EXPECT_EQ (parsed[2].toString(), "c\"1");
    EXPECT_EQ (parsed[3].toString(), "it's \"edgy\"");
    EXPECT_TRUE ((bool)parsed[4]);
    EXPECT_EQ (parsed[5][1].toString(), "Pad \"A\": D#2 @ b1.00");
    // The name survives the whole round trip: escaped by the writer, parsed and escaped again by
    // Python, then parsed by JUCE.
    EXPECT_EQ (parsed[6].toString(), song);
}

// A line feed inside the caller's fields is turned into CR LF on the way to the file, while the
// rest of the fields passes through unchanged.
TEST_F (AgentFixture, ShiftMakeWritesItsLineBreakAsCrLf)
{
    AgentRequestWriter writer;
    writer.markSidecarStarted();
    writer.songName = [] { return juce::String ("demo"); };
    writer.writeRequest ("audio_to_midi", "\"track\": \"Bass\",\n  \"mode\": \"lossless\",");
    EXPECT_EQ (fileBytes (agentRequestFile()), "{\"id\": 1, \"type\": \"audio_to_midi\", \"conv\": \"main\", "
                                               "\"track\": \"Bass\",\r\n  \"mode\": \"lossless\", \"song\": \"demo\"}");
}

// Follows five requests through one file slot. Id 1 is written, 2 and 3 are queued, 4 takes the
// place of 3 because a newer verdict replaces the older one, and 5 is refused. What finally
// arrives is 1, 2 and 4, in that order.
TEST_F (AgentFixture, VerdictsWaitForTheAgentAndNothingIsLost)
{
    AgentRequestWriter writer;
    writer.markSidecarStarted();
    writer.songName = [] { return juce::String ("demo"); };
    juce::StringArray statuses;
    writer.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    FakeLater later;
    later.bind (writer);

    // The agent has not taken request 1 yet.
    ASSERT_EQ (writer.writeRequest ("prompt", "\"text\": \"one\","), AgentRequestWriter::Outcome::written);
    // An ordinary request may wait as long as no verdict is waiting; the prompt further down meets
    // a queued verdict and is refused instead.
    EXPECT_EQ (writer.writeRequest ("make_track", ""), AgentRequestWriter::Outcome::queued)
        << "held, not written over request 1";
    EXPECT_TRUE (fileBytes (agentRequestFile()).contains ("\"one\""));
    EXPECT_EQ (writer.writeRequest ("accept", ""), AgentRequestWriter::Outcome::queued);
    EXPECT_EQ (statuses.strings.getLast(), "agent is mid-run - your accept is queued (the take is safe)");
    EXPECT_EQ (writer.writeRequest ("reject", rejectRequestFields ("meh")), AgentRequestWriter::Outcome::queued);
    EXPECT_EQ (writer.writeRequest ("prompt", "\"text\": \"two\","), AgentRequestWriter::Outcome::refused);
    EXPECT_EQ (statuses.strings.getLast(), "hold on - your verdict is still queued (the agent is mid-run)");
    // Requests 2 and 4 remain; the accept with id 3 is gone.
    EXPECT_EQ (writer.getQueuedCount(), 2) << "make_track and the newer verdict";
    EXPECT_EQ (writer.getLastId(), 5) << "a refused request still uses its id";
    ASSERT_FALSE (later.delays.empty());
    // The first retry must be scheduled soon, at most 600 ms ahead, or a verdict would lag
    // noticeably behind the agent.
    EXPECT_LE (later.delays.front(), 600);

    // While request.json stays, every flush only schedules the next.
    later.runAll();
    EXPECT_TRUE (fileBytes (agentRequestFile()).contains ("\"one\""));

    agentRequestFile().deleteFile(); // the agent takes request 1
    // One round sends one request, since the file it writes blocks the slot again. The older
    // make_track goes before the verdict.
    later.runAll();
    EXPECT_EQ (fileBytes (agentRequestFile()), R"({"id": 2, "type": "make_track", "conv": "main",  "song": "demo"})");
    agentRequestFile().deleteFile();
    // The verdict keeps id 4, which it was given when it was queued, not when it is sent.
    later.runAll();
    EXPECT_EQ (fileBytes (agentRequestFile()),
               R"({"id": 4, "type": "reject", "conv": "main", "reason": "meh", "song": "demo"})");
    EXPECT_TRUE (statuses.contains ("verdict sent to the agent"));
    EXPECT_EQ (writer.getQueuedCount(), 0);
}

TEST_F (AgentFixture, AFailedWriteIsReportedAndTheVerdictStaysQueued)
{
    // The IPC folder cannot be created: a file stands in its way.
    const auto blocker = root.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    // The folder's path runs through a regular file, so creating it fails whatever rights the user
    // has.
    setEnv ("VEXADAW_IPC", blocker.getChildFile ("ipc").getFullPathName());

    AgentRequestWriter writer;
    writer.markSidecarStarted();
    writer.songName = [] { return juce::String ("demo"); };
    juce::StringArray statuses;
    writer.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    FakeLater later;
    later.bind (writer);

    // A failed write is answered with queued, not with an error outcome; the status line is what
    // tells the user about the failure.
    EXPECT_EQ (writer.writeRequest ("accept", ""), AgentRequestWriter::Outcome::queued);
    ASSERT_FALSE (statuses.isEmpty());
    EXPECT_TRUE (statuses[0].startsWith ("could not send the request - cannot write")) << statuses[0];
    EXPECT_TRUE (writer.hasQueuedVerdict());

    // Clearing the obstacle is enough. The flush scheduled by the failed attempt creates the
    // folder and sends the verdict without another writeRequest.
    blocker.deleteFile();
    later.runAll();
    EXPECT_TRUE (agentRequestFile().existsAsFile());
    EXPECT_FALSE (writer.hasQueuedVerdict());
    EXPECT_EQ (statuses.strings.getLast(), "verdict sent to the agent");
}

TEST_F (AgentFixture, PromptRequestsCarryTheirFragmentsInOrder)
{
    setEnv ("VEXADAW_NO_SIDECAR", "");
    RecordingEventHost window;
    // The link is built on a reference to the window, so the window is declared first and
    // destroyed last.
    AgentLink link (window);
    link.songName = [] { return juce::String ("demo"); };
    FakeLater later;
    later.bind (link.requests);
    juce::StringArray statuses, chat;
    link.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    link.onChatLine = [&] (const juce::String& s) { chat.add (s); };
    bool busy = false;
    link.onBusyChanged = [&] (bool b) { busy = b; };

    PromptInput input;
    // The command at the front picks the model and is cut off together with the spaces after it;
    // both the request and the history hold only the remaining text.
    input.text = "/fable  make it \"swing\"";
    input.contextFields = "\"context\": {}, ";
    input.seedOn = true;
    input.genre = "house";
    input.genreSource = "user";
    // The fragments follow conv in a fixed order: context, model and effort, seed, genre, then the
    // text.
    link.sendPrompt (input);
    EXPECT_TRUE (busy);
    EXPECT_EQ (
        fileBytes (agentRequestFile()),
        R"({"id": 1, "type": "prompt", "conv": "main", "context": {}, "model": "claude-fable-5", "effort": "max", "seed_skeleton": true, "genre_pref": "house", "genre_src": "user", "text": "make it \"swing\"", "song": "demo"})");
    EXPECT_EQ (statuses.strings.getLast(), "agent working (Fable 5 MAX)...");
    EXPECT_EQ (link.history.getEntries(), juce::StringArray ("make it \"swing\""));

    // Send while busy asks the agent to stop and changes nothing else.
    link.sendPrompt (input);
    EXPECT_EQ (fileBytes (agentCancelFile()), "1\r\n");
    EXPECT_EQ (chat.strings.getLast(), "[ui] stop requested...");
    // The stop goes through the cancel file, so it uses up no request id.
    EXPECT_EQ (link.requests.getLastId(), 1);

    // A loop request: no genre, seedBars with two decimals.
    link.setBusy (false);
    // Ending the run and deleting the file stand in for the agent; without both, the next send
    // would be a stop or would be queued.
    agentRequestFile().deleteFile();
    // Lab mode changes the type to "loops" and joins the constraints with semicolons behind the
    // text. The model is still Fable although this text has no command, so the earlier choice
    // lasts. The bars value is the whole number 2, while the seed spans 2.50 - 1.00 = 1.5 bars.
    PromptInput loop;
    loop.text = "four on the floor";
    loop.labOn = true;
    loop.labConstraints = { "same key", "denser" };
    loop.seedBars = std::make_pair (1.0, 2.5);
    loop.genre = "house";
    link.sendPrompt (loop);
    EXPECT_EQ (
        fileBytes (agentRequestFile()),
        R"({"id": 2, "type": "loops", "conv": "main", "model": "claude-fable-5", "effort": "max", "text": "four on the floor. HARD CONSTRAINTS: same key; denser (every variation must respect these).", "seedBars": [1.00, 2.50], "bars": 2, "count": 4, "song": "demo"})");
    EXPECT_EQ (statuses.strings.getLast(), "loop lab working (seeded from selection)...");
}

TEST_F (AgentFixture, ARefusedPromptLeavesTheAgentIdle)
{
    setEnv ("VEXADAW_NO_SIDECAR", "");
    RecordingEventHost window;
    AgentLink link (window);
    link.songName = [] { return juce::String ("demo"); };
    FakeLater later;
    later.bind (link.requests);
    agentRequestFile().replaceWithText ("{}"); // untaken
    // The untaken file forces this verdict into the queue, and a queued verdict is what makes the
    // prompt below refused.
    link.sendAccept (false, {});
    PromptInput input;
    input.text = "hello";
    link.sendPrompt (input);
    EXPECT_FALSE (link.isBusy()) << "Send would read Stop with no run to end it";
}

TEST_F (AgentFixture, OnlyTheRunningRequestsDoneEndsTheRun)
{
    // A prompt runs while the verdict on the last take is sent: the agent
    // answers the verdict first. Its "done" answers the verdict only; Send
    // must keep reading "Stop" until the prompt's own "done".
    setEnv ("VEXADAW_NO_SIDECAR", "");
    RecordingEventHost window;
    AgentLink link (window);
    link.songName = [] { return juce::String ("demo"); };
    FakeLater later;
    later.bind (link.requests);
    PromptInput input;
    input.text = "make the bass punchier";
    link.sendPrompt (input);
    ASSERT_TRUE (link.isBusy());
    // The run is known by the id of the request that started it, which is what a "done" event is
    // compared with.
    const int promptId = link.getRunId();
    ASSERT_GT (promptId, 0);

    agentRequestFile().deleteFile(); // the sidecar took the prompt
    // Written at once, because the slot is free again, and under a new id although the prompt is
    // still running.
    ASSERT_EQ (link.sendAccept (false, {}), AgentRequestWriter::Outcome::written);
    const int verdictId = link.requests.getLastId();
    ASSERT_NE (verdictId, promptId);

    const auto events = ipc.getChildFile ("events.jsonl");
    const auto done = [&] (int id, int t)
    {
        const auto line = "{\"kind\":\"done\",\"id\":" + std::to_string (id) +
                          ",\"song\":\"demo\",\"t\":" + std::to_string (t) + "}\n";
        // Passing nullptr for the line ending keeps the single line feed; the JUCE default would
        // turn it into CR LF.
        events.appendText (juce::String (line), false, false, nullptr);
        link.pollEvents();
    };
    done (verdictId, 1);
    EXPECT_TRUE (link.isBusy()) << "the verdict's done ended the prompt's run";
    EXPECT_EQ (link.getRunId(), promptId);
    done (promptId, 2);
    EXPECT_FALSE (link.isBusy()) << "the prompt's own done left Send on Stop";
}

// After 60 pushes the list holds p10 to p59. Pushing "  p10 " trims it and moves the existing
// entry to the end, so the count stays at 50 and p11 becomes the first. A bare command and a blank
// text add nothing.
TEST (PromptHistory, KeepsFiftyDistinctPromptsWithoutSlashCommands)
{
    PromptHistory h;
    for (int i = 0; i < 60; ++i)
        h.push ("p" + juce::String (i));
    h.push ("  p10 ");
    h.push ("/fable");
    h.push ("   ");
    EXPECT_EQ (h.getEntries().size(), 50);
    EXPECT_EQ (h.getEntries()[0], "p11");
    EXPECT_EQ (h.getEntries().strings.getLast(), "p10");
    EXPECT_FALSE (h.getEntries().contains ("/fable"));
}

TEST_F (AgentFixture, SongGenreIsRememberedForRealSongsOnly)
{
    EXPECT_TRUE (rememberSongGenre ("demo", " house ", "user"));
    EXPECT_EQ (uiPrefString ("genreFor:demo", ""), "house|user");
    EXPECT_TRUE (rememberSongGenre ("demo", "(auto)", ""));
    // "(auto)" overwrites the stored genre with two empty halves instead of removing the key,
    // which is why the default "x" does not come back.
    EXPECT_EQ (uiPrefString ("genreFor:demo", "x"), "|");
    // Names starting with _prop_ and empty names are turned down, and so is every song once the
    // sandbox variable is set.
    EXPECT_FALSE (rememberSongGenre ("_prop_demo", "trap", "agent"));
    EXPECT_FALSE (rememberSongGenre ("", "trap", "agent"));
    setEnv ("VEXADAW_SANDBOX", "1");
    EXPECT_FALSE (rememberSongGenre ("demo", "trap", "agent"));
    // Getting the default back proves that the refused call stored nothing.
    EXPECT_EQ (uiPrefString ("genreFor:_prop_demo", "none"), "none");
}

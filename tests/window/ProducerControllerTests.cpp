// The producer controller's contract without a window: every one-click
// request and the typed prompt put the agent to work through one path, the
// request's "done" ends the work, held prompts go out once the agent is idle,
// and an outage ends what waited for the agent.
#include "support/ScopedEnvironment.h"

#include "agent/link/AgentFiles.h"
#include "window/controllers/ProducerController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The window and the take side as the controller sees them: records what
    reaches them. */
struct RecordingProducerWindow final : ProducerController::Window, ProducerController::Takes
{
    // The tests tell the two chat paths apart by list: chat holds logged lines and retry notices,
    // messages holds only what arrives through chatMessage.
    juce::StringArray statuses, chat, history, messages, takeKinds;
    int cleared = 0, offlineTakes = 0, errors = 0;
    // busy and offline are outputs the controller drives through showBusy and showOffline;
    // verdictWaiting is an input that a test sets to steer the controller.
    bool busy = false, offline = false, verdictWaiting = false;
    bool takePending = false;

    void setStatus (const juce::String& s) override { statuses.add (s); }
    void logToChat (const juce::String& s) override { chat.add (s); }
    // Asked for afresh on each call, so a change to takePending counts from the next call on; the
    // other fields keep their defaults.
    PromptInput promptState() override
    {
        PromptInput in;
        in.takePending = takePending;
        return in;
    }
    void waitForSaves() override {}
    bool verdictInFlight() override { return verdictWaiting; }
    void promptToHistory (const juce::String& text) override { history.add (text); }
    void clearPromptBox() override { ++cleared; }
    void showRetry (const juce::String& text) override { chat.add ("retrying: " + text); }
    void showBusy (bool b) override { busy = b; }
    // Going offline also drops busy, but coming back leaves busy alone: the end of an outage does
    // not bring back work that it ended.
    void showOffline (bool o) override
    {
        offline = o;
        if (o)
            busy = false; // the chat's composing strip ends with the outage
    }
    void chatMessage (AgentMessageKind, const juce::String& text, const juce::StringArray&) override
    {
        messages.add (text);
    }
    void chatStream (const juce::String&, bool) override {}
    juce::String trackColour (const juce::String&) override { return {}; }
    juce::String currentGenre() override { return {}; }
    void agentGenre (const juce::String&) override {}
    void loopsArrived (const juce::StringArray&) override {}

    // Keeps the kind and drops the payload, so tests can check which events came and in what
    // order, but not what they carried.
    void takeEvent (const juce::String& kind, const juce::var&) override { takeKinds.add (kind); }
    bool rejectionExpected (const juce::var&) override { return true; }
    // Counts only; the error's text is expected in messages, by way of chatMessage.
    void agentError (const juce::var&) override { ++errors; }
    void analysisArrived (const juce::var&) override {}
    void agentOffline() override { ++offlineTakes; }
};

/** A private project root with the agent's folders; no sidecar is started. */
class ProducerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so the directory has to be
        // made here.
        root = juce::File::createTempFile ("producerroot");
        ASSERT_TRUE (root.createDirectory());
        ipc = root.getChildFile ("agent/ipc");
        ASSERT_TRUE (ipc.createDirectory());
        root.getChildFile ("songs").createDirectory();
        root.getChildFile ("home").createDirectory();
        // The environment must be in place before the controller is built: its constructor is
        // given no path, and agentRequestFile() takes none either.
        env.set ("VEXADAW_ROOT", root.getFullPathName());
        env.set ("VEXADAW_IPC", ipc.getFullPathName());
        env.set ("HOME", root.getChildFile ("home").getFullPathName());
        env.set ("VEXADAW_NO_SIDECAR", "1");
        // Values inherited from the shell that runs the tests would otherwise reach the
        // controller.
        for (const char* name : { "VEXADAW_SNAPSHOT", "VEXADAW_MOCK", "XDG_CONFIG_HOME" })
            env.unset (name);
        // One recorder plays both roles, so a single object shows what each side was told.
        producer = std::make_unique<ProducerController> (window, window);
        // The same song name as in the event lines the tests append.
        producer->getLink().songName = [] { return juce::String ("demo"); };
    }

    void TearDown() override
    {
        // The controller goes first, while its folders and environment still exist; only then are
        // the variables put back and the root deleted.
        producer.reset();
        env.restore();
        root.deleteRecursively();
    }

    /** The sidecar takes the request waiting in request.json: its text. */
    juce::String takeRequest()
    {
        // Deleting the file after reading it makes a later exists() mean that a new request was
        // written. If there was no request the text is empty, so a check that it contains
        // something fails.
        const auto file = agentRequestFile();
        const auto text = file.loadFileAsString();
        file.deleteFile();
        return text;
    }

    /** The agent's "done" for a request, as the sidecar appends it. */
    void done (int id)
    {
        // The null line ending keeps "\n" as written, one event per line. The counter t grows with
        // each call, so two done events never carry the same t.
        ipc.getChildFile ("events.jsonl")
            .appendText ("{\"kind\":\"done\",\"id\":" + juce::String (id) +
                             ",\"song\":\"demo\",\"t\":" + juce::String (++t) + "}\n",
                         false, false, nullptr);
        // Polled by hand, so the test can check the result as soon as done() returns.
        producer->getLink().pollEvents();
    }

    // Declared before producer, and so destroyed after it: the controller is built on references
    // to this recorder.
    RecordingProducerWindow window;
    std::unique_ptr<ProducerController> producer;
    juce::File root, ipc;
    int t = 0;
    vexadaw::test::ScopedEnvironment env;
};
} // namespace

TEST_F (ProducerControllerTest, EveryOneClickRequestPutsTheAgentToWorkUntilItsDone)
{
    // The requests the window's buttons, cards and drops send, each by the
    // one path: Send reads Stop and the chat composes until the request's
    // own done, whatever sent it.
    struct Case
    {
        const char* what;
        const char* type;
        // A raw piece of JSON. Each one that isn't empty ends in a comma so that more members can
        // follow it; HUM has none to add.
        juce::String fields;
    };
    const Case cases[] = {
        { "verb button", "verb", R"("verb": "doctor", "args": {},)" },
        { "colour button", "verb", R"("verb": "color", "args": {"word": "warmer", "amount": 0.4},)" },
        { "restyle", "verb", R"("verb": "restyle", "args": {"genre": "house"},)" },
        { "MAKE", "audio_to_midi", R"("track": "vox",)" },
        { "HUM", "hum_topline", {} },
        { "groove drop", "verb", R"("verb": "groove", "args": {"track": "vox", "groove": "mpc"},)" },
        { "pick", "pick_variant", R"("label": "B",)" },
    };
    for (const auto& c : cases)
    {
        // The cases share one controller, so work left over from one would spoil the next; the
        // assertion stops the loop there.
        ASSERT_FALSE (producer->isBusy()) << c.what;
        const auto outcome = producer->request (c.type, c.fields, juce::String (c.what) + "...", c.what);
        EXPECT_EQ (outcome, AgentRequestWriter::Outcome::written) << c.what;
        // Read after the request, since this is the id that the matching done must carry.
        const int id = producer->getLink().requests.getLastId();
        EXPECT_TRUE (window.busy) << c.what << ": the chat shows no work";
        EXPECT_TRUE (producer->isBusy()) << c.what << ": the link is idle, so no done can end the work";
        EXPECT_EQ (window.statuses.strings.getLast(), juce::String (c.what) + "...");
        EXPECT_EQ (window.chat.strings.getLast(), "you: " + juce::String (c.what));
        EXPECT_TRUE (takeRequest().contains ("\"type\": \"" + juce::String (c.type) + "\"")) << c.what;

        done (id + 100); // another request's done ends nothing
        EXPECT_TRUE (window.busy) << c.what;
        done (id);
        EXPECT_FALSE (window.busy) << c.what << ": done left Send on Stop";
        EXPECT_FALSE (producer->isBusy()) << c.what;
    }

    // MAKE A TRACK: the genre unless "(auto)", by the same path.
    producer->requestMakeTrack ("(auto)", {});
    EXPECT_TRUE (window.busy);
    EXPECT_FALSE (takeRequest().contains ("genre"));
    done (producer->getLink().requests.getLastId());
    EXPECT_FALSE (window.busy);
    // The spaces around the genre are trimmed: " house " goes out as "house".
    producer->requestMakeTrack (" house ", "MAKE...");
    EXPECT_TRUE (takeRequest().contains (R"("genre": "house")"));
    EXPECT_TRUE (window.busy);
}

TEST_F (ProducerControllerTest, APromptSentWhileTheAgentWorksGoesOutOnceItIsIdle)
{
    producer->sendPrompt ("make a beat");
    EXPECT_TRUE (window.busy);
    const int first = producer->getLink().requests.getLastId();
    EXPECT_TRUE (takeRequest().contains (R"("text": "make a beat")"));
    EXPECT_EQ (window.cleared, 1);

    // Send on a running agent: stop asked, the text held and the box emptied.
    producer->sendPrompt ("  brighter hats ");
    EXPECT_EQ (agentCancelFile().loadFileAsString().trim(), "1");
    // Held without its outer spaces, the same text that later goes out.
    EXPECT_EQ (producer->getHeldPrompts(), juce::StringArray ("brighter hats"));
    EXPECT_EQ (window.cleared, 2);
    EXPECT_EQ (window.chat.strings.getLast(), "[ui] \"brighter hats\" goes out once the agent has stopped");
    EXPECT_EQ (producer->getLink().requests.getLastId(), first) << "a second request went out during the run";

    producer->sendHeldPrompt(); // still busy
    EXPECT_FALSE (agentRequestFile().exists());
    done (first);
    // The agent is idle by now, so this shows that a waiting verdict holds the prompt back on its
    // own.
    window.verdictWaiting = true; // a KEEP waits for its answer
    producer->sendHeldPrompt();
    EXPECT_FALSE (agentRequestFile().exists());

    window.verdictWaiting = false;
    producer->sendHeldPrompt();
    EXPECT_TRUE (takeRequest().contains (R"("text": "brighter hats")"));
    EXPECT_TRUE (producer->getHeldPrompts().isEmpty());
    EXPECT_TRUE (window.busy);
    EXPECT_EQ (window.cleared, 2) << "the held prompt's send emptied what the user typed since";
    done (producer->getLink().requests.getLastId());
    producer->sendHeldPrompt();
    EXPECT_FALSE (agentRequestFile().exists()) << "the held prompt went out twice";
    // The held prompt is in the history twice although only one request was written for it, so
    // entries here do not count requests.
    EXPECT_EQ (window.history, juce::StringArray ({ "make a beat", "brighter hats", "brighter hats" }));
}

TEST_F (ProducerControllerTest, AnOutageEndsTheWorkAndTheStreamedTake)
{
    producer->request ("hum_topline", {}, "humming...", {});
    takeRequest();
    ASSERT_TRUE (window.busy);
    // No sidecar runs in these tests, so the outage is raised by calling its callback directly.
    producer->getLink().sidecar.onOfflineChanged (true);
    EXPECT_TRUE (window.offline);
    EXPECT_FALSE (window.busy);
    // The recorder clears its own busy flag on an outage, so only this line shows that the
    // controller's link went idle too.
    EXPECT_FALSE (producer->isBusy()) << "Send would stay on Stop after the agent died";
    EXPECT_EQ (window.offlineTakes, 1);
    producer->getLink().sidecar.onOfflineChanged (false);
    EXPECT_FALSE (window.offline);
    // The take side is told when the outage begins, not when it ends.
    EXPECT_EQ (window.offlineTakes, 1);

    // Retry while idle sends the last prompt again; while busy it refuses.
    producer->sendPrompt ("one more note");
    // StringArray::contains matches a whole entry, so the line must be exactly this text.
    EXPECT_TRUE (window.chat.contains ("you: one more note")) << "the link's chat lines reach no chat";
    EXPECT_TRUE (window.statuses.strings.getLast().startsWith ("agent working"));
    takeRequest();
    // A refused retry writes no request, so the last id below still belongs to the prompt that is
    // running.
    producer->retryLastPrompt();
    EXPECT_EQ (window.statuses.strings.getLast(), "producer mid-take - retry when it goes idle");
    EXPECT_FALSE (agentRequestFile().exists());
    done (producer->getLink().requests.getLastId());
    producer->retryLastPrompt();
    EXPECT_TRUE (window.chat.contains ("retrying: one more note"));
    EXPECT_TRUE (takeRequest().contains (R"("text": "one more note")"));
}

TEST_F (ProducerControllerTest, TheAgentsEventsReachTheChatAndTheTakeSide)
{
    producer->sendPrompt ("a take please");
    const int id = producer->getLink().requests.getLastId();
    // Both events are appended before one poll, which therefore has to deliver more than one line.
    ipc.getChildFile ("events.jsonl")
        .appendText ("{\"kind\":\"proposal\",\"id\":" + juce::String (id) +
                         ",\"song\":\"demo\",\"proposal\":\"_prop_demo\"}\n"
                         "{\"kind\":\"error\",\"id\":" +
                         juce::String (id) + ",\"song\":\"demo\",\"t\":1,\"text\":\"boom\"}\n",
                     false, false, nullptr);
    producer->getLink().pollEvents();
    // Exact equality: the error must not come through takeEvent as well, since it has its own
    // call, agentError.
    EXPECT_EQ (window.takeKinds, juce::StringArray ("proposal"));
    EXPECT_TRUE (window.messages.contains ("boom")) << "the error reached no chat";
    EXPECT_EQ (window.errors, 1) << "the take side did not hear of the error (a KEEP it answers stays)";
}

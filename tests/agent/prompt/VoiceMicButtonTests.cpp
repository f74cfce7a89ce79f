// The mic button with its processes: the stand-in ear (tools/voice_dictate.py)
// answering from a scenario, a stand-in recorder that writes, dies or stalls,
// and, with VEXADAW_VOICE_FAKEREC, a take the test writes itself while it
// calls the timer directly. Waits are bounded; results arrive through the
// message loop.
#include "LookTestEnvironment.h"
#include "agent/prompt/VoiceMicButton.h"
#include "../../support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <csignal>
#include <string>

using namespace vexadaw;

namespace
{
// An empty list gives an empty string, so comparing with an expected line fails as an ordinary
// mismatch.
juce::String last (const juce::StringArray& a)
{
    return a.isEmpty() ? juce::String() : a[a.size() - 1];
}

/** A project root whose name holds an apostrophe and a blank, with the
    stand-in ear, an IPC folder and a home of its own; environment restored
    afterwards. */
class VoiceFixture : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, so a
    // half-built folder is removed too.
    void SetUp() override
    {
        // createTempFile only picks an unused name. The folder itself appears with the first
        // createDirectory below, which also makes the missing parents.
        base = juce::File::createTempFile ("voice");
        // A command line that used this path without quoting would split at the blank or break at
        // the apostrophe, so each test that starts a process also checks the quoting.
        root = base.getChildFile ("it's a root");
        ASSERT_TRUE (root.getChildFile ("tools").createDirectory());
        ASSERT_TRUE (juce::File (VEXADAW_SOURCE_ROOT "/tools/voice_dictate.py")
                         .copyFileTo (root.getChildFile ("tools/voice_dictate.py")));
        root.getChildFile ("agent").createDirectory();
        root.getChildFile ("agent/sidecar.py").create();
        ipc = root.getChildFile ("agent/ipc");
        ipc.createDirectory();
        home = base.getChildFile ("home");
        home.createDirectory();
        setEnv ("VEXADAW_ROOT", root.getFullPathName());
        setEnv ("VEXADAW_IPC", ipc.getFullPathName());
        setEnv ("HOME", home.getFullPathName());
        // Tests run without a recorder process by default and write the take themselves; the
        // recorder test unsets this again.
        setEnv ("VEXADAW_VOICE_FAKEREC", "1");
        // Values from the developer's own shell would otherwise change what the button does. Tests
        // that need one of these set it themselves.
        for (auto* name : { "VEXADAW_VOICE_SCENARIO", "VEXADAW_STT_PREWARM", "VEXADAW_SANDBOX", "XDG_CONFIG_HOME",
                            "VEXADAW_STT_IDLE_S" })
            unsetEnv (name);
    }

    void TearDown() override
    {
        // The buttons are locals of the test bodies, so their workers have already been joined
        // when the folder is deleted here.
        environment.restore();
        base.deleteRecursively();
    }

    void setEnv (const std::string& name, const juce::String& value) { environment.set (name, value); }
    void unsetEnv (const std::string& name) { environment.unset (name); }

    // Call this before the ear or the tool is started: a child process gets its environment at
    // launch, so a variable set later does not reach it.
    void scenario (const juce::String& json)
    {
        const auto file = base.getChildFile ("scenario.json");
        file.replaceWithText (json);
        setEnv ("VEXADAW_VOICE_SCENARIO", file.getFullPathName());
    }

    /** Runs the message loop until `done` holds or the bound passes. */
    static bool pumpUntil (std::function<bool()> done, int boundMs = 20000)
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // running the message loop at all. The bound can be overrun by about one 20 ms slice.
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)boundMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            // Sleeping here instead would block the message thread, and the results that workers
            // post to it would not be delivered.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    /** Wires a button's callbacks into the lists below. */
    void wire (VoiceMicButton& b)
    {
        // The lambdas keep a pointer to the fixture, which outlives a button declared in a test
        // body. The root is set last, so the callbacks are in place by then, and it must be set
        // before voice mode is switched on: without a root the button stays inactive.
        b.onLog = [this] (const juce::String& l) { logs.add (l); };
        b.onPartial = [this] (const juce::String& t) { partials.add (t); };
        b.onFinalSent = [this] (int g) { finalsSent.add (g); };
        b.onFinal = [this] (int g, const juce::String& t) { finals.add (juce::String (g) + ":" + t); };
        b.setRoot (root);
    }

    // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, while byte 256 is (1792 +
    // 1) & 0xff = 1. A slice cut 256 bytes off therefore has a different hash.
    static juce::MemoryBlock pattern (int bytes)
    {
        juce::MemoryBlock m ((size_t)bytes);
        for (int i = 0; i < bytes; ++i)
            static_cast<juce::uint8*> (m.getData())[i] = (juce::uint8) ((i * 7 + i / 251) & 0xff);
        return m;
    }

    /** `ticks` of 16 kHz audio: silence, or a 440 Hz tone at 0.3 of full scale. */
    static juce::MemoryBlock pcm (int ticks, bool tone)
    {
        // One tick is 16000 / 24 = 666 samples after integer division, so 1332 bytes. The block
        // starts zeroed, which is the silence; the tone has an RMS level of about 0.21.
        const int samples = ticks * 16000 / 24;
        juce::MemoryBlock m ((size_t)samples * 2, true);
        auto* s = static_cast<juce::int16*> (m.getData());
        if (tone)
            for (int i = 0; i < samples; ++i)
                s[i] = (juce::int16) (0.3 * 32767.0 *
                                      std::sin (i * 2.0 * juce::MathConstants<double>::pi * 440.0 / 16000.0));
        return m;
    }

    // One JSON line per request the ear has read. The trim drops the final newline, which would
    // otherwise count as an extra empty entry; a file that does not exist yet gives an empty list.
    juce::StringArray seenByEar() const
    {
        return juce::StringArray::fromLines (ipc.getChildFile ("voice_ear_seen.jsonl").loadFileAsString().trim());
    }

    juce::File base, root, ipc, home;
    juce::StringArray logs, partials, finals;
    juce::Array<int> finalsSent;
    vexadaw::test::ScopedEnvironment environment;
};
} // namespace

// Follows one partial and one final through the whole path: the take, the slice file, the request,
// the ear's answer and the callbacks. The scenario's keys are generations, which partials and
// finals draw from the same counter.
TEST_F (VoiceFixture, SlicesReachTheEarByteExactThroughWholeRequests)
{
    scenario (R"({"texts": {"1": "hello there", "2": "the final words"}})");
    VoiceMicButton b;
    wire (b);
    b.setVoiceMode (true);
    ASSERT_TRUE (b.isActive());
    EXPECT_TRUE (logs.contains ("[voice] voice mode ON - warming the ear (~10s, first use) - talk away, your words "
                                "will catch up"));
    EXPECT_TRUE (home.getChildFile (".config/vexadaw/voice_used").existsAsFile());

    // A partial waits 6 s for its answer: let the ear start first.
    ASSERT_TRUE (pumpUntil (
        [&] { return ipc.getChildFile ("voice_ear.log").loadFileAsString().contains ("stand-in ear serving"); }));
    const auto bytes = pattern (200000);
    ASSERT_TRUE (b.getTakeFile().replaceWithData (bytes.getData(), bytes.getSize()));
    // Odd offsets show that a range is taken as plain bytes and not rounded to 2-byte samples:
    // this slice has 64,001 bytes and the final below 199,997.
    b.sendSlice (1000, 65001, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! partials.isEmpty(); })) << logs.joinIntoString ("\n");
    b.sendSlice (3, 200000, true);
    // Checked before the loop runs again, so onFinalSent has to fire inside sendSlice. The word
    // ledger relies on that order: the placeholder entry must exist before its final arrives.
    EXPECT_EQ (finalsSent, juce::Array<int> (2));
    ASSERT_TRUE (pumpUntil ([&] { return ! finals.isEmpty(); }));
    EXPECT_EQ (partials, juce::StringArray ("hello there"));
    EXPECT_EQ (finals, juce::StringArray ("2:the final words"));
    EXPECT_EQ (b.getInFlight(), 0);

    // What the ear saw: whole requests, and slices equal to the take's bytes.
    const auto seen = seenByEar();
    ASSERT_EQ (seen.size(), 2);
    const std::pair<int, int> ranges[] = { { 1000, 65001 }, { 3, 200000 } };
    for (int i = 0; i < 2; ++i)
    {
        const auto entry = juce::JSON::parse (seen[i]);
        EXPECT_TRUE ((bool)entry["parsed"]);
        EXPECT_EQ ((int)entry["gen"], i + 1);
        // A partial asks for beam 1 and a final for beam 5.
        EXPECT_EQ ((int)entry["beam"], i == 0 ? 1 : 5);
        EXPECT_EQ ((int)entry["bytes"], ranges[i].second - ranges[i].first);
        const auto expect =
            juce::SHA256 ((const char*)bytes.getData() + ranges[i].first, (size_t)(ranges[i].second - ranges[i].first))
                .toHexString();
        EXPECT_EQ (entry["sha256"].toString(), expect) << i;
    }
    // The answer can reach the callback while its worker is still cleaning up, so the workers must
    // have ended before the files are checked.
    b.waitForWorkers (5000);
    EXPECT_FALSE (ipc.getChildFile ("voice_utt_1.raw").exists()) << "a slice is deleted after its answer";
    EXPECT_FALSE (ipc.getChildFile ("voice_req.json.tmp").exists());
    EXPECT_TRUE (ipc.getChildFile ("voice_ear.log").loadFileAsString().contains ("stand-in ear serving"))
        << "the ear's output goes to its log";

    // A burst of requests, each replacing the last: the ear never reads half of one.
    for (int i = 0; i < 40; ++i)
        b.sendSlice (0, 1000 + i, false);
    // A newer request may replace one the ear has not read yet, so the number seen is not fixed.
    // The wait asks for at least one more, and then each line must parse.
    pumpUntil ([&] { return seenByEar().size() > 2 && ! ipc.getChildFile ("voice_req.json").exists(); }, 10000);
    for (const auto& line : seenByEar())
        EXPECT_TRUE ((bool)juce::JSON::parse (line)["parsed"]) << line;
}

TEST_F (VoiceFixture, SpeechInTheTakeBecomesAFinalTranscript)
{
    // One text for whatever generation asks: partials sent during the speech use up numbers, so
    // the final's generation is not known in advance and is taken from finalsSent below.
    scenario (R"({"text": "play it again"})");
    VoiceMicButton b;
    wire (b);
    int changes = 0;
    b.onStateChange = [&changes] { ++changes; };
    b.setVoiceMode (true);
    ASSERT_TRUE (b.isActive());

    juce::FileOutputStream take (b.getTakeFile());
    // Each round appends one tick of audio and calls the timer once. The message loop does not run
    // meanwhile, so the button's own timer adds no ticks and the counts below are exact.
    auto feed = [&] (int ticks, bool tone)
    {
        for (int i = 0; i < ticks; ++i)
        {
            const auto block = pcm (1, tone);
            take.write (block.getData(), block.getSize());
            // Without the flush the block could stay in the stream's buffer and the tick would see
            // a take that has not grown.
            take.flush();
            b.timerCallback();
        }
    };
    feed (10, false);
    EXPECT_EQ (b.getSpeechState(), 1);
    // Four loud ticks are one short of speech; the first tick of the next feed is the fifth and
    // switches the state to 2.
    feed (4, true);
    EXPECT_EQ (b.getSpeechState(), 1);
    feed (30, true);
    EXPECT_EQ (b.getSpeechState(), 2);
    // Speech survives 25 quiet ticks, and the 26th ends it and sends the final.
    feed (26, false);
    EXPECT_EQ (b.getSpeechState(), 1);
    ASSERT_FALSE (finalsSent.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return ! finals.isEmpty(); }));
    EXPECT_EQ (last (finals), juce::String (finalsSent.getLast()) + ":play it again");
    EXPECT_GT (changes, 3);
    EXPECT_FALSE (logs.joinIntoString ("\n").contains ("stalled")) << "a fed take never stalls";
}

TEST_F (VoiceFixture, ResultsAreDroppedByCancelAndByAge)
{
    VoiceMicButton b;
    wire (b);
    b.setVoiceMode (true);
    const auto take = pattern (5000);
    b.getTakeFile().replaceWithData (take.getData(), take.getSize());

    // Builds a result by hand, as a worker would deliver it. Without an epoch argument it carries
    // the button's current one and so counts as not cancelled.
    auto result = [&b] (int gen, bool isFinal, const juce::String& text, int epoch = -1)
    {
        VoiceMicButton::SliceResult r;
        r.generation = gen;
        r.epoch = epoch < 0 ? b.getEpoch() : epoch;
        r.isFinal = isFinal;
        r.found = true;
        r.text = text;
        return r;
    };

    // Partials: only newer than anything shown, and newer than a final sent.
    b.onSliceResult (result (9, false, "nine"));
    b.onSliceResult (result (7, false, "seven"));
    EXPECT_EQ (partials, juce::StringArray ("nine"));
    b.sendSlice (0, 100, true); // final generation 1 < 9: nothing changes
    b.sendSlice (0, 100, true); // generation 2
    // The condition is tested first, so if the generation is already 2 the loop does not run and
    // no real answer can lower the count checked next.
    ASSERT_TRUE (pumpUntil ([&] { return b.getGeneration() == 2; }));

    // Cancel with two slices in flight: the count is 0 and both are dropped.
    EXPECT_EQ (b.getInFlight(), 2);
    // The epoch from before the cancel marks the late results below. Their generations 1 and 2
    // were really sent, so the epoch is what tells them apart from valid ones.
    const int before = b.getEpoch();
    b.setVoiceMode (false);
    // Switching voice mode off leaves slices in flight, as the transcribing state in the last test
    // shows; stopCapture (true) is the step that gives them up.
    b.stopCapture (true);
    EXPECT_EQ (b.getInFlight(), 0);
    EXPECT_EQ (last (logs), "[voice] cancelled");
    b.onSliceResult (result (1, true, "late one", before));
    b.onSliceResult (result (2, true, "late two", before));
    EXPECT_TRUE (finals.isEmpty());
    EXPECT_EQ (b.getInFlight(), 0);

    // A final's error is logged and its text is empty.
    auto failed = result (3, true, {});
    failed.found = false;
    failed.error = "[voice] model exploded";
    b.onSliceResult (failed);
    EXPECT_EQ (last (logs), "[voice] model exploded");
    // onFinal is called even for a failure, with empty text, so that the ledger can settle the
    // entry and keep the placeholder words.
    EXPECT_EQ (finals, juce::StringArray ("3:"));
}

// The same failure as at the end of the previous test, but sent through the real request and
// answer files: the ear's bare message gains the "[voice] " prefix on the way.
TEST_F (VoiceFixture, AnEarErrorBecomesAVoiceLineAndAnEmptyFinal)
{
    scenario (R"({"errors": {"1": "model exploded"}})");
    VoiceMicButton b;
    wire (b);
    b.setVoiceMode (true);
    const auto take = pattern (5000);
    b.getTakeFile().replaceWithData (take.getData(), take.getSize());
    b.sendSlice (0, 5000, true);
    ASSERT_TRUE (pumpUntil ([&] { return ! finals.isEmpty(); }));
    EXPECT_EQ (finals, juce::StringArray ("1:"));
    EXPECT_TRUE (logs.contains ("[voice] model exploded"));
}

// Calls awaitTranscript directly on the test thread, so no button or message loop is involved. A
// silent ear leaves the final without an answer, and the tool run then decides the result.
TEST_F (VoiceFixture, AFinalWithoutAnAnswerRunsTheToolOnceWithADeadline)
{
    const auto slice = ipc.getChildFile ("voice_utt_5.raw");
    struct Case
    {
        const char* scenario;
        bool found;
        const char* text;
        const char* error;
        int toolMs;
    };
    const Case cases[] = {
        { R"({"silent": true, "raw_text": "  from the tool  "})", true, "from the tool", "", 20000 },
        { R"({"silent": true, "raw_error": "no model"})", false, "", "[voice] no model", 20000 },
        { R"({"silent": true, "raw_garbage": true})", false, "", "[voice] transcriber said nothing parseable", 20000 },
        // A hung tool: its output is read under the deadline, then it is killed.
        { R"({"silent": true, "raw_hang": true})", false, "", "[voice] transcriber said nothing parseable", 3000 },
    };
    // Stays false throughout, so each wait ends through an answer or a deadline and not through a
    // stop request.
    std::atomic<bool> quit{ false };
    for (const auto& c : cases)
    {
        scenario (c.scenario);
        slice.replaceWithText ("pcm");
        slice.withFileExtension ("wav").replaceWithText ("wav");
        const auto r = VoiceMicButton::awaitTranscript (5, 0, true, slice, root, ipc, quit, { 300, 200, c.toolMs });
        EXPECT_EQ (r.found, c.found) << c.scenario;
        EXPECT_EQ (r.text, c.text) << c.scenario;
        EXPECT_EQ (r.error, c.error) << c.scenario;
        EXPECT_FALSE (slice.exists());
        EXPECT_FALSE (slice.withFileExtension ("wav").exists());
    }

    // An interpreter that cannot start.
    root.getChildFile (".venv/bin").createDirectory();
    // The interpreter in the root's .venv is the one the tool run picks up, so a text file in its
    // place makes the launch itself fail, which gives a different error from a tool that starts
    // and says nothing useful.
    root.getChildFile (".venv/bin/python").replaceWithText ("not a program");
    const auto r = VoiceMicButton::awaitTranscript (5, 0, true, slice, root, ipc, quit, { 100, 100, 1000 });
    EXPECT_EQ (r.error, "[voice] could not run voice_dictate.py");
    root.getChildFile (".venv").deleteRecursively();

    // A newer answer ends a partial's wait at once, with nothing; a partial never runs the tool.
    ipc.getChildFile ("voice_res.json").replaceWithText (R"({"gen": 12, "text": "newer"})");
    // Generation 12 is newer than the 5 awaited here, so the answer to 5 is no longer of interest.
    // The result file stays in place for the request it belongs to.
    const auto partial = VoiceMicButton::awaitTranscript (5, 0, false, slice, root, ipc, quit, { 300, 60000, 1000 });
    EXPECT_FALSE (partial.found);
    EXPECT_TRUE (partial.error.isEmpty());
    EXPECT_TRUE (ipc.getChildFile ("voice_res.json").exists()) << "not ours to take";
}

TEST_F (VoiceFixture, NoWorkerOutlivesTheButton)
{
    // Neither the ear nor the tool ever answers, so the worker is certain to be still waiting when
    // the inner block destroys the button.
    scenario (R"({"silent": true, "raw_hang": true})");
    const auto sliceFile = ipc.getChildFile ("voice_utt_1.raw");
    {
        VoiceMicButton b;
        wire (b);
        b.setVoiceMode (true);
        const auto take = pattern (5000);
        b.getTakeFile().replaceWithData (take.getData(), take.getSize());
        b.sendSlice (0, 5000, true); // its worker would wait 30 s, then 20 s for the tool
        // The slice is copied out of the take before sendSlice returns, so the take may change
        // afterwards without affecting it.
        EXPECT_TRUE (sliceFile.exists());
        EXPECT_TRUE (b.isEarRunning());
    }
    // The destructor stopped and joined the worker: it has cleaned up already.
    EXPECT_FALSE (sliceFile.exists());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // a late post finds no button
    EXPECT_TRUE (finals.isEmpty());
}

TEST_F (VoiceFixture, ARecorderIsStartedKilledAndRestartedByItsWatchdog)
{
    // From here on voice mode starts a real recorder process, and the watchdog applies to it.
    unsetEnv ("VEXADAW_VOICE_FAKEREC");
    const auto script = base.getChildFile ("stand_in_recorder.py");
    // "writes" puts out 1,280 bytes every 40 ms, which is 32,000 bytes a second or 16 kHz 16-bit
    // mono; "dies" exits at once with an empty take. The log names the recorder by the last word
    // of its command, hence these mode names in the expected lines.
    script.replaceWithText ("import sys, time\n"
                            "mode = sys.argv[1]\n"
                            "if mode == 'dies':\n"
                            "    sys.exit(0)\n"
                            "while True:\n"
                            "    sys.stdout.buffer.write(b'\\x10\\x00' * 640)\n"
                            "    sys.stdout.flush()\n"
                            "    time.sleep(0.04)\n");
    {
        VoiceMicButton b;
        wire (b);
        b.setRecorderCommand ({ "python3", script.getFullPathName(), "writes" });
        b.setVoiceMode (true);
        ASSERT_TRUE (b.isActive()) << logs.joinIntoString ("\n");
        EXPECT_TRUE (logs.contains ("[voice] ear: writes"));
        const int pid = b.recorderPid();
        // Must be positive before it is used with kill below: a pid of 0 would mean the test's own
        // process group.
        ASSERT_GT (pid, 0);
        b.stopTimer(); // the watchdog has its own case below; a slow start must not trip it here
        ASSERT_TRUE (pumpUntil ([&] { return b.getTakeFile().getSize() > 10000; }, 20000))
            << "the recorder's output is the take\n"
            << logs.joinIntoString ("\n");
        b.setVoiceMode (false);
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that
        // nobody has waited for still exists, so this also requires the button to have reaped it.
        EXPECT_NE (::kill (pid, 0), 0) << "switching off kills the recorder";
        EXPECT_TRUE (logs.contains ("[voice] voice mode off"));
    }
    {
        logs.clear();
        VoiceMicButton b;
        wire (b);
        b.setRecorderCommand ({ "python3", script.getFullPathName(), "dies" });
        b.setVoiceMode (true);
        // A recorder that starts and exits at once still counts as started; only the take that
        // fails to grow gives it away. Two stalls of about 2.2 s each fit well within the 15 s
        // bound.
        ASSERT_TRUE (b.isActive());
        // The take never grows: one restart after 2.2 s, then voice mode ends.
        pumpUntil ([&] { return ! b.isActive(); }, 15000);
        EXPECT_FALSE (b.isActive());
        EXPECT_TRUE (logs.contains ("[voice] the ear stalled - reconnected (dies)")) << logs.joinIntoString ("\n");
        EXPECT_EQ (last (logs), "[voice] the recorder keeps dying - voice mode off (is another app holding the mic?)");
    }
    {
        logs.clear();
        VoiceMicButton b;
        wire (b);
        b.setRecorderCommand ({ base.getChildFile ("missing-recorder").getFullPathName() });
        b.setVoiceMode (true);
        // A program that cannot be launched is noticed at the start, so voice mode never becomes
        // active and the watchdog has no part in it.
        EXPECT_FALSE (b.isActive());
        EXPECT_EQ (last (logs), "[voice] could not start the mic (parec/arecord/ffmpeg missing?)");
    }
}

TEST_F (VoiceFixture, TheEarIsPrewarmedOnlyWhenVoiceWasUsed)
{
    struct Case
    {
        const char* prewarm; // nullptr: unset
        bool marker, sandbox, expectEar;
    };
    // The sandbox wins over everything, then an explicit "0" or "1", and only with the variable
    // unset does the marker file decide. That marker is the one left by switching voice mode on.
    const Case cases[] = {
        { nullptr, false, false, false }, { nullptr, true, false, true }, { "0", true, false, false },
        { "1", false, false, true },      { "1", true, true, false },
    };
    const auto marker = home.getChildFile (".config/vexadaw/voice_used");
    for (const auto& c : cases)
    {
        c.prewarm != nullptr ? setEnv ("VEXADAW_STT_PREWARM", c.prewarm) : unsetEnv ("VEXADAW_STT_PREWARM");
        c.sandbox ? setEnv ("VEXADAW_SANDBOX", "1") : unsetEnv ("VEXADAW_SANDBOX");
        marker.getParentDirectory().createDirectory();
        // Set or removed for each case, since the home folder is shared by the whole loop.
        c.marker ? (void)marker.create() : (void)marker.deleteFile();
        logs.clear();
        VoiceMicButton b;
        wire (b);
        b.prewarmEar();
        // Read straight after the call, so prewarmEar must have launched the ear by the time it
        // returns; it need not be ready to serve yet.
        EXPECT_EQ (b.isEarRunning(), c.expectEar) << (c.prewarm ? c.prewarm : "unset") << c.marker;
        EXPECT_EQ (logs.contains ("[voice] warming the ear in the background - the mic will be instant"), c.expectEar);
    }

    VoiceMicButton rootless; // no root: nothing at all
    rootless.onLog = [this] (const juce::String& l) { logs.add (l); };
    logs.clear();
    rootless.setVoiceMode (true);
    rootless.prewarmEar();
    EXPECT_FALSE (rootless.isActive());
    EXPECT_TRUE (logs.isEmpty());
}

TEST_F (VoiceFixture, TheMicShowsItsFourStates)
{
    VoiceMicButton b;
    wire (b);
    b.setSize (44, 36);
    // Paints the 44 x 36 button at double scale into 88 x 72 pixels and returns both the image and
    // its gallery file.
    auto shot = [&b] (const juce::String& name)
    {
        juce::Image image (juce::Image::ARGB, 88, 72, true);
        {
            // The inner scope ends the Graphics object before the image is written, so all drawing
            // has reached the image by then.
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff10131c));
            g.addTransform (juce::AffineTransform::scale (2.0f));
            b.paintEntireComponent (g, true);
        }
        return std::make_pair (image, LookTest::writeGallery (image, "prompt_mic_" + name));
    };

    EXPECT_EQ (b.displayState(), 0);
    const auto idle = shot ("0_idle");

    b.setVoiceMode (true);
    EXPECT_EQ (b.displayState(), 1);
    const auto listening = shot ("1_listening");

    juce::FileOutputStream take (b.getTakeFile());
    // Speech starts at the fifth loud tick and the first partial is due eight ticks later, so
    // eight ticks show the speaking state with no slice sent yet.
    for (int i = 0; i < 8; ++i)
    {
        const auto block = pcm (1, true);
        take.write (block.getData(), block.getSize());
        take.flush();
        b.timerCallback();
    }
    EXPECT_EQ (b.displayState(), 2);
    const auto speaking = shot ("2_speaking");

    // The slice is still in flight when the mode goes off, which gives state 3 instead of idle.
    // The loop is not run in between, so no answer can arrive and end that state early.
    b.sendSlice (0, 1000, false);
    b.setVoiceMode (false);
    EXPECT_EQ (b.displayState(), 3);
    const auto transcribing = shot ("3_transcribing");

    // The glyph takes the state's colour: grey idle, green, pink, accent.
    auto glyphColour = [&] (const juce::Image& image)
    {
        for (int y = 20; y < 50; ++y)
            if (image.getPixelAt (44, y).getBrightness() > 0.4f)
                return image.getPixelAt (44, y);
        return juce::Colour();
    };
    // Channels are compared with each other and not with exact values, so a shade may change as
    // long as the hue still tells the states apart.
    EXPECT_GT (glyphColour (listening.first).getGreen(), glyphColour (listening.first).getRed());
    EXPECT_GT (glyphColour (speaking.first).getRed(), glyphColour (speaking.first).getGreen());
    EXPECT_GT (glyphColour (transcribing.first).getBlue(), glyphColour (transcribing.first).getRed());
    EXPECT_LT (glyphColour (idle.first).getSaturation(), glyphColour (listening.first).getSaturation());
    EXPECT_TRUE (transcribing.second.existsAsFile()) << transcribing.second.getFullPathName();
}

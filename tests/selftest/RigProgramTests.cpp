// The real vexadaw --snapshot playing the rig and ghost scenes, started as a
// child process under the test's own Xvfb on a copy of fixture_root with a
// temporary HOME: the state lines each scene prints, the files the ghost
// stages leave behind, and that a run never merges a take over a song of a
// root that was not prepared for it. Each TEST is its own ctest entry, so
// they run in parallel.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>

namespace
{
// The build supplies these paths as macros. They should be absolute, because run() changes the
// working directory of the test process.
const juce::File program (VEXADAW_PROGRAM);
const juce::File fixture (VEXADAW_SNAP_FIXTURE);
const juce::File ghostTakes (VEXADAW_GHOST_TAKES);
const juce::File repository (VEXADAW_REPOSITORY);
const juce::File linkPeer (VEXADAW_LINK_PEER);

struct Lines
{
    juce::StringArray lines;
    // Stays false when the program could not be started or did not exit within the timeout, so
    // tests assert it before they read any lines.
    bool finished = false;

    // Matches keep the order they were printed in, and the tests index into them on that basis.
    // The prefix decides what is counted: "[ghost-e2e] " also takes refusal lines, while
    // "[ghost-e2e] stage=" leaves them out.
    juce::StringArray withPrefix (const juce::String& prefix) const
    {
        juce::StringArray found;
        for (const auto& l : lines)
            if (l.startsWith (prefix))
                found.add (l);
        return found;
    }
    juce::String all() const { return lines.joinIntoString ("\n"); }
};

/** key=value items of a state line after its prefix. */
juce::StringPairArray items (const juce::String& line)
{
    juce::StringPairArray values;
    juce::StringArray tokens;
    // The quote character keeps a quoted value with spaces in one token, and the quotes stay part
    // of the value. Each token is cut at its first equals sign, so labels=A,B gives labels and
    // A,B. Tokens without one, such as the tag in brackets, are skipped.
    tokens.addTokens (line, " ", "\"");
    for (const auto& t : tokens)
        if (t.contains ("="))
            values.set (t.upToFirstOccurrenceOf ("=", false, false), t.fromFirstOccurrenceOf ("=", false, false));
    // Looking up a key that was not printed gives an empty string, which reads as 0 when converted
    // to a number. If a key occurs twice, the later value wins.
    return values;
}

/** A copied fixture root, a home and a working folder of their own. */
struct RigRun
{
    // createTempFile only picks an unused path and creates nothing. base must stay declared before
    // the three members below, as their initialisers use it.
    juce::File base = juce::File::createTempFile ("rig-run");
    juce::File root = base.getChildFile ("root");
    juce::File home = base.getChildFile ("home");
    juce::File work = base.getChildFile ("work");

    // Copies the fixture so that a scene can write to its songs without changing the repository.
    // work has to exist before run() makes it the working directory.
    RigRun()
    {
        fixture.copyDirectoryTo (root);
        home.createDirectory();
        work.createDirectory();
    }
    // Also runs when an ASSERT leaves the test early, so everything a test wants to read from the
    // root must be read while its RigRun is alive.
    ~RigRun() { base.deleteRecursively(); }

    juce::File songs() const { return root.getChildFile ("songs"); }
    juce::File song() const { return songs().getChildFile ("snapdemo.json"); }
    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }

    // Puts snapdemo.s1.json to snapdemo.s3.json beside the song. Call it before run() when a ghost
    // scene is meant to merge; without these files the merge at stage 5 is refused, which one test
    // below relies on.
    void prepareTakeVersions() const
    {
        for (int k = 1; k <= 3; ++k)
        {
            const auto name = "snapdemo.s" + juce::String (k) + ".json";
            ghostTakes.getChildFile (name).copyFileTo (songs().getChildFile (name));
        }
    }

    // Changes the environment of the test process itself, since the child inherits it and
    // juce::ChildProcess takes no environment of its own. Nothing is put back afterwards; the next
    // call starts by clearing the list below.
    Lines run (const std::map<std::string, juce::String>& vars, int timeoutMs = 120000)
    {
        // Clears each rig switch first, so that neither the caller's shell nor an earlier run() in
        // the same test turns on a second scene. A new switch used by a test belongs in this list
        // too.
        for (auto* v : { "VEXADAW_SNAP_GHOST", "VEXADAW_SNAP_CARDS", "VEXADAW_SNAP_STAGE_MS", "VEXADAW_SNAP_PUNCHPLAY",
                         "VEXADAW_SNAP_JAMSTRIP", "VEXADAW_SNAP_PLAYBENCH", "VEXADAW_SNAP_CHRONICLE",
                         "VEXADAW_SNAP_BLIND", "VEXADAW_SNAP_CLOCK", "VEXADAW_SNAP_LINK", "VEXADAW_SNAP_RECAUDIO",
                         "VEXADAW_SNAP_JAMLIVE", "VEXADAW_SNAP_VOICE", "VEXADAW_VOICE_FEED", "VEXADAW_SNAP_AGENTMODE",
                         "VEXADAW_IPC", "VEXADAW_VOICE_FAKEREC", "VEXADAW_VOICE_SCENARIO" })
            ::unsetenv (v);
        ::setenv ("VEXADAW_SNAPSHOT", "1", 1);
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("VEXADAW_SONG", "snapdemo", 1);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // Applied after the defaults, so a test can override any of them, VEXADAW_SONG for
        // instance.
        for (const auto& [name, value] : vars)
            ::setenv (name.c_str(), value.toRawUTF8(), 1);

        // The child gets the relative folder "shots" and inherits the working directory, so its
        // pictures land in work/shots, where shot() looks.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        work.setAsCurrentWorkingDirectory();
        juce::ChildProcess process;
        Lines result;
        // Only standard output is captured, so the state lines have to be printed there to be seen
        // by withPrefix().
        if (process.start (juce::StringArray{ program.getFullPathName(), "--snapshot", "shots" },
                           juce::ChildProcess::wantStdOut))
        {
            // Reads until the child closes its output, which keeps a full pipe from stalling it.
            // The wait that follows then covers the exit itself.
            const auto output = process.readAllProcessOutput();
            result.finished = process.waitForProcessToFinish (timeoutMs);
            result.lines.addLines (output);
        }
        // Restored before returning, as the destructor of RigRun will delete the folder the
        // process would otherwise still be standing in.
        previous.setAsCurrentWorkingDirectory();
        return result;
    }

    bool shot (const juce::String& name) const { return work.getChildFile ("shots/" + name).existsAsFile(); }
};
} // namespace

//==============================================================================
// The ghost stages

TEST (RigProgram, GhostKeepPathMergesTheFinishedTakeAndCleansUp)
{
    RigRun r;
    r.prepareTakeVersions();
    const auto result = r.run ({ { "VEXADAW_SNAP_GHOST", "1" }, { "VEXADAW_SNAP_CARDS", "1" } });
    ASSERT_TRUE (result.finished) << result.all();

    const auto dumps = result.withPrefix ("[ghost-e2e] ");
    // The prefix would also match a refusal line, so exactly six matches means that each stage
    // printed once and no merge was refused.
    ASSERT_EQ (dumps.size(), 6) << result.all();
    // Stages in the order they are printed: 6 comes before 5, because stage 5 is the KEEP that
    // ends the take and stage 6 still needs it.
    const int order[] = { 1, 2, 3, 4, 6, 5 };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (dumps[i].startsWith ("[ghost-e2e] stage=" + juce::String (order[i]) + " baseTracks=")) << dumps[i];
        EXPECT_TRUE (r.shot ("ghost_stage" + juce::String (order[i]) + ".png")) << order[i];
    }
    EXPECT_EQ (result.withPrefix ("[cards] stage=").size(), 6);

    // Takes the position in dumps, not the stage number: stage (4) is stage 6 and stage (5) is
    // stage 5.
    auto stage = [&] (int i) { return items (dumps[i]); };
    EXPECT_EQ (stage (0)["streaming"], "1") << dumps[0];
    EXPECT_EQ (stage (0)["pending"], "0") << dumps[0];
    // Only the two agent receipts reach the rails; the one by hand does not.
    EXPECT_EQ (stage (0)["railFx"], "1") << dumps[0];
    EXPECT_EQ (stage (0)["railMaster"], "1") << dumps[0];
    EXPECT_EQ (stage (1)["earsHas"], "1") << dumps[1];
    EXPECT_EQ (stage (1)["earsLufs"], "-12.4") << dumps[1];
    EXPECT_EQ (stage (3)["pending"], "1") << dumps[3];
    EXPECT_EQ (stage (3)["earsLufs"], "-11.9") << dumps[3];
    EXPECT_EQ (stage (3)["rollVis"], "1") << dumps[3];
    EXPECT_EQ (stage (4)["rollRO"], "1") << "stage 6 shows the take's track read-only: " << dumps[4];
    EXPECT_EQ (stage (5)["pending"], "0") << dumps[5];
    // Stages 4 and 6 held one added note of bass and of keys back: KEEP
    // took them out of the take file before the stage merged it.
    EXPECT_EQ (stage (3)["hunkDrops"], "1") << dumps[3];
    EXPECT_EQ (stage (4)["hunkDrops"], "2") << dumps[4];
    // The version-3 take has 22 bass notes and one was held back, which leaves 21.
    EXPECT_EQ (stage (5)["bassNotes"], "21") << "the merged take is what the song shows: " << dumps[5];
    EXPECT_EQ (stage (5)["leadNotes"], "33") << dumps[5];

    // The song file is the version-3 take less the two held-back notes (the
    // model was not saved over it when the take's roll closed); both take
    // files are gone; the events end accepted.
    const auto merged = juce::JSON::parse (r.song()),
               three = juce::JSON::parse (r.songs().getChildFile ("snapdemo.s3.json"));
    ASSERT_EQ (merged["tracks"].size(), 4);
    // Note counts by track index. Track 1 is the bass with 22 - 1 = 21 notes, and track 2 has the
    // same 33 that stage 5 reported as leadNotes.
    const int expected[] = { 32, 21, 33, 4 };
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (merged["tracks"][t]["notes"].size(), expected[t]) << t;
    // The prepared version file still has all 22 notes, so the held-back note was taken out of the
    // working take and not out of its source.
    EXPECT_EQ (three["tracks"][1]["notes"].size(), 22);
    EXPECT_FALSE (r.songs().getChildFile ("_prop_snapdemo.json").exists());
    EXPECT_FALSE (r.songs().getChildFile ("_prop_snapdemo.ghost.json").exists());
    EXPECT_FALSE (r.songs().getChildFile ("_prop_snapdemo.base").exists()) << "the take's base goes with the KEEP";
    juce::StringArray events;
    // trimEnd drops the final line feed, which would otherwise add an empty last entry and make
    // the check of the last event fail.
    events.addLines (r.ipc().getChildFile ("events.jsonl").loadFileAsString().trimEnd());
    ASSERT_FALSE (events.isEmpty());
    // Compared as raw text, so key order and spacing count as well. The id comes from the stage
    // line of the same run because it is not known beforehand.
    EXPECT_EQ (events[events.size() - 1],
               "{\"kind\":\"accepted\",\"t\":1,\"song\":\"snapdemo\",\"id\":" + stage (5)["reqId"] + "}")
        << "the KEEP's own request id echoed";
    juce::StringArray receipts;
    // Trimmed for the same reason as the events: with a final line feed left in, three receipts
    // would count as four.
    receipts.addLines (r.ipc().getChildFile ("receipts.jsonl").loadFileAsString().trimEnd());
    EXPECT_EQ (receipts.size(), 3) << "all three receipts are written";
}

TEST (RigProgram, AGhostRunOnAnUnpreparedRootMergesNothing)
{
    RigRun r;
    // Read as text before the run so that the comparison at the end also catches a rewrite that
    // keeps the music but changes the formatting.
    const auto before = r.song().loadFileAsString();
    const auto result = r.run ({ { "VEXADAW_SNAP_GHOST", "1" }, { "VEXADAW_SNAP_STAGE_MS", "60" } });
    ASSERT_TRUE (result.finished) << result.all();
    // This line is printed in addition to the stage lines. Its prefix differs from "[ghost-e2e]
    // stage=", so the two counts below do not overlap.
    const auto refused = result.withPrefix ("[ghost-e2e] refused stage=5");
    EXPECT_EQ (refused.size(), 1) << result.all();
    EXPECT_EQ (result.withPrefix ("[ghost-e2e] stage=").size(), 6) << "every stage still prints its line";
    EXPECT_EQ (r.song().loadFileAsString(), before) << "the user's song is untouched";
}

TEST (RigProgram, GhostRejectPathSendsTheNote)
{
    RigRun r;
    r.prepareTakeVersions();
    const auto result = r.run ({ { "VEXADAW_SNAP_GHOST", "reject" } });
    ASSERT_TRUE (result.finished) << result.all();
    const auto dumps = result.withPrefix ("[ghost-e2e] ");
    ASSERT_EQ (dumps.size(), 7) << result.all();
    // Stage 7 is printed twice, and 11 comes before 10. The space after the number in the check
    // keeps "stage=1 " from matching stage 10 or 11.
    const int order[] = { 1, 7, 8, 9, 7, 11, 10 };
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE (dumps[i].startsWith ("[ghost-e2e] stage=" + juce::String (order[i]) + " ")) << dumps[i];

    // By the order above, index 2 is stage 8, after the first PASS, and index 3 is stage 9, after
    // the second.
    const auto armed = items (dumps[2]), sent = items (dumps[3]);
    EXPECT_EQ (armed["pending"], "1") << dumps[2];
    EXPECT_EQ (armed["deckArmed"], "1") << "the first PASS arms the note: " << dumps[2];
    EXPECT_EQ (sent["deckArmed"], "0") << dumps[3];
    EXPECT_EQ (sent["reqReason"], "1") << "the second PASS sends the reject with its note: " << dumps[3];
    EXPECT_NE (sent["reqType"], "-") << dumps[3];
    const auto request = r.ipc().getChildFile ("request.json").loadFileAsString();
    EXPECT_TRUE (request.contains ("too bright, lost the groove") || request.contains ("\"reason\"")) << request;
    // Unlike the KEEP, which deletes this file, a reject must leave it in the songs folder.
    EXPECT_TRUE (r.songs().getChildFile ("_prop_snapdemo.json").existsAsFile()) << "the reject path leaves the take";
}

//==============================================================================
// The short rigs

TEST (RigProgram, PunchProbeCrossesToThePunchAndRefusesALateOne)
{
    RigRun r;
    const auto result = r.run ({ { "VEXADAW_SNAP_PUNCHPLAY", "1" } });
    ASSERT_TRUE (result.finished);
    const auto line = result.withPrefix ("[punchplay] ");
    ASSERT_EQ (line.size(), 1) << result.all();
    auto v = items (line[0]);
    EXPECT_EQ (v["armed"], "1") << line[0];
    // The signal goes from 0.5 before the punch to -0.5 after it, so the sign alone tells which of
    // the two is sounding. A key missing from the line would read as 0 and fail both checks.
    EXPECT_NEAR (v["pre"].getDoubleValue(), 0.5, 0.01) << line[0];
    EXPECT_NEAR (v["post"].getDoubleValue(), -0.5, 0.01) << line[0];
    // Any crossing from 43300 to 44900 passes.
    EXPECT_NEAR (v["crossAt"].getIntValue(), 44100, 800) << line[0];
    EXPECT_EQ (v["lateDrop"], "1") << line[0];
    // The tail phrase rings under the next one at half gain.
    EXPECT_NEAR (v["tailHead"].getDoubleValue(), 0.25, 0.01) << line[0];
    EXPECT_TRUE (r.ipc().getChildFile ("punchplay/phrase.wav").existsAsFile());
}

TEST (RigProgram, JamStripShowsThreePhrasesAPunchAndTwoVibeSteps)
{
    RigRun r;
    const auto result = r.run ({ { "VEXADAW_SNAP_JAMSTRIP", "1" } });
    ASSERT_TRUE (result.finished);
    const auto line = result.withPrefix ("[jamstrip] ");
    // Exactly one line is expected, so a scene that printed its state twice would fail here before
    // any value is read.
    ASSERT_EQ (line.size(), 1) << result.all();
    auto v = items (line[0]);
    EXPECT_EQ (v["blocks"], "3") << line[0];
    EXPECT_EQ (v["punches"], "1") << line[0];
    EXPECT_EQ (v["repeats"], "1") << "setPhrase's last argument is the repeat flag: " << line[0];
    EXPECT_EQ (v["liveVis"], "1") << line[0];
    EXPECT_EQ (v["stripVis"], "1") << line[0];
    EXPECT_EQ (v["vibeIdx"], "2") << line[0];
    EXPECT_TRUE (r.shot ("jamstrip.png"));
}

TEST (RigProgram, PlayBenchClampsItsSecondsAndStops)
{
    RigRun r;
    // The counter is an unsigned 32-bit value, so the subtraction below stays right even if it
    // wraps during the run.
    const auto started = juce::Time::getMillisecondCounter();
    const auto result = r.run ({ { "VEXADAW_SNAP_PLAYBENCH", "2" } });
    const auto seconds = (juce::Time::getMillisecondCounter() - started) / 1000.0;
    ASSERT_TRUE (result.finished);
    // Only a lower bound is checked, 7.5 s for the whole run. A slow start makes the run longer
    // and cannot fail the test, while playing just the 2 s asked for would fall short unless the
    // rest took 5.5 s.
    EXPECT_GE (seconds, 2.5 + 5.0) << "\"2\" plays the least, 5 s";
}

TEST (RigProgram, ChronicleCountsTheChatBeforeAndAfterTheSwitch)
{
    RigRun r;
    // The switch needs a second song to go to. A copy under another name is enough, since the
    // lines are told apart by song name.
    r.song().copyFileTo (r.songs().getChildFile ("other.json"));
    const auto result = r.run ({ { "VEXADAW_SNAP_CHRONICLE", "other" } });
    ASSERT_TRUE (result.finished);
    const auto lines = result.withPrefix ("[chronicle] ");
    ASSERT_EQ (lines.size(), 2) << result.all();
    EXPECT_TRUE (lines[0].startsWith ("[chronicle] stage=boot song=snapdemo user=")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("[chronicle] stage=switch song=other user=")) << lines[1];
    EXPECT_TRUE (r.shot ("chronicle_replay.png"));

    // A second run with a fresh root. From the songs folder this path would lead back to an
    // existing song, yet the switch line must still name plain snapdemo and not the path.
    RigRun missing;
    const auto stays = missing.run ({ { "VEXADAW_SNAP_CHRONICLE", "../songs/snapdemo" } });
    EXPECT_TRUE (stays.withPrefix ("[chronicle] stage=switch song=snapdemo ").size() == 1) << stays.all();
}

TEST (RigProgram, BlindPickSendsPickVariantWithLabelA)
{
    RigRun r;
    const auto result = r.run ({ { "VEXADAW_SNAP_BLIND", "1" } });
    ASSERT_TRUE (result.finished);
    const auto lines = result.withPrefix ("[blind] ");
    ASSERT_EQ (lines.size(), 2) << result.all();
    // The first line is the state before the pick, where "-" stands for no choice yet, and the
    // second is the state after it.
    auto before = items (lines[0]), after = items (lines[1]);
    EXPECT_EQ (before["labels"], "A,B") << lines[0];
    EXPECT_EQ (before["picked"], "-") << lines[0];
    EXPECT_EQ (before["hitsPick"], "2") << lines[0];
    EXPECT_EQ (after["picked"], "A") << lines[1];
    EXPECT_EQ (after["req_pick"], "1") << lines[1];
    EXPECT_EQ (after["req_label"], "1") << lines[1];
    EXPECT_TRUE (r.shot ("blind_card.png") && r.shot ("blind_picked.png"));
}

TEST (RigProgram, ClockFindsNoMidiOutputHereAndStillRolls)
{
    RigRun r;
    const auto result = r.run ({ { "VEXADAW_SNAP_CLOCK", "no such synth" } });
    ASSERT_TRUE (result.finished);
    // Compares the whole list, so text, order and count all have to match: the missing output is
    // reported first and the transport rolls regardless.
    EXPECT_EQ (result.withPrefix ("[clock] "),
               juce::StringArray ({ "[clock] NO midi out matching \"no such synth\"", "[clock] transport rolling" }))
        << result.all();
}

TEST (RigProgram, LinkTraceSeesTheSecondPeerAndDrivesItsTempo)
{
    // The peer stays until the rig has run, however long that takes here.
    const juce::TemporaryFile stop;
    juce::ChildProcess peer;
    // The peer has to be running before the rig starts. The temporary file is only a name at this
    // point; creating it later tells the peer to leave.
    ASSERT_TRUE (peer.start (juce::StringArray{ linkPeer.getFullPathName(), "300", stop.getFile().getFullPathName() }));

    RigRun r;
    const auto result = r.run ({ { "VEXADAW_SNAP_LINK", "drive:128" } });
    ASSERT_TRUE (result.finished);
    const auto lines = result.withPrefix ("[link] ");
    // One line for each step, t0 to t11, so the index into lines is also the step number.
    ASSERT_EQ (lines.size(), 12) << result.all();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (lines[i].startsWith ("[link] t" + juce::String (i) + " peers=")) << lines[i];
    EXPECT_EQ (items (lines[11])["peers"], "1") << result.all();
    // Read one step after the start and, below, two steps after the stop, which gives the
    // transport time to follow.
    EXPECT_EQ (items (lines[7])["playing"], "1") << "step 6 starts the transport: " << lines[7];
    EXPECT_EQ (items (lines[11])["playing"], "0") << "step 9 stops it: " << lines[11];

    // Has to come before the read below, which returns only when the peer has closed its output.
    ASSERT_TRUE (stop.getFile().create());
    const auto peerOut = peer.readAllProcessOutput();
    EXPECT_TRUE (peerOut.contains ("peer tempo=128.0")) << "the driven tempo reached the peer: " << peerOut;
}

TEST (RigProgram, VoiceRigSpeaksTheFeedThreeTimesIntoThePrompt)
{
    // 2.5 s of loud noise as 16 kHz 16-bit mono: the rig feeds it in real
    // time three times, with silence after each pass, to the stand-in ear.
    RigRun r;
    // The child works on the copied root, so the tools have to be there as well and not just in
    // the repository.
    repository.getChildFile ("tools").copyDirectoryTo (r.root.getChildFile ("tools"));
    const auto feed = r.base.getChildFile ("feed.raw");
    juce::MemoryOutputStream samples;
    // A fixed seed gives the same noise on every run.
    juce::Random random (1);
    // 40000 samples at 16000 a second make 2.5 s, or 80000 bytes. nextFloat() - 0.5 lies within
    // 0.5 of zero; times 0.6 and 32767 that gives peaks near 9830, well inside the range of a
    // short.
    for (int i = 0; i < 40000; ++i)
        samples.writeShort ((short)((random.nextFloat() - 0.5f) * 0.6f * 32767.0f));
    ASSERT_TRUE (feed.replaceWithData (samples.getData(), samples.getDataSize()));
    const auto scenario = r.base.getChildFile ("scenario.json");
    scenario.replaceWithText (R"({"text": "make the bass darker"})");

    const auto result = r.run ({ { "VEXADAW_SNAP_VOICE", "1" },
                                 { "VEXADAW_VOICE_FEED", feed.getFullPathName() },
                                 { "VEXADAW_VOICE_FAKEREC", "1" },
                                 { "VEXADAW_VOICE_SCENARIO", scenario.getFullPathName() } });
    ASSERT_TRUE (result.finished);
    // The longer prefix picks the summary line alone, so other lines tagged [voice] do not disturb
    // the count.
    const auto lines = result.withPrefix ("[voice] mode=");
    ASSERT_EQ (lines.size(), 1) << result.all();
    auto v = items (lines[0]);
    EXPECT_EQ (v["mode"], "1") << lines[0];
    EXPECT_EQ (v["finals"], "3") << "one final transcript a pass: " << lines[0];
    EXPECT_GT (v["folds"].getIntValue(), 1) << lines[0];
    EXPECT_EQ (v["realtime"], "1") << "words landed while the second pass was spoken: " << lines[0];
    EXPECT_EQ (v["request"], "0") << "voice fills the prompt; Send stays the user's: " << lines[0];
    EXPECT_TRUE (lines[0].contains ("prompt=\"make the bass darker make the bass darker make the bass darker\""))
        << lines[0];
    EXPECT_TRUE (r.shot ("voice.png"));
}

//==============================================================================
// Recording on a JACK dummy server (run under tests/engine/run_with_jack.sh)
// and a live jam with the band's stand-in.

TEST (RigProgram, RecordingOnTheJackDummyAddsASilentTake)
{
    RigRun r;
    auto song = juce::JSON::parse (r.song());
    // Points at the array inside song and not at a copy, so the track added below is part of what
    // is written back.
    auto* tracks = song["tracks"].getArray();
    ASSERT_NE (tracks, nullptr);
    // The raw pointers are reference counted and get their owner when they are wrapped in a
    // juce::var, here and for source.
    auto* mic = new juce::DynamicObject();
    mic->setProperty ("name", "mic");
    auto* source = new juce::DynamicObject();
    source->setProperty ("kind", "audio");
    mic->setProperty ("source", juce::var (source));
    mic->setProperty ("notes", juce::Array<juce::var>());
    tracks->add (juce::var (mic));
    r.song().replaceWithText (juce::JSON::toString (song));

    const auto result = r.run ({ { "VEXADAW_SNAP_RECAUDIO", "1" } });
    ASSERT_TRUE (result.finished);
    const auto lines = result.withPrefix ("[recaudio] ");
    ASSERT_EQ (lines.size(), 2) << result.all();
    // The same lane has to appear again as armed in the second line: the track found is the one
    // that records.
    EXPECT_EQ (items (lines[0])["audioLane"], "4") << lines[0];
    auto v = items (lines[1]);
    EXPECT_EQ (v["armed"], "4") << lines[1];
    EXPECT_EQ (v["added"], "1") << lines[1];
    // The path is relative to the root, which is how it is resolved below to check that the take
    // is on disk.
    EXPECT_TRUE (v["file"].startsWith ("songs/takes/")) << lines[1];
    EXPECT_GT (v["bytes"].getLargeIntValue(), 44) << lines[1];
    EXPECT_EQ (v["jsonClips"], "1") << lines[1];
    EXPECT_TRUE (r.root.getChildFile (v["file"]).existsAsFile()) << lines[1];
}

TEST (RigProgram, LiveJamPlaysTheBandStandInToItsEnd)
{
    RigRun r;
    repository.getChildFile ("tools").copyDirectoryTo (r.root.getChildFile ("tools"));
    // Allows 200 s in place of the default 120 s.
    const auto result = r.run ({ { "VEXADAW_SNAP_JAMLIVE", "1" } }, 200000);
    ASSERT_TRUE (result.finished);
    const auto lines = result.withPrefix ("[jamlive] ");
    // The number of lines in between is left open; only the first, the last and at least one flip
    // are fixed.
    ASSERT_GE (lines.size(), 2) << result.all();
    EXPECT_TRUE (lines[0].startsWith ("[jamlive] begin btn=")) << lines[0];
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("[jamlive] done ")) << result.all();
    EXPECT_FALSE (result.withPrefix ("[jamlive] flip ").isEmpty()) << result.all();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The result becomes the exit code, which is how ctest learns of a failure.
    return RUN_ALL_TESTS();
}

// The rigs' and ghost stages' building blocks without the program: the test
// WAV files, the punch-in probe's measurements on the real offline jam
// player, the canned agent events and receipts, the ghost state line, the
// prepared-take guard, Link values and the voice feed.
#include "arrange/JamPlayer.h"
#include "selftest/GhostStage.h"
#include "selftest/Rigs.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace vexadaw;
using namespace vexadaw::selftest;

namespace
{
// createTempFile only picks a free name, so the constructor makes the folder itself. The
// destructor removes it with its contents, also when an ASSERT leaves a test early.
struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("rigparts");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    // release() hands the stream over to the reader, and true has it deleted if the data can't be
    // opened as WAV; the result is then null.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}
} // namespace

TEST (RigWavFiles, LevelFilesHoldTheirLevelsOnBothChannelsAndReplaceAnOlderFile)
{
    TempFolder t;
    const auto one = t.dir.getChildFile ("one.wav"), two = t.dir.getChildFile ("two.wav");
    // Old content in place shows that the writer replaces the file. If it appended, the text would
    // stand before the WAV header and the file couldn't be read.
    one.replaceWithText ("an older file that is much longer than nothing at all");
    ASSERT_TRUE (writeLevelWav (one, -0.5f, 1.0));
    // 0.50001 s is 22050.441 frames at 44100 Hz, so the second level must give 22050.
    ASSERT_TRUE (writeTwoLevelWav (two, 0.5f, 1.0, 0.25f, 0.50001));

    auto r = readWav (one);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->sampleRate, 44100.0);
    EXPECT_EQ (r->numChannels, 2u);
    EXPECT_EQ (r->bitsPerSample, 16u);
    EXPECT_EQ (r->lengthInSamples, 44100);

    auto r2 = readWav (two);
    ASSERT_NE (r2, nullptr);
    EXPECT_EQ (r2->lengthInSamples, 44100 + 22050) << "frame counts are truncated";
    juce::AudioBuffer<float> b (2, (int)r2->lengthInSamples);
    r2->read (&b, 0, b.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        // One 16-bit step is about 0.00003, so 0.0001 leaves room for rounding. Samples 44099 and
        // 44100 are the last of the first level and the first of the second.
        EXPECT_NEAR (b.getSample (ch, 0), 0.5f, 1e-4f);
        EXPECT_NEAR (b.getSample (ch, 44099), 0.5f, 1e-4f);
        EXPECT_NEAR (b.getSample (ch, 44100), 0.25f, 1e-4f);
        EXPECT_NEAR (b.getSample (ch, b.getNumSamples() - 1), 0.25f, 1e-4f);
    }
}

TEST (RigPunchProbe, MeasuresAStepAndAnEmptyRun)
{
    std::vector<float> s (89088, 0.5f);
    for (size_t i = 44100; i < s.size(); ++i)
        s[i] = -0.5f;
    // The drop from 0.5 to -0.5 gives a largest jump of 1.0, and crossAt is the index of the first
    // sample past the sign change.
    const auto m = measurePunch (s);
    EXPECT_NEAR (m.pre, 0.5, 1e-9);
    EXPECT_NEAR (m.post, -0.5, 1e-9);
    EXPECT_EQ (m.crossAt, 44100);
    EXPECT_NEAR (m.maxStep, 1.0, 1e-9);

    // One sample has no neighbour to compare and no sign change, hence 0 and -1. A short run
    // lowers the mean instead of shrinking the divisor, so pre is 0.1 / 17640.
    const auto none = measurePunch ({ 0.1f });
    EXPECT_EQ (none.crossAt, -1);
    EXPECT_EQ (none.maxStep, 0.0);
    EXPECT_NEAR (none.pre, 0.1 / 17640, 1e-12) << "the divisor stays when the samples run out";
}

TEST (RigPunchProbe, TheOfflineJamPlayerPunchesHalfWayAndRefusesALatePunch)
{
    TempFolder t;
    const auto phrase = t.dir.getChildFile ("phrase.wav"), punch = t.dir.getChildFile ("punch.wav");
    ASSERT_TRUE (writeLevelWav (phrase, 0.5f, 2.0));
    ASSERT_TRUE (writeLevelWav (punch, -0.5f, 1.0));

    JamPlayer player (nullptr);
    player.offline = true;
    ASSERT_TRUE (player.enqueuePhrase (phrase, 0.0));
    EXPECT_TRUE (player.queuePunch (0, 0.5, punch, 0.0)) << "0.5 is half of the phrase";
    player.prepareToPlay (512, 44100.0);
    // 174 blocks of 512 are 89088 samples, more than the 88200 of the two-second phrase. The
    // phrase has therefore ended when the second queuePunch comes, which must be refused.
    const auto s = pullChannelZero (player, 174, 512);
    ASSERT_EQ (s.size(), 89088u);
    EXPECT_FALSE (player.queuePunch (0, 0.0, punch, 0.0)) << "the phrase is over";

    const auto m = measurePunch (s);
    EXPECT_NEAR (m.pre, 0.5, 0.01);
    EXPECT_NEAR (m.post, -0.5, 0.01);
    // The punch is due at one second, sample 44100. The crossfade may move the sign change, but by
    // no more than its own length to either side. A hard cut would show a jump near 1.0 in
    // maxStep.
    EXPECT_GE (m.crossAt, 44100 - JamPlayer::crossfadeSamples);
    EXPECT_LE (m.crossAt, 44100 + JamPlayer::crossfadeSamples);
    EXPECT_LT (m.maxStep, 0.01) << "the punch crossfades instead of jumping";
    EXPECT_LT (s[(size_t)m.crossAt], 0.0f);
    EXPECT_GE (s[(size_t)m.crossAt - 1], 0.0f);

    const auto line = punchLine (true, m, true, measureTail ({}));
    EXPECT_TRUE (line.startsWith ("[punchplay] armed=1 pre=0.500 post=-0.500 maxStep=0.00")) << line;
    EXPECT_TRUE (line.contains (" lateDrop=1 tailHead=0.000 tailMix=0.000 tailAfter=0.000")) << line;
}

TEST (RigTail, SpansStopAtTheEndWhileTheDivisorStays)
{
    std::vector<float> t (50000, 1.0f);
    const auto m = measureTail (t);
    EXPECT_NEAR (m.head, 1.0, 1e-9);
    // The mix span begins at sample 46305, so only 3695 samples are left for a divisor of 17640,
    // about 0.209. The last span gets no samples and stays 0.
    EXPECT_NEAR (m.mix, (50000.0 - 46305.0) / 17640.0, 1e-9);
    EXPECT_EQ (m.after, 0.0);
}

TEST (RigLink, OnlyADriveValueDrivesTheTempo)
{
    // The value has to begin with drive: in lower case; a space before the number is accepted. The
    // other values give an empty optional, which can't be confused with a tempo of 0.
    const struct
    {
        const char* value;
        std::optional<double> tempo;
    } cases[] = {
        { "drive:128", 128.0 }, { "drive: 97.5", 97.5 },       { "1", std::nullopt },
        { "", std::nullopt },   { "Drive:120", std::nullopt }, { "watch drive:120", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (linkDriveTempo (c.value), c.tempo) << c.value;
    EXPECT_EQ (linkLine (0, 1, 120.0, false), "[link] t0 peers=1 bpm=120.0 playing=0");
}

// The lines are compared as whole text, so key order, missing spaces and number format are all
// part of what is checked.
TEST (GhostEvents, AreCompactWithTheirKeysInOrder)
{
    EXPECT_EQ (ghostEvents::action(), "{\"kind\":\"action\",\"tool\":\"surgical_edit\",\"family\":\"notes\","
                                      "\"summary\":\"bass bars 1-4 - +6 notes\",\"track\":\"bass\"}");
    EXPECT_EQ (ghostEvents::progress ("_prop_s"),
               "{\"kind\":\"proposal_progress\",\"proposal\":\"_prop_s\",\"ghost\":\"_prop_s.ghost\"}");
    EXPECT_EQ (ghostEvents::analysis (-2.1, -12.4),
               "{\"kind\":\"analysis\",\"which\":\"proposal\",\"peak\":-2.1,\"clipped\":0,\"lufs\":-12.4}");
    EXPECT_EQ (ghostEvents::accepted ("a \"b\"", 7),
               "{\"kind\":\"accepted\",\"t\":1,\"song\":\"a \\\"b\\\"\",\"id\":7}");

    const auto receipts = ghostEvents::stageOneReceipts ("s", "");
    ASSERT_EQ (receipts.size(), 3);
    EXPECT_EQ (receipts[0], "{\"ts\":1,\"song\":\"s\",\"tool\":\"set_track_fx\",\"fields\":[\"track:kick:fx\"],"
                            "\"track_wild\":[],\"summary\":\"rig: chain probe\"}")
        << "a song without tracks names the track kick";
    EXPECT_EQ (receipts[2], "{\"ts\":1,\"song\":\"s\",\"tool\":\"hand_probe\",\"fields\":[\"track:kick:fx\"],"
                            "\"origin\":\"hand\",\"summary\":\"must be skipped\"}");
    EXPECT_TRUE (ghostEvents::stageOneReceipts ("s", "drums")[1].contains ("\"fields\":[\"meta:master\"]"));

    const auto blind = juce::JSON::parse (ghostEvents::blindVariants ("demo"));
    EXPECT_EQ (blind["takes"][1]["label"].toString(), "B");
    EXPECT_TRUE (
        ghostEvents::blindVariants ("demo").startsWith ("{\"kind\":\"variants\",\"song\":\"demo\",\"blind\":true,"));
}

TEST (GhostEvents, AppendedLinesEndWithALineBreakAndAnUnwritableFileIsSkipped)
{
    TempFolder t;
    const auto f = t.dir.getChildFile ("events.jsonl");
    EXPECT_TRUE (appendJsonLine (f, "{\"a\":1}"));
    EXPECT_TRUE (appendJsonLine (f, "{\"b\":2}"));
    EXPECT_EQ (f.loadFileAsString(), "{\"a\":1}\n{\"b\":2}\n");
    // Missing parent folders aren't created; the line is dropped and false tells the caller.
    EXPECT_FALSE (appendJsonLine (t.dir.getChildFile ("missing/deeper/events.jsonl"), "x"));
}

TEST (GhostFilesGuard, OnlyAPreparedRootMergesAndACopyNeverHalfReplaces)
{
    TempFolder t;
    GhostFiles files{ t.dir, "demo" };
    t.dir.getChildFile ("songs").createDirectory();
    files.songFile().replaceWithText ("the user's song");
    EXPECT_FALSE (files.preparedVersionsExist());
    // Versions 1 and 3 without 2 show that a gap counts as not prepared; checking just the last
    // one would pass here.
    files.version (1).replaceWithText ("v1");
    files.version (3).replaceWithText ("v3");
    EXPECT_FALSE (files.preparedVersionsExist()) << "all three versions are needed";
    files.version (2).replaceWithText ("v2");
    EXPECT_TRUE (files.preparedVersionsExist());
    EXPECT_FALSE ((GhostFiles{ t.dir, "" }).preparedVersionsExist());
    EXPECT_TRUE (files.refusalLine (5).startsWith ("[ghost-e2e] refused stage=5"));

    // A missing source must leave the target as it was, which the next line checks: the user's
    // song survives a failed copy.
    EXPECT_FALSE (copyReplacing (files.take(), files.songFile())) << "no take to copy";
    EXPECT_EQ (files.songFile().loadFileAsString(), "the user's song");
    EXPECT_TRUE (copyReplacing (files.version (3), files.songFile()));
    EXPECT_EQ (files.songFile().loadFileAsString(), "v3");
    EXPECT_EQ (files.ghost().getFileName(), "_prop_demo.ghost.json");
}

TEST (GhostDumpLine, KeepsItsKeyOrderAndWritesLanes)
{
    GhostDump d;
    d.stage = 4;
    d.earsLufs = -11.94;
    d.reqId = "3";
    // The flag decides whether counts are written: false gives kick:-:h64, true gives +6/-1. An
    // empty name prints as a question mark.
    d.laneItems.push_back ({ "kick", false, 0, 0, 64 });
    d.laneItems.push_back ({ "", true, 6, 1, 80 });
    const auto text = d.text();

    const char* const keys[] = {
        "stage",        "baseTracks", "lanes",     "actionCards", "toolPills",  "ghostLanes", "streaming",
        "pending",      "rulerBeats", "deck",      "deckMode",    "deckH",      "audVis",     "acceptVis",
        "acceptInDeck", "cherryVis",  "rollVis",   "rollTrack",   "rollAdd",    "rollDel",    "earsHas",
        "earsStale",    "earsLufs",   "earsClip",  "agentMode",   "flowCards",  "flowLive",   "flowFrozen",
        "flowAdds",     "flowDrops",  "flowNames", "railFx",      "railFxLive", "railMaster", "railMasterLive",
        "railsVis",     "hunkDrops",  "bassNotes", "leadNotes",   "rollRO",     "deckArmed",  "reqId",
        "inFlight",     "reqType",    "reqReason", "reqHeldBack", "lane0",      "lane1"
    };
    juce::StringArray items;
    // Splitting at spaces works only while no value contains one; a list of names keeps to this by
    // joining them with a bar sign.
    items.addTokens (text, " ", {});
    ASSERT_EQ (items.size(), (int)std::size (keys)) << text;
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ (items[i].upToFirstOccurrenceOf ("=", false, false), keys[i]) << text;
    EXPECT_TRUE (text.contains (" earsLufs=-11.9 ")) << text;
    EXPECT_TRUE (text.contains (" flowNames=- ")) << text;
    EXPECT_TRUE (text.contains (" rollAdd=-1 rollDel=-1 ")) << text;
    EXPECT_TRUE (text.endsWith (" lane0=kick:-:h64 lane1=?:+6/-1:h80")) << text;

    d.flowNames = { "bass", "keys" };
    EXPECT_TRUE (d.text().contains (" flowNames=bass|keys ")) << d.text();
}

TEST (GhostDumpLine, ReadsTheRequestFile)
{
    TempFolder t;
    const auto f = t.dir.getChildFile ("request.json");
    const struct
    {
        const char* content; // null: no file
        const char* type;
        bool reason;
        int held;
    } cases[] = {
        { nullptr, "-", false, 0 },
        { "[1,2]", "-", false, 0 },
        { "not json", "-", false, 0 },
        { "{\"id\": 3}", "-", false, 0 },
        { "{\"type\": \"reject\", \"reason\": \"too bright\"}", "reject", true, 0 },
        { "{\"type\": \"accept\", \"held_back\": [\"a\", \"b\"]}", "accept", false, 2 },
        { "{\"type\": \"accept\", \"held_back\": \"a\"}", "accept", false, 0 },
    };
    for (const auto& c : cases)
    {
        // Deleting first keeps the previous case's content from standing in for a missing file. A
        // fresh dump for each case shows the defaults, a dash, false and 0, when the file can't be
        // used.
        f.deleteFile();
        if (c.content != nullptr)
            f.replaceWithText (c.content);
        GhostDump d;
        d.readRequest (f);
        EXPECT_EQ (d.reqType, c.type) << (c.content ? c.content : "(none)");
        EXPECT_EQ (d.reqReason, c.reason) << (c.content ? c.content : "(none)");
        // Only an array counts: two held-back entries give 2, while a plain string gives 0.
        EXPECT_EQ (d.reqHeldBack, c.held) << (c.content ? c.content : "(none)");
    }
}

TEST (GhostCards, OneItemPerCardInKeyOrder)
{
    EXPECT_EQ (cardsLine (3, {}), "[cards] stage=3 n=0");
    EXPECT_EQ (cardsLine (6, { { "bass", false, 6, 22 }, { "keys", true, 2, 34 } }),
               "[cards] stage=6 n=2 card0=bass:0:6:22 card1=keys:1:2:34");
}

TEST (VoiceFeedRig, FeedsInChunksSpeaksAgainAndEnds)
{
    TempFolder t;
    // The ipc folder doesn't exist yet, so the feed has to create it when it first writes the
    // take.
    const auto feed = t.dir.getChildFile ("feed.raw"), take = t.dir.getChildFile ("ipc/voice_take.raw");
    juce::MemoryBlock bytes (2000, true);
    feed.replaceWithData (bytes.getData(), bytes.getSize());

    VoiceFeed v;
    VoiceFeed::Observed seen;
    seen.listening = true;
    // A step appends at most 1600 bytes here: 1600, then the remaining 400, then 1600 of silence,
    // 3600 in all. The result is 0 after feeding from the file, 1 for a step without file data and
    // 2 at the end.
    EXPECT_EQ (v.step (feed, take, seen), 0);
    EXPECT_EQ (take.getSize(), 1600);
    EXPECT_EQ (v.step (feed, take, seen), 0);
    EXPECT_EQ (take.getSize(), 2000) << "the rest of the file";
    EXPECT_EQ (v.step (feed, take, seen), 1) << "no final yet: silence";
    EXPECT_EQ (take.getSize(), 3600);

    // The first final, with the file used up, starts a second pass from position 0. The prompt
    // length of 10 seen here is what the later 16 is measured against.
    seen.finals = 1;
    seen.promptLength = 10;
    EXPECT_EQ (v.step (feed, take, seen), 1);
    EXPECT_EQ (v.phase, 1);
    EXPECT_EQ (v.position, 0) << "the file is spoken again";
    seen.promptLength = 16;
    EXPECT_EQ (v.step (feed, take, seen), 0);
    EXPECT_TRUE (v.realtime) << "the prompt grew while the second pass was fed";

    // Moving the position to the end skips the steps that would feed the second pass. Phase 2 then
    // follows from folds, and the end from finals.
    v.position = feed.getSize();
    seen.folds = 2;
    EXPECT_EQ (v.step (feed, take, seen), 1);
    EXPECT_EQ (v.phase, 2);
    v.position = feed.getSize();
    seen.finals = 3;
    EXPECT_EQ (v.step (feed, take, seen), 2);

    VoiceFeed idle;
    seen.listening = false;
    idle.position = feed.getSize();
    EXPECT_EQ (idle.step (feed, take, seen), 1) << "not listening: silence, no phase change";
    EXPECT_EQ (idle.phase, 0);
}

#include "LiveTestSupport.h"

// A delta applied while the edit plays (the offline player driven block by
// block, the plan recompiled on the edit's change signal): what did not
// change keeps sounding without a break, and the change is heard from the
// next block on.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
constexpr int blockSize = 512;
constexpr int numBlocks = 200; // about 2.3 s at 44.1 kHz
constexpr int deltaBlock = 60; // the delta lands after this many blocks (beat 1.39 at 120 bpm)

/** A held pad chord and a bass line whose third note (beats 1 to 1.5) sounds across the
    block where the delta lands. */
Song playingSong()
{
    Song song;
    song.lengthBars = 2.0;
    auto pad = faustTrack ("Pad", "pad_evolve");
    pad.notes = { note (0, 6, 60), note (0, 6, 64) };
    auto bass = faustTrack ("Bass", "bass_warm");

    for (int i = 0; i < 8; ++i)
        bass.notes.push_back (note (i * 0.5, 0.5, 36 + i));

    song.tracks = { pad, bass };
    return song;
}

/** Plays an edit block by block like the transport does. */
struct LivePlayer
{
    explicit LivePlayer (Edit& e)
        : edit (e)
        , updater (e, player, options())
    {
    }

    static PlanOptions options()
    {
        PlanOptions o;
        o.blockSize = blockSize;
        return o;
    }

    /** Renders the next block; blocks[i] keeps block i. */
    void playBlock()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        player.process (block, 0, blockSize, (juce::int64)blocks.size() * blockSize, true);
        blocks.push_back (block);
    }

    Edit& edit;
    EditPlayer player;
    PlanUpdater updater;
    std::vector<juce::AudioBuffer<float>> blocks;
};

std::vector<juce::AudioBuffer<float>> playThrough (Edit& edit)
{
    LivePlayer p (edit);

    for (int i = 0; i < numBlocks; ++i)
        p.playBlock();

    return p.blocks;
}

struct PlayingDeltaTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    /** Plays A, applies the delta to B after deltaBlock blocks (delivering
        the edit's change signal as the message loop would) and plays on. */
    std::vector<juce::AudioBuffer<float>> playWithDelta (const Song& a, const Song& b, const char* classes)
    {
        auto edit = buildEdit (*engine, a, 0);
        LivePlayer live (*edit);

        for (int i = 0; i < deltaBlock; ++i)
            live.playBlock();

        juce::String why;
        EXPECT_TRUE (applyEditDelta (*edit, a, b, &why, false));
        EXPECT_EQ (why, classes);
        edit->dispatchPendingEditChange();

        for (int i = deltaBlock; i < numBlocks; ++i)
            live.playBlock();

        return live.blocks;
    }
};
} // namespace

TEST_F (PlayingDeltaTest, AFaderMoveIsHeardFromTheNextBlockWhileThePadPlaysOn)
{
    const Song a = playingSong();
    Song b = a;
    b.tracks[1].gainDb = -100.0; // the bass falls silent

    const auto live = playWithDelta (a, b, "mix");
    auto editA = buildEdit (*engine, a, 0);
    auto editB = buildEdit (*engine, b, 0);
    const auto withBass = playThrough (*editA);
    const auto padOnly = playThrough (*editB);

    for (int i = 0; i < deltaBlock; ++i)
        ASSERT_TRUE (sameBits (live[(size_t)i], withBass[(size_t)i])) << "block " << i;

    // The first block after the delta fades the bass out; from then on the
    // pad sounds exactly as in an edit that never had the bass.
    EXPECT_FALSE (sameBits (live[deltaBlock], withBass[deltaBlock]));

    for (int i = deltaBlock + 1; i < numBlocks; ++i)
        ASSERT_TRUE (sameBits (live[(size_t)i], padOnly[(size_t)i])) << "block " << i;

    EXPECT_GT (peakOf (live.back()), 0.01f);
}

TEST_F (PlayingDeltaTest, RewrittenNotesKeepTheSoundingNoteAndPlayTheNewOnesLater)
{
    const Song a = playingSong();
    Song b = a;

    // The notes from beat 3 on change; the note sounding at the delta
    // (beat 1 to 1.5) stays as it is.
    for (auto& n : b.tracks[1].notes)
        if (n.start >= 3.0)
            n.pitch += 5;

    const auto live = playWithDelta (a, b, "notes");
    auto editA = buildEdit (*engine, a, 0);
    auto editB = buildEdit (*engine, b, 0);
    const auto before = playThrough (*editA);
    const auto after = playThrough (*editB);

    for (int i = 0; i < numBlocks; ++i)
        ASSERT_TRUE (sameBits (live[(size_t)i], after[(size_t)i])) << "block " << i;

    int differing = 0;

    for (int i = 0; i < numBlocks; ++i)
        differing += sameBits (live[(size_t)i], before[(size_t)i]) ? 0 : 1;

    EXPECT_GT (differing, 20); // the new notes are heard
}

namespace
{
/** Bass with its filter cutoff at 800 under a fast, deep LFO. */
Song modulatedSong()
{
    Song song = playingSong();
    song.tracks[1].source.params = { { "cutoff", 800.0f } };
    SongModulator lfo;
    lfo.target = "tracks.Bass.source.cutoff";
    lfo.rateHz = 3.0;
    lfo.depth = 0.8;
    setModulators (song, { lfo });
    return song;
}

/** What starting playback or a render does to the plug-ins: initialise them
    afresh. */
void reinitialise (Edit& edit)
{
    PlanOptions options;
    options.blockSize = blockSize;
    PlaybackPlan::compile (edit, options)->initialisePlugins (true);
}

AutomatableParameter::Ptr cutoffOf (Edit& edit)
{
    return edit.getAudioTracks()[1]->getPluginList()[0]->getAutomatableParameterByID ("cutoff");
}
} // namespace

TEST_F (PlayingDeltaTest, AModulatedParameterKeepsItsStoredValueThroughEveryInitialise)
{
    const Song a = modulatedSong();
    auto edit = buildEdit (*engine, a, 0);
    auto cutoff = cutoffOf (*edit);
    ASSERT_NE (cutoff, nullptr);
    ASSERT_TRUE (cutoff->isAutomationActive());

    for (int round = 0; round < 3; ++round)
    {
        LivePlayer live (*edit);

        for (int i = 0; i < 37; ++i)
            live.playBlock();

        ASSERT_NE (cutoff->getCurrentValue(), 800.0f); // the LFO moves it
        reinitialise (*edit);
        EXPECT_EQ (cutoff->getBaseValue(), 800.0f) << "round " << round;
        EXPECT_EQ ((float)cutoff->getPlugin()->state["cutoff"], 800.0f) << "round " << round;
    }
}

TEST_F (PlayingDeltaTest, AParameterChangeOnAModulatedParameterPlaysInTheLiveEditAfterAnInitialise)
{
    const Song a = modulatedSong();
    Song b = a;
    b.tracks[1].source.params["cutoff"] = 300.0f;

    auto edit = buildEdit (*engine, a, 0);
    {
        LivePlayer live (*edit);

        for (int i = 0; i < deltaBlock; ++i)
            live.playBlock();

        juce::String why;
        ASSERT_TRUE (applyEditDelta (*edit, a, b, &why, false));
        EXPECT_EQ (why, "srcparam");
        edit->dispatchPendingEditChange();
        live.playBlock();
    }

    // The live edit itself, played again from the start, against a fresh build.
    reinitialise (*edit);
    EXPECT_EQ (cutoffOf (*edit)->getBaseValue(), 300.0f);
    auto fresh = buildEdit (*engine, b, 0);
    reinitialise (*fresh);
    const auto played = playThrough (*edit);
    const auto expected = playThrough (*fresh);

    for (int i = 0; i < numBlocks; ++i)
        ASSERT_TRUE (sameBits (played[(size_t)i], expected[(size_t)i])) << "block " << i;
}

TEST_F (PlayingDeltaTest, BuildingAndDeltasLeaveNoUndoHistory)
{
    const Song a = playingSong();
    auto edit = buildEdit (*engine, a, 0);
    EXPECT_FALSE (edit->getUndoManager().canUndo());

    // Each delta class that writes the edit's tree, one after another.
    Song b = a;
    b.tracks[1].gainDb = -6.0;
    b.tracks[0].name = "Keys";
    b.tracks[1].source.params["cutoff"] = 700.0f;
    b.tracks[1].fx = { SongFx{ "fx_chorus", "faustfx", "", false, {} } };
    b.tracks[0].source.id = "pad_motion";
    ASSERT_TRUE (applyEditDelta (*edit, a, b, nullptr, false));
    EXPECT_FALSE (edit->getUndoManager().canUndo());

    // An undo now would strip the instruments: nothing there to undo, and
    // the edit still renders as the new song does.
    edit->getUndoManager().undo();
    auto fresh = buildEdit (*engine, b, 0);
    EXPECT_TRUE (sameBits (renderMix (*edit), renderMix (*fresh)));
    EXPECT_GT (peakOf (renderMix (*edit)), 0.01f);
}

namespace
{
/** The largest difference between neighbouring samples of blocks [first, last). */
float largestStep (const std::vector<juce::AudioBuffer<float>>& blocks, int first, int last)
{
    float largest = 0.0f, previous[2] = { 0.0f, 0.0f };

    for (int b = juce::jmax (0, first - 1); b < last; ++b)
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = blocks[(size_t)b].getSample (ch, i);

                if (b >= first)
                    largest = juce::jmax (largest, std::abs (v - previous[ch]));

                previous[ch] = v;
            }

    return largest;
}

float peakOfBlocks (const std::vector<juce::AudioBuffer<float>>& blocks, int first, int last)
{
    float peak = 0.0f;

    for (int b = first; b < last; ++b)
        peak = juce::jmax (peak, peakOf (blocks[(size_t)b]));

    return peak;
}

/** A pad note from beat 0 to 1 (block 43 at 120 bpm) and a bass note under it. */
Song heldPadSong()
{
    Song song;
    song.lengthBars = 2.0;
    auto pad = faustTrack ("Pad", "pad_evolve");
    pad.notes = { note (0, 1, 60) };
    auto bass = faustTrack ("Bass", "bass_warm");
    bass.notes = { note (0, 0.5, 36) };
    song.tracks = { pad, bass };
    return song;
}

struct SilencingCase
{
    const char* label;
    std::function<void (Edit&, bool)> apply; // true: silence the pad, false: let it play again
};
} // namespace

TEST_F (PlayingDeltaTest, MuteSoloAndBypassMidNoteFadeAndLeaveNoNoteHanging)
{
    const SilencingCase cases[] = {
        { "mute", [] (Edit& e, bool on) { e.getAudioTracks()[0]->setMute (on); } },
        { "solo another track", [] (Edit& e, bool on) { e.getAudioTracks()[1]->setSolo (on); } },
        { "bypass the instrument",
          [] (Edit& e, bool on) { e.getAudioTracks()[0]->getPluginList()[0]->setEnabled (! on); } },
    };

    constexpr int silenceAt = 20, playAgainAt = 60; // the note ends at block 43
    const Song song = heldPadSong();
    auto reference = buildEdit (*engine, song, 0);
    const auto normal = playThrough (*reference);
    const float normalTail = peakOfBlocks (normal, 150, numBlocks);
    Song withoutPad = song;
    withoutPad.tracks[0].muted = true;
    auto bassEdit = buildEdit (*engine, withoutPad, 0);
    const auto bassOnly = playThrough (*bassEdit);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto edit = buildEdit (*engine, song, 0);
        LivePlayer live (*edit);

        for (int i = 0; i < numBlocks; ++i)
        {
            if (i == silenceAt || i == playAgainAt)
            {
                c.apply (*edit, i == silenceAt);
                edit->dispatchPendingEditChange();
            }

            live.playBlock();
        }

        // No cut: the edit steps no further than the song does in normal play.
        for (int at : { silenceAt, playAgainAt })
            EXPECT_LE (largestStep (live.blocks, at, at + 2), largestStep (normal, at, at + 2) + 0.005f) << at;

        // Once faded out, the pad is not heard at all.
        for (int i = silenceAt + 1; i < playAgainAt; ++i)
            ASSERT_TRUE (sameBits (live.blocks[(size_t)i], bassOnly[(size_t)i])) << "block " << i;

        // The pad's note ended while it was silent, so after its release the
        // edit is as quiet as in normal play.
        EXPECT_LE (peakOfBlocks (live.blocks, 150, numBlocks), normalTail + 1.0e-4f);
    }
}

TEST_F (PlayingDeltaTest, AMasterEffectBypassedWhilePlayingFadesAndThenPlaysAsBypassed)
{
    // A master trim of +12 dB: switching it hard would jump the level fourfold.
    Song song = heldPadSong();
    song.master = { SongFx{ "fx_trim", "faustfx", "", false, { { "level", 12.0f } } } };
    Song bypassed = song;
    bypassed.master[0].bypass = true;

    auto normalEdit = buildEdit (*engine, song, 0);
    const auto normal = playThrough (*normalEdit);
    auto bypassedEdit = buildEdit (*engine, bypassed, 0);
    const auto quiet = playThrough (*bypassedEdit);

    constexpr int bypassAt = 10, enableAt = 30;
    auto edit = buildEdit (*engine, song, 0);
    LivePlayer live (*edit);

    for (int i = 0; i < numBlocks; ++i)
    {
        if (i == bypassAt || i == enableAt)
        {
            edit->getMasterPluginList()[0]->setEnabled (i == enableAt);
            edit->dispatchPendingEditChange();
        }

        live.playBlock();
    }

    for (int at : { bypassAt, enableAt })
        EXPECT_LE (largestStep (live.blocks, at, at + 2), largestStep (normal, at, at + 2) + 0.005f) << at;

    // Once faded, the mix is the bypassed song's, and after the way back the
    // song's own level again.
    for (int i = bypassAt + 1; i < enableAt; ++i)
        ASSERT_TRUE (sameBits (live.blocks[(size_t)i], quiet[(size_t)i])) << "block " << i;

    for (int i = enableAt + 1; i < 43; ++i)
        EXPECT_NEAR (live.blocks[(size_t)i].getRMSLevel (0, 0, blockSize),
                     normal[(size_t)i].getRMSLevel (0, 0, blockSize),
                     0.01f * normal[(size_t)i].getRMSLevel (0, 0, blockSize))
            << "block " << i;
}

TEST_F (PlayingDeltaTest, ALaunchedSlotsNoteEndsWhileItsInstrumentIsBypassed)
{
    // A slot holding one pad note over its first beat (blocks 0 to 43) in an
    // eight-beat loop, launched before the transport starts.
    Song song;
    song.lengthBars = 4.0;
    auto pad = faustTrack ("Pad", "pad_evolve");
    SongSlot slot;
    slot.filled = true;
    slot.lengthBeats = 8.0;
    slot.notes = { note (0, 1, 60) };
    pad.slots = { slot };
    song.tracks = { pad };

    auto play = [&] (bool bypassMidNote)
    {
        auto edit = buildEdit (*engine, song, 0);
        auto handle = edit->getAudioTracks()[0]->getClipSlotList().getSlot (0)->getLaunchHandle();
        EXPECT_TRUE (handle != nullptr && handle->play());
        LivePlayer live (*edit);

        for (int i = 0; i < numBlocks; ++i)
        {
            if (bypassMidNote && (i == 20 || i == 60))
            {
                edit->getAudioTracks()[0]->getPluginList()[0]->setEnabled (i == 60);
                edit->dispatchPendingEditChange();
            }

            live.playBlock();
        }

        return live.blocks;
    };

    const auto normal = play (false);
    ASSERT_GT (peakOfBlocks (normal, 5, 40), 0.01f) << "the slot plays";
    const auto bypassed = play (true);

    // The note ended while its instrument was bypassed: once back, the
    // instrument is as quiet as after the note's release in normal play.
    EXPECT_LE (peakOfBlocks (bypassed, 150, numBlocks), peakOfBlocks (normal, 150, numBlocks) + 1.0e-4f);
}

namespace
{
/** The largest sample difference between blocks [first, last) of two plays. */
float largestDifference (const std::vector<juce::AudioBuffer<float>>& a, const std::vector<juce::AudioBuffer<float>>& b,
                         int first, int last)
{
    float largest = 0.0f;

    for (int i = first; i < last; ++i)
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < blockSize; ++s)
                largest =
                    juce::jmax (largest, std::abs (a[(size_t)i].getSample (ch, s) - b[(size_t)i].getSample (ch, s)));

    return largest;
}
} // namespace

TEST_F (PlayingDeltaTest, AnEditItsUndoAndItsRedoMidNotePlayAsAFreshEditOfEachSong)
{
    // The window undoes by bringing the live edit back to the earlier song
    // (and redoes by bringing it forward again), as deltas while it plays.
    const Song before = heldPadSong(); // the pad's note ends at block 43
    Song after = before;
    after.tracks[0].gainDb = -12.0;
    after.tracks[1].gainDb = -3.0;

    constexpr int editAt = 10, undoAt = 20, redoAt = 30;
    auto freshBefore = buildEdit (*engine, before, 0);
    auto freshAfter = buildEdit (*engine, after, 0);
    const auto playedBefore = playThrough (*freshBefore);
    const auto playedAfter = playThrough (*freshAfter);

    LiveEdit live (*engine);
    live.rebuildEdit (before);
    LivePlayer player (*live.getEdit());

    for (int i = 0; i < numBlocks; ++i)
    {
        if (i == editAt || i == undoAt || i == redoAt)
        {
            SCOPED_TRACE (i);
            EXPECT_TRUE (live.applyLiveDelta (i == undoAt ? before : after, false));
            live.getEdit()->dispatchPendingEditChange();
        }

        player.playBlock();
    }

    const auto& blocks = player.blocks;

    // No cut at any of the three: no step beyond what the songs make.
    for (int at : { editAt, undoAt, redoAt })
        EXPECT_LE (largestStep (blocks, at, at + 2),
                   juce::jmax (largestStep (playedBefore, at, at + 2), largestStep (playedAfter, at, at + 2)) + 0.005f)
            << "block " << at;

    // Once the ramps are done, each stretch plays as a fresh edit of the song in force.
    EXPECT_LT (largestDifference (blocks, playedAfter, editAt + 2, undoAt), 1.0e-5f) << "after the edit";
    EXPECT_LT (largestDifference (blocks, playedBefore, undoAt + 2, redoAt), 1.0e-5f) << "after the undo";
    EXPECT_LT (largestDifference (blocks, playedAfter, redoAt + 2, numBlocks), 1.0e-5f) << "after the redo";

    // The pad's note ended on time: the tail is as quiet as the edited song's.
    EXPECT_LE (peakOfBlocks (blocks, 150, numBlocks), peakOfBlocks (playedAfter, 150, numBlocks) + 1.0e-4f);
}

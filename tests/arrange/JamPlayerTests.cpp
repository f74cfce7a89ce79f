/*
 * Plays short generated WAV files through a JamPlayer and checks the result sample by sample, then
 * checks the counters of a JamStrip and draws it into pictures. Most player tests queue
 * constant-level files, pull blocks by hand and read the summed level at computed sample indices,
 * so a level such as 0.4 tells which files sound together. Queueing, pulling and collecting all
 * happen on the test's own thread, so their order in a test is the order of events the player
 * sees.
 */
#include "arrange/JamPlayer.h"
#include "arrange/JamStrip.h"
#include "builder/BuilderTestSupport.h"

#include "../support/AudioPathProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;

namespace
{
constexpr int sr = 44100;

/** An offline player over WAV files written into a temporary root; blocks
    are pulled by hand and kept in one long recording. */
struct JamFixture : ::testing::Test
{
    JamFixture() { player.offline = true; }

    juce::File wav (const juce::String& name, double seconds, std::function<float (int)> sampleAt)
    {
        // Rounded, not cut: a product that lands just under a whole number would otherwise give a
        // file one sample short and shift the expected end of its tail.
        return buildertest::writeWav (root.root.getChildFile (name), (int)std::lround (seconds * sr),
                                      std::move (sampleAt));
    }

    juce::File constant (const juce::String& name, double seconds, float level)
    {
        return wav (name, seconds, [level] (int) { return level; });
    }

    void pull (int samples, int blockSize = 512)
    {
        // Not cleared here, and juce::AudioBuffer does not zero new memory, so any silence a test
        // reads has to be written by the player itself.
        juce::AudioBuffer<float> block (2, blockSize);
        while (samples > 0)
        {
            const int n = std::min (samples, blockSize);
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            for (int i = 0; i < n; ++i)
                out.push_back (block.getSample (1, i));
            samples -= n;
        }
    }

    buildertest::TempRoot root;
    JamPlayer player{ nullptr };
    std::vector<float> out; ///< the right channel (the left one of a mono file's copy)
};

constexpr float eps = 1.0e-5f;
} // namespace

TEST_F (JamFixture, PhrasesFollowEachOtherAtTheirNominalLengthWhileTheRestOfAFileRingsUnder)
{
    ASSERT_TRUE (player.enqueuePhrase (constant ("a.wav", 2.0, 0.1f), 1.5));
    ASSERT_TRUE (player.enqueuePhrase (constant ("b.wav", 2.0, 0.3f), 1.5));
    ASSERT_TRUE (player.enqueuePhrase (constant ("c.wav", 0.5, 0.05f), 0.0)); // the whole file
    ASSERT_TRUE (player.enqueuePhrase (constant ("d.wav", 0.2, 0.2f), 0.0));
    pull (5 * sr);

    // Starts at samples 66150, 132300 and 154350. Each 2 s file is followed after 1.5 s, so it
    // rings for another 0.5 s: b's tail, 0.3, lies under c's 0.05 and ends exactly where d begins.
    const int b = (int)(1.5 * sr), c = 2 * b, d = c + sr / 2;
    EXPECT_NEAR (out[(size_t)b - 1], 0.1f, eps);
    EXPECT_NEAR (out[(size_t)b], 0.4f, eps) << "the second phrase starts over the first one's tail";
    EXPECT_NEAR (out[(size_t)(2 * sr) - 1], 0.4f, eps);
    EXPECT_NEAR (out[(size_t)(2 * sr)], 0.3f, eps) << "the tail ends with its file";
    EXPECT_NEAR (out[(size_t)c + 10], 0.35f, eps);
    EXPECT_NEAR (out[(size_t)d - 1], 0.35f, eps) << "a duration of 0 plays the whole file";
    EXPECT_NEAR (out[(size_t)d], 0.2f, eps);
    EXPECT_NEAR (out[(size_t)(d + sr / 5)], 0.0f, eps);
    EXPECT_TRUE (player.starved);
    // A file that cannot be read is refused and adds no entry; the count stays 4 because phrases
    // already played keep their places in the queue.
    EXPECT_FALSE (player.enqueuePhrase (root.file ("broken.wav", "not audio"), 1.0));
    EXPECT_EQ (player.queueSize(), 4);
}

TEST_F (JamFixture, APunchCrossfadesFromItsPointAndHandsOverToTheNextPhraseAtItsLength)
{
    ASSERT_TRUE (player.enqueuePhrase (constant ("a.wav", 1.0, 0.2f), 0.0));
    ASSERT_TRUE (player.enqueuePhrase (constant ("b.wav", 1.0, 0.05f), 0.0));
    pull ((int)(0.45 * sr));
    // The second argument is a fraction of the phrase, here 0.5 of 1 s, so sample 22050. The
    // playhead stands at 19845, which leaves the punch waiting for its point.
    ASSERT_TRUE (player.queuePunch (0, 0.5, constant ("p.wav", 0.4, 0.6f), 0.25));
    pull (2 * sr);

    const int at = sr / 2;
    EXPECT_NEAR (out[(size_t)at - 1], 0.2f, eps);
    // The gain rises linearly over 768 samples: at k = 384 the mix is 0.5 * 0.6 + 0.5 * 0.2 = 0.4,
    // and k = 0 is still the old phrase alone.
    for (int k : { 0, 1, 384, 767 })
    {
        const float g = (float)k / 768.0f;
        EXPECT_NEAR (out[(size_t)(at + k)], g * 0.6f + (1.0f - g) * 0.2f, 1.0e-4f) << k;
    }
    EXPECT_NEAR (out[(size_t)at + 768], 0.6f, eps);
    // The punch's length of 0.25 s, not the end of a.wav, decides where phrase 1 starts: sample
    // 33075 instead of 44100. The punch file lasts 0.4 s, so its last 0.15 s ring on.
    const int next = at + sr / 4;
    EXPECT_NEAR (out[(size_t)next - 1], 0.6f, eps);
    EXPECT_NEAR (out[(size_t)next], 0.05f + 0.6f, eps) << "the next phrase starts under the punch's own tail";
    EXPECT_NEAR (out[(size_t)(at + (int)(0.4 * sr))], 0.05f, eps);
}

TEST_F (JamFixture, LatePunchesAreRefusedWithinATenthOfASecondTheyStartAtOnceAligned)
{
    ASSERT_TRUE (player.enqueuePhrase (constant ("a.wav", 2.0, 0.1f), 0.0));
    pull (sr);
    // Each sample's value is its own time in the file, so the output shows which position is being
    // read.
    const auto ramp = wav ("ramp.wav", 1.0, [] (int i) { return (float)i / (float)sr; });
    // The phrase lasts 2 s and the playhead is at 1 s: 0.4 means 0.8 s, too late, while 0.475
    // below means 0.95 s and is accepted.
    EXPECT_FALSE (player.queuePunch (0, 0.4, ramp, 0.0)) << "0.2 s behind the playhead";
    EXPECT_FALSE (player.queuePunch (3, 0.9, ramp, 0.0)) << "no such phrase";
    ASSERT_TRUE (player.queuePunch (0, 0.475, ramp, 0.0)) << "0.05 s behind";
    pull (2000);
    // Begun late, the punch reads where it would be had it started on time.
    const int k = 1000; // past the crossfade
    // Expects (2205 + 1000) / 44100, about 0.073. A punch read from its first sample would give
    // about 0.023 here.
    EXPECT_NEAR (out[(size_t)sr + k], (float)(sr / 20 + k) / (float)sr, 1.0e-4f);
}

TEST_F (JamFixture, TheSoftClipperBendsOnlyAboveNinetyPercentAndGainComesFirst)
{
    struct Case
    {
        float level, gain, expected;
    };
    // Above 0.9 the expected curve is 0.9 + 0.1 * tanh ((x - 0.9) / 0.1), so 1.2 gives tanh (3)
    // and about 0.9995. The case 0.8 x 1.5 proves the order: clipped before the gain, 0.8 would
    // pass unbent and come out as 1.2.
    for (auto c : { Case{ 1.2f, 1.0f, 0.9f + 0.1f * std::tanh (3.0f) }, Case{ 0.5f, 1.0f, 0.5f },
                    Case{ -1.2f, 1.0f, -(0.9f + 0.1f * std::tanh (3.0f)) },
                    Case{ 0.8f, 1.5f, 0.9f + 0.1f * std::tanh (3.0f) }, Case{ 0.8f, 0.5f, 0.4f } })
    {
        // 32-bit float files keep levels above full scale.
        auto file = root.root.getChildFile ("c" + juce::String (c.level) + ".wav");
        {
            juce::AudioBuffer<float> audio (1, 1000);
            for (int i = 0; i < 1000; ++i)
                audio.setSample (0, i, c.level);
            juce::WavAudioFormat w;
            // The writer owns the stream and completes the WAV header when destroyed, so this
            // scope has to close before the player opens the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                w.createWriterFor (new juce::FileOutputStream (file), sr, 1, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, 1000);
        }
        player.stop();
        out.clear();
        player.gain = c.gain;
        ASSERT_TRUE (player.enqueuePhrase (file, 0.0));
        pull (512);
        EXPECT_NEAR (out[100], c.expected, 1.0e-5f) << c.level << " x " << c.gain;
    }
}

TEST_F (JamFixture, WhileTheMessageThreadHoldsTheLockTheBlockIsSilentAndNothingMoves)
{
    ASSERT_TRUE (player.enqueuePhrase (constant ("a.wav", 1.0, 0.3f), 0.0));
    pull (1024);
    const double before = player.phrasePosition();
    {
        // The pull runs on the thread that holds the lock, and juce::SpinLock is not re-entrant: a
        // block that waited for it would hang the test.
        const juce::SpinLock::ScopedLockType hold (player.getQueueLock());
        pull (512);
    }
    EXPECT_NEAR (out.back(), 0.0f, eps);
    // Compared exactly, since a locked block must leave the playhead alone and not merely mute the
    // sound.
    EXPECT_EQ (player.phrasePosition(), before);
}

TEST_F (JamFixture, TheAudioPathNeitherAllocatesNorFreesAndFinishedBuffersGoOnTheMessageThread)
{
    // Phrases ending with tails, a punch that begins, crossfades and ends
    // with a tail of its own, then the queue running dry: in the old design
    // the punch's last reference dropped in the block where it ended.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (player.enqueuePhrase (constant ("p" + juce::String (i) + ".wav", 0.6, 0.1f), 0.5));
    ASSERT_TRUE (player.queuePunch (1, 0.5, constant ("punch.wav", 0.5, 0.4f), 0.2));
    {
        // Made before counting starts because it allocates. pull() is not used here either, as its
        // push_back would be counted too.
        juce::AudioBuffer<float> block (2, 512);
        vexadaw::test::AudioPathCount count (true);
        // 223 blocks, about 2.59 s. The punch starts at 0.75 s and hands over at 0.95 s, so the
        // last phrase starts at 1.45 s and its file ends at 2.05 s, well inside the run.
        for (int i = 0; i < (int)(2.6 * sr) / 512; ++i)
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        count.pause();
        if (vexadaw::test::audioPathProbeCounts)
        {
            EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
            EXPECT_EQ (vexadaw::test::audioPathFrees.load(), 0);
            EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
        }
    }
    EXPECT_TRUE (player.starved);
    EXPECT_EQ (player.heldPhraseBuffers(), 4);
    player.collectFinished();
    EXPECT_EQ (player.queueSize(), 4) << "the entries stay";
    EXPECT_EQ (player.heldPhraseBuffers(), 0) << "every phrase is over: its buffer goes";
}

TEST_F (JamFixture, OnlyPhrasesThatCanNoLongerSoundAreReleasedAndAnEndingBandDropsWhatIsQueued)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (player.enqueuePhrase (constant ("p" + juce::String (i) + ".wav", 1.0, 0.1f), 0.5));
    // Phrases start 0.5 s apart and ring for 1 s: at 1.2 s phrase 0 ended at 1.0 s, phrase 1 rings
    // until 1.5 s and phrase 2 is 0.2 s in.
    pull ((int)(1.2 * sr)); // phrase 2 plays; phrase 1's tail still rings
    player.collectFinished();
    EXPECT_EQ (player.heldPhraseBuffers(), 3) << "phrase 0 goes; phrase 1 rings as the tail";
    player.dropAfterCurrent();
    EXPECT_EQ (player.queueSize(), 3);
    // The whole part is the phrase's index, the fraction its progress through the nominal 0.5 s:
    // 2.4 here.
    EXPECT_NEAR (player.phrasePosition(), 2.0 + 0.2 / 0.5, 1.0e-3);
}

//==============================================================================
TEST (JamStrip, PhrasesPunchesAndThePlayheadOnTheJamTimeline)
{
    JamStrip strip;
    EXPECT_EQ (strip.statsText(), "blocks=0 follow=0 repeats=0 punches=0 playedBeats=0.0");

    // The mark has to outlive the missing slot: setPhrase (1, ...) further down passes no such
    // flag, yet slot 1 must come out as followed.
    strip.markKept (1); // before its slot exists
    strip.setPhrase (3, 24.0, 2.0, true);
    ASSERT_EQ (strip.slots.size(), 4u);
    EXPECT_EQ (strip.slots[0].lengthBars, 0.0) << "the gap slots stay empty and undrawn";
    strip.setPhrase (0, 0.0, 4.0, false);
    strip.setPhrase (1, 16.0, 0.1, false);
    EXPECT_TRUE (strip.slots[1].follow);
    // A length of 0.1 bars is raised to a quarter bar, one beat, which is why half of this phrase
    // adds 0.5 to playedBeats.
    EXPECT_EQ (strip.slots[1].lengthBars, 0.25);
    strip.addPunch (18.0);
    strip.setPlayPosition (1.5); // 16 beats of phrase 0, half of phrase 1's one beat
    // The block count includes slot 2, which was only made to fill the gap before slot 3.
    EXPECT_EQ (strip.statsText(), "blocks=4 follow=1 repeats=1 punches=1 playedBeats=16.5");
    EXPECT_TRUE (strip.active);
    strip.reset();
    EXPECT_FALSE (strip.active);
    // A mark left behind would show up on slot 1 of the next jam.
    EXPECT_FALSE (strip.followSet[1]);
}

TEST (JamStrip, GalleryShowsArmedAndPlayingJams)
{
    auto dir = juce::File (VEXADAW_GALLERY_DIR).getChildFile ("live");
    dir.createDirectory();
    auto png = [&dir] (JamStrip& strip, const char* name)
    {
        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff07080d));
        strip.paintEntireComponent (g, true);
        auto file = dir.getChildFile (name);
        // juce::FileOutputStream opens an existing file at its end, so without this a second run
        // would append its picture to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    };
    JamStrip strip;
    strip.setSize (700, 24);
    strip.active = true;
    png (strip, "jam_strip_armed.png");
    for (int i = 0; i < 6; ++i)
        strip.setPhrase (i, i * 16.0, 4.0, i == 4);
    strip.markKept (2);
    strip.markKept (3);
    strip.addPunch (40.0);
    strip.setPlayPosition (3.4);
    png (strip, "jam_strip.png");
    // Three whole phrases of 16 beats and 0.4 of the fourth: 48 + 6.4 = 54.4.
    EXPECT_EQ (strip.statsText(), "blocks=6 follow=2 repeats=1 punches=1 playedBeats=54.4");
}

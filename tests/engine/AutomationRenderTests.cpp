#include "EngineTestSupport.h"

#include <map>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr double sr = 44100.0;

struct AutomationRenderFixture : ::testing::Test
{
    AudioTrack& track (int i)
    {
        edit->ensureNumberOfAudioTracks (i + 1);
        return *edit->getAudioTracks()[i];
    }

    // Level in dB of a full-scale sine over 50 ms centred on t (22 cycles of 440 Hz).
    static double sineLevelDb (const juce::AudioBuffer<float>& b, int channel, double t)
    {
        const int half = (int)(0.025 * sr);
        return juce::Decibels::gainToDecibels (rms (b, channel, (int)(t * sr) - half, 2 * half) * std::sqrt (2.0),
                                               -200.0);
    }

    // A 440 Hz sine pad (track pad) ducked by a 62 Hz "kick" on track kick: the
    // pad panned right, the kick left, so each channel holds one of them.
    void buildDuckingEdit (int pad, int kick, int oscType = ToneGeneratorPlugin::sine)
    {
        addTone (track (pad), { { 69, 0.0, 8.0 } }, 5.0, oscType);
        addTone (track (kick), { { 35, 1.0, 0.1 }, { 35, 2.0, 0.1 }, { 35, 3.0, 0.1 } }, 5.0, oscType);
        track (pad).getVolumePlugin()->setPan (1.0f);
        track (kick).getVolumePlugin()->setPan (-1.0f);

        auto follower = track (kick).getModifierList().insertEnvelopeFollower();
        follower->setAttackMs (1.0f);
        follower->setReleaseMs (40.0f);
        follower->setDepth (-1.0f);
        ASSERT_TRUE (track (pad).getVolumePlugin()->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f));
    }

    // Sample values, not bytes: a fully ducked sample is -0 or +0 depending on
    // whether a silent track's cleared buffer was summed in that block.
    static void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                   const juce::String& what)
    {
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << what;
        int differing = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                differing += a.getSample (ch, i) != b.getSample (ch, i) ? 1 : 0;

        EXPECT_EQ (differing, 0) << what;
    }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
};
} // namespace

TEST_F (AutomationRenderFixture, AVolumeRampSetsTheGainOverTime)
{
    addTone (track (0), { { 69, 0.0, 8.0 } }, 5.0);
    auto& volume = *track (0).getVolumePlugin()->volParam;

    // Fader positions of 0 dB and -12 dB, one second apart.
    const float zeroDb = std::exp (-0.3f), minus12Db = std::exp (-0.9f);

    struct Case
    {
        float curvature;
        double time, expectedDb;
    };
    // Midway the fader has moved 50 %, 11.9 % (c = 1) or 88.1 % (c = -1) of the way.
    const Case cases[] = {
        { 0.0f, 0.5, 0.0 },    { 0.0f, 1.5, -5.113 },  { 0.0f, 2.5, -12.0 },
        { 1.0f, 1.5, -1.106 }, { -1.0f, 1.5, -10.13 }, { -1.0f, 2.5, -12.0 },
    };

    for (auto& c : cases)
    {
        volume.getCurve().clear();
        volume.getCurve().addPoint (1.0, zeroDb, c.curvature);
        volume.getCurve().addPoint (2.0, minus12Db, 0.0f);
        auto out = renderEdit (*edit, { 0.0, 3.0 });

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (sineLevelDb (out, ch, c.time), c.expectedDb, 0.05) << c.curvature << " at " << c.time;

        // The level only ever falls along the ramp.
        double last = 1.0;

        for (double t = 1.0; t <= 2.0; t += 0.05)
        {
            const double level = sineLevelDb (out, 0, t);
            EXPECT_LE (level, last + 1.0e-3) << t;
            last = level;
        }
    }

    // Without its points the track plays at the fader's own level again.
    volume.getCurve().clear();
    volume.setParameter (minus12Db, juce::dontSendNotification);
    auto out = renderEdit (*edit, { 0.0, 3.0 });
    EXPECT_NEAR (sineLevelDb (out, 0, 0.5), -12.0, 0.05);
    EXPECT_NEAR (sineLevelDb (out, 0, 1.5), -12.0, 0.05);
}

TEST_F (AutomationRenderFixture, AnLFOOnPanSwingsTheBalanceAtItsRate)
{
    addTone (track (0), { { 69, 0.0, 10.0 } }, 5.0);
    auto lfo = track (0).getModifierList().insertLFO();
    lfo->setRateHz (3.0f);
    ASSERT_TRUE (track (0).getVolumePlugin()->panParam->addModifier (*lfo, 0.5f, 0.0f, 0.5f));

    auto out = renderEdit (*edit, { 0.0, 4.0 });

    // Balance (R^2 - L^2) / (R^2 + L^2) every 10 ms, as a signal at 100 Hz.
    const int window = 441, windows = out.getNumSamples() / window;
    juce::AudioBuffer<float> balance (1, windows);
    float lowest = 1.0f, highest = -1.0f;

    for (int w = 0; w < windows; ++w)
    {
        const double l = rms (out, 0, w * window, window), r = rms (out, 1, w * window, window);
        const auto b = (float)((r * r - l * l) / (r * r + l * l));
        balance.setSample (0, w, b);
        lowest = juce::jmin (lowest, b);
        highest = juce::jmax (highest, b);
    }

    EXPECT_NEAR (zeroCrossingHz (balance, 0, 0, windows, 100.0), 3.0, 0.02);
    EXPECT_GT (highest, 0.99f) << "the sine swings pan fully right";
    EXPECT_LT (lowest, -0.99f) << "and fully left";

    // Phase 0 starts at the centre, rising (to the right) first.
    EXPECT_NEAR (balance.getSample (0, 0), 0.0f, 0.15f);
    EXPECT_GT (balance.getSample (0, 8), 0.9f) << "a quarter cycle in, 83 ms";
}

TEST_F (AutomationRenderFixture, AFollowerDucksAPadWhenTheKickPlays)
{
    // The pad is the first track: the kick's track must still run first.
    buildDuckingEdit (0, 1);

    for (int blockSize : { 64, 4096 })
    {
        auto out = renderEdit (*edit, { 0.0, 2.0 }, blockSize);
        const double open = rms (out, 1, (int)(0.3 * sr), (int)(0.15 * sr));
        EXPECT_NEAR (open, std::sqrt (0.5), 1.0e-3) << "before the first kick the pad plays at full level";

        ASSERT_NEAR (onsetSample (out, 0, 1.0e-3f), (int)(0.5 * sr), 2) << "the kick plays on the left";

        for (double kick : { 0.5, 1.0, 1.5 })
        {
            const int at = (int)(kick * sr);
            // From 2 ms after the kick's onset to its end the pad is well down.
            const double ducked = rms (out, 1, at + 88, (int)(0.045 * sr));
            EXPECT_LT (ducked, open * 0.3) << blockSize << " at " << kick;
            // 250 ms later it is back.
            EXPECT_GT (rms (out, 1, at + (int)(0.3 * sr), (int)(0.1 * sr)), open * 0.97) << blockSize << " at " << kick;
        }
    }

    // A follower with no depth leaves the pad alone.
    dynamic_cast<EnvelopeFollowerModifier*> (track (1).getModifierList().getModifiers()[0].get())->setDepth (0.0f);
    auto out = renderEdit (*edit, { 0.0, 2.0 });
    EXPECT_NEAR (rms (out, 1, (int)(0.5 * sr), (int)(0.05 * sr)), std::sqrt (0.5), 2.0e-3);
}

TEST_F (AutomationRenderFixture, AFollowerWhoseTrackIsMutedHearsNothing)
{
    buildDuckingEdit (0, 1);
    // A second pad note from 0.3 s, so a render from there has a pad.
    dynamic_cast<MidiClip*> (track (0).getClips()[0].get())->getSequence().addNote (57, 0.6, 4.0, 127);

    // The first render ends inside a kick; the next starts shortly before,
    // with the kick muted: no level of the earlier render may carry over.
    auto loud = renderEdit (*edit, { 0.0, 0.52 });
    ASSERT_GT (rms (loud, 0, (int)(0.5 * sr)), 0.3);
    track (1).setMute (true);
    auto muted = renderEdit (*edit, { 0.3, 0.6 });
    EXPECT_NEAR (rms (muted, 1), std::sqrt (0.5), 2.0e-3);
}

TEST_F (AutomationRenderFixture, APlanSwappedInDuringPlaybackKeepsTheFollowersLevel)
{
    buildDuckingEdit (0, 1);
    auto compile = [this]
    {
        auto plan = PlaybackPlan::compile (*edit, {});
        plan->initialisePlugins (false);
        return plan;
    };

    EditPlayer player;
    player.setPlan (compile());
    juce::AudioBuffer<float> block (2, 512);
    const int kickBlock = (int)(0.51 * sr) / 512;

    for (int i = 0; i <= kickBlock; ++i)
        player.process (block, 0, 512, 512 * i, true);

    ASSERT_LT (rms (block, 1, 256, 256), 0.3 * std::sqrt (0.5)) << "ducked by the kick";

    player.setPlan (compile());
    player.process (block, 0, 512, 512 * (kickBlock + 1), true);
    EXPECT_LT (rms (block, 1, 0, 128), 0.3 * std::sqrt (0.5)) << "still ducked right after the swap";
    player.collectGarbage();
}

TEST_F (AutomationRenderFixture, AutomatedRendersRepeatAndAgreeAcrossBlockSizes)
{
    buildDuckingEdit (1, 0);
    auto& pad = *track (1).getVolumePlugin();
    pad.volParam->getCurve().addPoint (0.2, std::exp (-0.3f), -0.5f);
    pad.volParam->getCurve().addPoint (1.7, std::exp (-0.6f), 0.0f);
    auto lfo = track (1).getModifierList().insertLFO();
    lfo->setRateHz (5.3f);
    lfo->setWave (LFOModifier::triangle);
    ASSERT_TRUE (pad.panParam->addModifier (*lfo, 0.2f, -0.2f, 0.7f));

    // The pad also feeds an equaliser whose band sweeps, and a send whose
    // gain is automated into a bus returned on a third track.
    auto eq = edit->createNewPlugin ("4bandEq");
    track (1).getPluginList().insertPlugin (eq, 1);
    eq->getAutomatableParameterByID ("Mid gain 1")->setParameter (9.0f, juce::dontSendNotification);
    auto& sweep = eq->getAutomatableParameterByID ("Mid freq 1")->getCurve();
    sweep.addPoint (0.1, 200.0f, 0.3f);
    sweep.addPoint (1.9, 5000.0f, 0.0f);
    auto send = edit->createNewPlugin ("auxsend");
    dynamic_cast<AuxSendPlugin&> (*send).setBusNumber (1);
    track (1).getPluginList().insertPlugin (send, 2);
    auto& sendGain = dynamic_cast<AuxSendPlugin&> (*send).gainParam->getCurve();
    sendGain.addPoint (0.3, -30.0f, 0.0f);
    sendGain.addPoint (1.4, 0.0f, -0.6f);
    auto ret = edit->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin&> (*ret).setBusNumber (1);
    track (2).getPluginList().insertPlugin (ret, 0);

    auto reference = renderEdit (*edit, { 0.0, 2.0 }, 512);
    ASSERT_GT (rms (reference, 1), 0.05);
    expectSameSamples (reference, renderEdit (*edit, { 0.0, 2.0 }, 512), "a second render");

    // Values are taken at fixed steps of edit time and ramp over them, so
    // where the blocks are cut changes nothing (block size 1 included).
    for (int blockSize : { 32, 64, 4096, 1, 37, 100, 441, 1000 })
        expectSameSamples (reference, renderEdit (*edit, { 0.0, 2.0 }, blockSize), juce::String (blockSize));
}

TEST_F (AutomationRenderFixture, FollowersRunAStageAfterTheirSourceAndRendersIgnoreTheThreadCount)
{
    // Pad 0 (right) ducked by kick 2 (left); tracks 1, 3 and 4 play on the
    // left. Saws, so the block size alone changes no bit.
    buildDuckingEdit (0, 2, ToneGeneratorPlugin::saw);
    addTone (track (1), { { 52, 0.0, 8.0 } }, 5.0, ToneGeneratorPlugin::saw, 0.3f);
    addTone (track (3), { { 40, 0.25, 0.3 }, { 40, 1.25, 0.3 }, { 43, 2.5, 1.0 } }, 5.0, ToneGeneratorPlugin::saw);
    addTone (track (4), { { 64, 0.0, 2.0 }, { 67, 2.75, 1.0 } }, 5.0, ToneGeneratorPlugin::saw);

    for (int t : { 1, 3, 4 })
        track (t).getVolumePlugin()->setPan (-1.0f);

    auto stages = [this]
    {
        auto plan = PlaybackPlan::compile (*edit, {});
        std::map<int, int> stageOf;

        for (auto& t : plan->tracks)
            stageOf[t.trackIndex] = t.stage;

        return stageOf;
    };

    auto render = [this] (int threads, int blockSize)
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 2.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        p.numThreads = threads;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    };

    auto stageOf = stages();
    ASSERT_EQ (stageOf.size(), 5u);
    EXPECT_LT (stageOf[2], stageOf[0]) << "the kick's follower is fed before the pad reads it";
    EXPECT_EQ (stageOf[1] + stageOf[3] + stageOf[4], 0) << "the other tracks wait for nothing";

    const auto reference = render (1, 512);
    const double open = rms (reference, 1, (int)(0.3 * sr), (int)(0.15 * sr));
    EXPECT_LT (rms (reference, 1, (int)(0.5 * sr) + 88, (int)(0.045 * sr)), open * 0.3) << "the pad is ducked";

    for (auto [threads, blockSize] : { std::pair{ 8, 512 }, { 8, 64 }, { 3, 4096 }, { 1, 32 } })
        for (int run = 0; run < 3; ++run)
            expectSameSamples (reference, render (threads, blockSize),
                               juce::String (threads) + " threads, " + juce::String (blockSize));

    // Tracks 3 and 4 duck each other: one of them reads the other's level of
    // the block before, so only the thread count must not matter.
    for (auto [source, target] : { std::pair{ 3, 4 }, { 4, 3 } })
    {
        auto follower = track (source).getModifierList().insertEnvelopeFollower();
        follower->setAttackMs (2.0f);
        follower->setDepth (-0.8f);
        ASSERT_TRUE (track (target).getVolumePlugin()->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f));
    }

    stageOf = stages();
    EXPECT_NE (stageOf[3], stageOf[4]) << "two tracks modulating each other never share a stage";

    for (const int blockSize : { 512, 64 })
    {
        const auto single = render (1, blockSize);
        EXPECT_GT (std::abs (rms (single, 0) - rms (reference, 0)), 0.01) << "the mutual ducking is heard";

        for (int run = 0; run < 3; ++run)
            expectSameSamples (single, render (8, blockSize), "8 threads, " + juce::String (blockSize));
    }
}

TEST_F (AutomationRenderFixture, UndoOfAnAutomationEditChangesTheRender)
{
    addTone (track (0), { { 69, 0.0, 8.0 } }, 5.0);
    auto plain = renderEdit (*edit, { 0.0, 1.0 });

    auto& um = edit->getUndoManager();
    um.beginNewTransaction();
    auto& volume = *track (0).getVolumePlugin()->volParam;
    volume.getCurve().addPoint (0.0, 0.0f, 0.0f);
    um.beginNewTransaction();
    EXPECT_LT (rms (renderEdit (*edit, { 0.0, 1.0 }), 0), 1.0e-6);

    um.undo();
    expectSameSamples (plain, renderEdit (*edit, { 0.0, 1.0 }), "after undo");
    um.redo();
    EXPECT_LT (rms (renderEdit (*edit, { 0.0, 1.0 }), 0), 1.0e-6);
}

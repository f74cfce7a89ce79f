/*
 * Checks the equaliser and the compressor by their effect on known signals: sines for band gains,
 * square waves and level steps for dynamics, noise for bit-exact pass-through. Most tests create a
 * plug-in outside any track, set its parameters by ID and send a buffer through process, which
 * initialises the plug-in, applies it block by block and deinitialises it. The last test puts both
 * into a track's chain and compares whole renders instead. Expected levels come from the textbook
 * curves, so a change to a parameter's unit or mapping shows up here.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
struct EffectFixture : ::testing::Test
{
    // The engine is declared before the edit built on it, so the edit is destroyed first.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);

    // Gives null if the plug-in could not be created or has another type. The counted pointer
    // returned is what keeps the plug-in alive until a test inserts it in a track.
    template <typename PluginType>
    juce::ReferenceCountedObjectPtr<PluginType> create()
    {
        auto p = edit->createNewPlugin (PluginType::xmlTypeName);
        return dynamic_cast<PluginType*> (p.get());
    }

    // An unknown ID fails the test but returns only from this helper, so the caller carries on
    // with the parameter unset.
    void set (Plugin& p, const juce::String& id, float value)
    {
        auto param = p.getAutomatableParameterByID (id);
        ASSERT_NE (param, nullptr) << id;
        param->setParameter (value, juce::sendNotification);
    }
};

/** Runs the buffer through the plug-in in place, block by block. */
void process (Plugin& plugin, juce::AudioBuffer<float>& buffer, double sampleRate, int blockSize)
{
    plugin.baseClassInitialise ({ sampleRate, blockSize }, true);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferStartSample = start;
        // The last block takes what is left: 5000 samples in blocks of 333 are 15 full ones and
        // one of 5.
        rc.bufferNumSamples = juce::jmin (blockSize, buffer.getNumSamples() - start);
        rc.editTime = { start / sampleRate, (start + rc.bufferNumSamples) / sampleRate };
        rc.isPlaying = rc.isRendering = true;
        plugin.applyToBuffer (rc);
    }

    plugin.baseClassDeinitialise();
}

juce::AudioBuffer<float> sine (double hz, double sampleRate, double seconds, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (2, (int)(seconds * sampleRate));

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float v = amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    return b;
}

/** Level change in dB of a steady sine through the plug-in, measured on the
    second half so that the filters have settled. */
double gainAt (Plugin& plugin, double hz, double sampleRate)
{
    // The measured half is 0.25 s long, a whole number of cycles at the probe frequencies used
    // below (10 at 40 Hz, 25 at 100 Hz), so the RMS does not depend on the phase. Dividing by the
    // input's RMS over the same stretch cancels the amplitude.
    auto in = sine (hz, sampleRate, 0.5);
    auto out = in;
    process (plugin, out, sampleRate, 512);
    const int half = in.getNumSamples() / 2;
    return juce::Decibels::gainToDecibels (rms (out, 0, half, half) / rms (in, 0, half, half));
}
} // namespace

//==============================================================================
TEST_F (EffectFixture, EqualiserHasTheRackParameterIdsAndRanges)
{
    auto eq = create<EqualiserPlugin>();
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getLatencySeconds(), 0.0);

    struct Row
    {
        const char* id;
        float low, high;
    };

    for (auto row :
         { Row{ "Low-pass freq", 20, 20000 }, Row{ "Low-pass gain", -20, 20 }, Row{ "Low-pass Q", 0.1f, 4 },
           Row{ "High-pass freq", 20, 20000 }, Row{ "High-pass gain", -20, 20 }, Row{ "High-pass Q", 0.1f, 4 },
           Row{ "Mid freq 1", 20, 20000 }, Row{ "Mid gain 1", -20, 20 }, Row{ "Mid Q 1", 0.1f, 4 },
           Row{ "Mid freq 2", 20, 20000 }, Row{ "Mid gain 2", -20, 20 }, Row{ "Mid Q 2", 0.1f, 4 } })
    {
        auto p = eq->getAutomatableParameterByID (row.id);
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_FLOAT_EQ (p->getValueRange().start, row.low) << row.id;
        EXPECT_FLOAT_EQ (p->getValueRange().end, row.high) << row.id;
        // Twice the upper end is out of range for each row, since the upper ends are positive:
        // 40000 Hz must come back as 20000 and a Q of 8 as 4.
        p->setParameter (row.high * 2, juce::sendNotification);
        EXPECT_FLOAT_EQ (p->getCurrentValue(), row.high) << row.id << " clamps";
    }
}

TEST_F (EffectFixture, EqualiserBandsHitTheirGainsAtTheirFrequencies)
{
    struct Case
    {
        const char* freqID;
        const char* gainID;
        const char* qID;
        float freq, gain, q;
        double probeHz, expectedDb;
    };

    const Case cases[] = {
        { "Mid freq 1", "Mid gain 1", "Mid Q 1", 1000, 6, 1.0f, 1000, 6 },          // bell at its centre
        { "Mid freq 2", "Mid gain 2", "Mid Q 2", 5000, -6, 2.5f, 5000, -6 },        // cut
        { "Mid freq 1", "Mid gain 1", "Mid Q 1", 1000, 6, 4.0f, 4000, 0 },          // narrow bell leaves 2 octaves up
        { "Low-pass freq", "Low-pass gain", "Low-pass Q", 400, 6, 0.707f, 40, 6 },  // shelf plateau
        { "Low-pass freq", "Low-pass gain", "Low-pass Q", 400, 6, 0.707f, 400, 3 }, // half gain at the corner
        { "Low-pass freq", "Low-pass gain", "Low-pass Q", 400, 6, 0.707f, 8000, 0 },
        { "High-pass freq", "High-pass gain", "High-pass Q", 2000, 6, 0.707f, 16000, 6 },
        { "High-pass freq", "High-pass gain", "High-pass Q", 2000, -6, 0.707f, 2000, -3 },
        { "High-pass freq", "High-pass gain", "High-pass Q", 2000, 6, 0.707f, 100, 0 },
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (auto& c : cases)
        {
            // A new plug-in for each case leaves the other bands at their defaults and carries no
            // filter state over, so the probe sees one band alone.
            auto eq = create<EqualiserPlugin>();
            set (*eq, c.freqID, c.freq);
            set (*eq, c.gainID, c.gain);
            set (*eq, c.qID, c.q);
            EXPECT_NEAR (gainAt (*eq, c.probeHz, rate), c.expectedDb, 0.2)
                << c.freqID << " " << c.freq << " Hz " << c.gain << " dB, probe " << c.probeHz << " Hz at " << rate;
        }
    }
}

TEST_F (EffectFixture, EqualiserAtZeroGainPassesTheSignalUnchanged)
{
    // No gain is set, so the bands rest on their default gain while frequency and Q move away from
    // theirs. Those settings must not matter as long as the gain is flat.
    auto eq = create<EqualiserPlugin>();
    set (*eq, "Low-pass freq", 300);
    set (*eq, "Mid Q 1", 4);
    set (*eq, "Mid freq 2", 19000);
    set (*eq, "High-pass Q", 0.1f);

    // A fixed seed gives the same noise on each run; nextFloat lies in [0, 1), which is scaled to
    // [-1, 1).
    juce::Random random (7);
    juce::AudioBuffer<float> in (2, 5000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (ch, i, random.nextFloat() * 2 - 1);

    auto out = in;
    process (*eq, out, 44100, 333);

    // Compares for equality, without a tolerance: a filter that is merely very close to unity
    // would already fail through rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << ch << ":" << i;
}

TEST_F (EffectFixture, EqualiserGainChangeGlidesWithoutAJump)
{
    auto eq = create<EqualiserPlugin>();
    set (*eq, "Mid freq 1", 200);
    set (*eq, "Mid Q 1", 1);
    // Initialised by hand instead of through process, because the filter state has to live on
    // across the gain change between the two runs.
    eq->baseClassInitialise ({ 44100.0, 512 });

    auto buffer = sine (200, 44100, 0.4, 0.25f);
    auto run = [&] (int start, int num)
    {
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = num;
        eq->applyToBuffer (rc);
    };

    run (0, 4410);
    set (*eq, "Mid gain 1", 20);
    // The remaining 13230 samples go through in a single call, so the glide has to happen inside
    // the block; smoothing that moved once per call would show as a step.
    run (4410, buffer.getNumSamples() - 4410);

    // A 200 Hz sine at 0.25 moves at most 0.008 per sample; +20 dB makes that
    // 0.08. A step in the filter would show as a far larger difference.
    float largestStep = 0.0f;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        largestStep = juce::jmax (largestStep, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));

    EXPECT_LT (largestStep, 0.1f);
    // Measures the last 4410 samples, 20 full cycles, starting 0.2 s after the change when the
    // glide is over. The reference is the RMS of the input sine, 0.25 / sqrt (2).
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (buffer, 0, 13230, 4410) / (0.25 / std::sqrt (2.0))), 20.0, 0.2);
    eq->baseClassDeinitialise();
}

TEST_F (EffectFixture, EqualiserStateSurvivesACopyOfTheEdit)
{
    edit->ensureNumberOfAudioTracks (1);
    auto eq = create<EqualiserPlugin>();
    set (*eq, "Mid gain 2", -7.5f);
    // The plug-in has to be in a track's list for the edit's state to contain it.
    edit->getAudioTracks()[0]->getPluginList().insertPlugin (eq.get(), 0);

    // A ValueTree is a shared handle, so the deep copy keeps the two edits from writing to the
    // same tree.
    auto copy = Edit::createEditFromState (*engine, edit->getState().createCopy(), Edit::EditRole::forRendering);
    auto copied = copy->getAudioTracks()[0]->getPluginList()[0];
    ASSERT_NE (dynamic_cast<EqualiserPlugin*> (copied.get()), nullptr);
    EXPECT_FLOAT_EQ (copied->getAutomatableParameterByID ("Mid gain 2")->getCurrentValue(), -7.5f);
}

//==============================================================================
TEST_F (EffectFixture, CompressorHasTheBuilderParameterIds)
{
    auto comp = create<CompressorPlugin>();
    ASSERT_NE (comp, nullptr);
    EXPECT_EQ (comp->getLatencySeconds(), 0.0);

    for (auto id : { "threshold", "ratio", "attack", "release", "output gain" })
        EXPECT_NE (comp->getAutomatableParameterByID (id), nullptr) << id;

    // The builder's conversions land inside the ranges.
    set (*comp, "threshold", 0.0f);
    EXPECT_EQ (comp->thresholdParam->getCurrentValue(), 0.0f);
    // The parameters use different units: the threshold is a linear gain, the ratio is stored as
    // 1/n (0.25 is 4:1, 0 is a limiter) and the output gain is in dB.
    set (*comp, "ratio", 0.25f);
    EXPECT_EQ (comp->ratioParam->getCurrentValue(), 0.25f);
    set (*comp, "output gain", 3.0f);
    EXPECT_EQ (comp->outputGainParam->getCurrentValue(), 3.0f);
}

TEST_F (EffectFixture, CompressorStaticCurveOverLevelsAndRatios)
{
    struct Case
    {
        double inputDb, thresholdDb, ratio, outputDb, expectedDb;
    };

    // ratio is n in n:1; 0 stands for inf:1.
    const Case cases[] = {
        { -6, -20, 4, 0, -16.5 }, { -6, -20, 2, 0, -13 },        { -6, -20, 1, 0, -6 },
        { -30, -20, 4, 0, -30 },  { 0, -10, 10, 0, -9 },         { -3, -12, 0, 0, -12 },
        { -6, -20, 4, 3, -13.5 }, { -20, -40, 3, -2, -35.3333 }, { -1, -100, 100, 0, -99.01 },
    };

    for (auto& c : cases)
    {
        auto comp = create<CompressorPlugin>();
        // The floor of -1000 dB is needed for the last row: with JUCE's default floor of -100 dB a
        // threshold of -100 would become a gain of 0.
        set (*comp, "threshold", (float)juce::Decibels::decibelsToGain (c.thresholdDb, -1000.0));
        set (*comp, "ratio", c.ratio > 0 ? (float)(1.0 / c.ratio) : 0.0f);
        set (*comp, "attack", 1.0f);
        set (*comp, "release", 50.0f);
        set (*comp, "output gain", (float)c.outputDb);

        // A square wave has a constant magnitude, so the static curve shows
        // sample by sample once the detector has caught up.
        const float amplitude = (float)juce::Decibels::decibelsToGain (c.inputDb);
        juce::AudioBuffer<float> buffer (2, 22050);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (i / 50) % 2 == 0 ? amplitude : -amplitude);

        process (*comp, buffer, 44100, 512);
        // Sample 20000 comes about 450 ms in, long after the 1 ms attack has settled, and starts a
        // positive half of the wave (20000 / 50 = 400, an even number).
        const double measured =
            juce::Decibels::gainToDecibels ((double)std::abs (buffer.getSample (0, 20000)), -1000.0);
        EXPECT_NEAR (measured, c.expectedDb, 0.1)
            << c.inputDb << " dB in, threshold " << c.thresholdDb << ", " << c.ratio << ":1";
        EXPECT_EQ (buffer.getSample (0, 20000), buffer.getSample (1, 20000)) << "channels are linked";
    }
}

TEST_F (EffectFixture, CompressorAttackAndReleaseSetHowFastTheGainMoves)
{
    auto gainReductionAfterStep = [this] (float attackMs, float releaseMs, bool stepDown, int probe)
    {
        auto comp = create<CompressorPlugin>();
        // The loud level of 1.0 lies 20 dB above this threshold and the quiet one of 0.01 lies 20
        // dB below it. With a ratio of 0 the settled reduction is therefore 20 dB when loud and
        // none when quiet.
        set (*comp, "threshold", 0.1f); // -20 dB
        set (*comp, "ratio", 0.0f);
        set (*comp, "attack", attackMs);
        set (*comp, "release", releaseMs);

        // 0.5 s of one level, then the other; the probe counts from the step.
        juce::AudioBuffer<float> buffer (1, 44100);
        const float loud = 1.0f, quiet = 0.01f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const bool first = i < 22050;
            // With stepDown false the buffer goes from quiet to loud, which exercises the attack;
            // with true it goes from loud to quiet and exercises the release.
            buffer.setSample (0, i, (first != stepDown) ? quiet : loud);
        }

        process (*comp, buffer, 44100, 128);
        const float input = stepDown ? quiet : loud;
        // The input is a constant positive level after the step, so output over input at a single
        // sample is the compressor's gain at that moment.
        return juce::Decibels::gainToDecibels (buffer.getSample (0, 22050 + probe) / input);
    };

    // One attack time constant after a 20 dB overshoot, a limiter has taken
    // about 1 - 1/e of the envelope's way up; a much slower attack barely
    // moved.
    const double fast = gainReductionAfterStep (5.0f, 100.0f, false, 4410);
    const double slow = gainReductionAfterStep (200.0f, 100.0f, false, 441);
    EXPECT_NEAR (fast, -20.0, 0.1);
    EXPECT_GT (slow, -10.0);

    // Release: 10 ms after the level drops, a short release has let go, a long
    // one still holds most of the reduction.
    EXPECT_GT (gainReductionAfterStep (1.0f, 5.0f, true, 2205), -0.1);
    EXPECT_LT (gainReductionAfterStep (1.0f, 2000.0f, true, 441), -15.0);
}

TEST_F (EffectFixture, CompressorRecoversFromANaNInput)
{
    auto comp = create<CompressorPlugin>();
    auto buffer = sine (100, 44100, 0.5);
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    process (*comp, buffer, 44100, 256);

    // The NaN went into channel 0, but channel 1 is checked: its own input stays finite, so a bad
    // value there would have come through state the channels share. Sample 200 lies in the same
    // 256-sample block as the NaN, so recovery may not wait for the next block.
    for (int i = 200; i < buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (1, i))) << i;
}

TEST_F (EffectFixture, RenderedTrackChainsCarryTheEffects)
{
    edit->ensureNumberOfAudioTracks (1);
    auto& track = *edit->getAudioTracks()[0];
    addTone (track, { { 69, 0.0, 4.0 } }, 2.0, ToneGeneratorPlugin::sine, 0.25f);
    const auto plain = renderEdit (*edit, { 0.0, 1.0 });

    // A flat equaliser and a compressor that never acts change no bit.
    auto eq = create<EqualiserPlugin>();
    auto comp = create<CompressorPlugin>();
    set (*comp, "threshold", 1.0f);
    set (*comp, "ratio", 1.0f);
    // Slot 0 holds the tone generator, so the effects go behind it.
    track.getPluginList().insertPlugin (eq.get(), 1);
    track.getPluginList().insertPlugin (comp.get(), 2);
    const auto flat = renderEdit (*edit, { 0.0, 1.0 });
    // The lengths must agree before memcmp reads that many samples from both buffers.
    ASSERT_EQ (flat.getNumSamples(), plain.getNumSamples());
    EXPECT_EQ (
        std::memcmp (flat.getReadPointer (0), plain.getReadPointer (0), sizeof (float) * (size_t)plain.getNumSamples()),
        0);

    // A +6 dB bell on the tone's pitch raises it by 6 dB; bypassed, it nulls again.
    set (*eq, "Mid freq 1", 440.0f);
    set (*eq, "Mid gain 1", 6.0f);
    const auto boosted = renderEdit (*edit, { 0.0, 1.0 });
    // Uses the second half second, when the bell has settled. A doubled peak of about 0.5 stays
    // below the compressor's threshold of 1.0, and its 1:1 ratio would not act anyway.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (boosted, 0, 22050, 22050) / rms (plain, 0, 22050, 22050)), 6.0,
                 0.2);

    // The bell keeps its 6 dB setting, so a match with the plain render shows that bypassing takes
    // the filter out of the path.
    eq->setEnabled (false);
    const auto bypassed = renderEdit (*edit, { 0.0, 1.0 });
    EXPECT_EQ (std::memcmp (bypassed.getReadPointer (0), plain.getReadPointer (0),
                            sizeof (float) * (size_t)plain.getNumSamples()),
               0);
}

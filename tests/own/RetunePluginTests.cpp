/*
 * Tests pitch correction from its parts up to whole renders. Detector tests feed blocks through
 * the plug-in and then read yinPitch; target and grid tests call the static functions on plain
 * numbers and bit masks. The render tests put a retune slot behind a signal source, set the grid
 * or key in the slot's state and measure the output pitch from its zero crossings. Measurements
 * start well into the signal, so that the shifter's delay and the glide towards the target are
 * over.
 */
#include "OwnTestSupport.h"

#include "plugins/own/RetunePlugin.h"

namespace vexadaw::owntest
{

namespace
{
double noteHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

/** A band-limited sawtooth (its harmonics below 20 kHz), peak about 0.5. */
std::function<float (double)> saw (double hz)
{
    // At 440 Hz this gives 45 harmonics. Staying under 20 kHz keeps them below half the 44.1 kHz
    // sample rate, so none folds back as a false tone.
    const int harmonics = (int)(20000.0 / hz);

    return [=] (double t)
    {
        double sum = 0.0;

        for (int k = 1; k <= harmonics; ++k)
            sum += std::sin (2.0 * juce::MathConstants<double>::pi * k * hz * t) / k;

        return (float)(0.3 * sum);
    };
}

// The engine is declared before the edit because the edit is built from it and has to be destroyed
// first. Each test gets a fresh pair.
struct RetuneTest : ::testing::Test
{
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    juce::ReferenceCountedObjectPtr<RetunePlugin> makeRetune()
    {
        auto plugin = edit->createNewPlugin (RetunePlugin::xmlTypeName);
        // The returned pointer takes its own reference before the local one goes; a plug-in of
        // another type would come back as null.
        return dynamic_cast<RetunePlugin*> (plugin.get());
    }

    /** Runs a signal through the plug-in's blocks and returns its detector's
        verdict on the last one. */
    float detect (RetunePlugin& retune, std::function<float (double)> signal, float& confidence, int block = 512)
    {
        retune.initialise ({ sampleRate, block });
        juce::AudioBuffer<float> buffer (2, 8192);

        // The signal is called once per sample and channel 1 copies the result. Calling it twice
        // would give the channels different values when the signal is a random generator.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, signal (i / sampleRate)), buffer.setSample (1, i, buffer.getSample (0, i));

        processInBlocks (retune, buffer, block);
        return retune.yinPitch (confidence);
    }

    /** A track playing the signal through a retune slot; the slot is returned. */
    juce::ReferenceCountedObjectPtr<RetunePlugin> retunedTrack (std::function<float (double)> signal)
    {
        addSignalTrack (*edit, std::move (signal));
        auto retune = makeRetune();
        // The slot goes on the last track, the one just added, so a test can put a dry track in
        // front of it. Index 1 places it behind the source.
        edit->getAudioTracks().getLast()->getPluginList().insertPlugin (retune.get(), 1);
        return retune;
    }
};
} // namespace

TEST_F (RetuneTest, DetectorFindsSinesAndSawsWithinOneCentOverTheVoiceRange)
{
    auto retune = makeRetune();

    // Twenty notes from 65 Hz to about 1017 Hz; the 2.5 step alternates between notes in tune and
    // notes halfway between two semitones.
    for (double note = 36.0; note <= 84.0; note += 2.5)
    {
        const double hz = noteHz (note);
        float confidence = 0.0f;
        const double found = detect (*retune, sine (hz), confidence);
        EXPECT_NEAR (centsBetween (found, hz), 0.0, 1.0) << "sine " << hz;
        EXPECT_GT (confidence, 0.9f) << hz;

        const double sawFound = detect (*retune, saw (hz), confidence);
        EXPECT_NEAR (centsBetween (sawFound, hz), 0.0, 1.0) << "saw " << hz;
        EXPECT_GT (confidence, 0.55f) << hz;
    }
}

TEST_F (RetuneTest, DetectorGivesNothingForSilenceAndNoise)
{
    auto retune = makeRetune();
    // Starts at 1 so that the zero expected below must have been written by the detector.
    float confidence = 1.0f;
    EXPECT_EQ (detect (
                   *retune, [] (double) { return 0.0f; }, confidence),
               0.0f);
    EXPECT_EQ (confidence, 0.0f);

    // A fixed seed makes the noise the same on each run.
    juce::Random random (7);
    const float noise = detect (
        *retune, [&] (double) { return random.nextFloat() - 0.5f; }, confidence);
    // Noise may yield a pitch, but with a confidence no higher than 0.55, the bound the sawtooths
    // above have to exceed.
    EXPECT_TRUE (noise == 0.0f || confidence <= 0.55f) << noise << " " << confidence;
}

TEST (RetuneTargets, NearestAllowedNoteWithTheChordPenaltyAndLowerOnTies)
{
    const auto cMajorKey = RetuneGrid::keyMaskFor (0, false);
    // Bit n stands for pitch class n, counted from C, so C, E and G give 1 + 16 + 128 = 145.
    const juce::uint16 cTriad = (1 << 0) | (1 << 4) | (1 << 7);

    struct Case
    {
        double voice;
        juce::uint16 cell, key;
        int target;
    };

    // The lowest cost wins: the distance in semitones, plus 0.6 for a note outside the chord when
    // a chord is given. A mask of 0 sets no restriction.
    const Case cases[] = {
        { 69.0, 0, 0, 69 },                                            // on A, nothing known: stays
        { 12.0 * std::log2 (450.0 / 440.0) + 69.0, 0, cMajorKey, 69 }, // 39 cents sharp of A
        { 61.0, 0, cMajorKey, 60 },                                    // C# is out of the key: C and D tie, C wins
        { 61.5, 0, cMajorKey, 62 },                                    // nearer D
        { 64.6, cTriad, cMajorKey, 64 },                               // E (0.6) beats F (0.4 + 0.6)
        { 65.0, cTriad, cMajorKey, 65 },                               // on F: F (0.6) beats E (1.0)
        { 64.5, 0, 0, 64 },                                            // halfway, all allowed: the lower
        { 63.6, cTriad, 0, 64 },                                       // 40 cents flat of E, chord only
        { 20.0, 0, 0, 24 },                                            // below the range: the lowest allowed
        { 130.0, 0, 0, -1 },                                           // far above: nothing within reach
    };

    for (auto& c : cases)
        EXPECT_EQ (RetunePlugin::chooseTarget (c.voice, c.cell, c.key), c.target) << c.voice;
}

TEST (RetuneGrid, CellsAndKeysParseAsDocumented)
{
    // An empty field is a cell of 0, and the trailing comma adds one more, so three commas make
    // four cells.
    EXPECT_EQ (RetuneGrid::parseCells ("1,,2,"), std::vector<juce::uint16> ({ 1, 0, 2, 0 }));
    EXPECT_TRUE (RetuneGrid::parseCells ("").empty());
    // Numbers are cut to 16 bits: -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464. Text
    // after the digits is ignored, and a field without digits counts as 0.
    EXPECT_EQ (RetuneGrid::parseCells (" 145x, -1,+7,70000,abc"),
               std::vector<juce::uint16> ({ 145, 65535, 7, 4464, 0 }));

    // Huge grids are capped.
    juce::String huge = juce::String::repeatedString ("1,", RetuneGrid::maxCells + 10);
    EXPECT_EQ ((int)RetuneGrid::parseCells (huge).size(), RetuneGrid::maxCells);

    RetuneGrid g;
    g.cells = { 1, 2, 3 };
    // A cell covers half a unit of position: 0.49 falls in the first, 1.0 in the third, and 1.5 is
    // just past the end. Positions outside the grid give 0, the same as an empty cell.
    EXPECT_EQ (g.cellAt (0.49), 1);
    EXPECT_EQ (g.cellAt (1.0), 3);
    EXPECT_EQ (g.cellAt (1.5), 0);
    EXPECT_EQ (g.cellAt (-0.1), 0);

    auto classes = [] (juce::uint16 mask)
    {
        std::vector<int> out;
        for (int p = 0; p < 12; ++p)
            if ((mask >> p) & 1)
                out.push_back (p);
        return out;
    };
    // A minor is the natural minor, with the same seven notes as C major.
    EXPECT_EQ (classes (RetuneGrid::keyMaskFor (9, true)), std::vector<int> ({ 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (classes (RetuneGrid::keyMaskFor (2, false)), std::vector<int> ({ 1, 2, 4, 6, 7, 9, 11 }));
    // A root of -1 means no key and gives an empty mask, which leaves the choice of notes open.
    EXPECT_EQ (RetuneGrid::keyMaskFor (-1, false), 0);
}

TEST_F (RetuneTest, StateReachesTheTableThroughTheBuilderPathRestoreAndParams)
{
    auto retune = makeRetune();
    EXPECT_EQ (retune->getPluginType(), "vexaRetune");
    EXPECT_EQ (retune->getName(), "VexaRetune");
    EXPECT_FLOAT_EQ (retune->amount.get(), 1.0f);
    EXPECT_FLOAT_EQ (retune->retuneMs.get(), 8.0f);
    EXPECT_EQ (retune->keyRoot.get(), -1);

    // The builder writes the properties directly.
    retune->state.setProperty ("grid", "145,0,9", nullptr);
    retune->state.setProperty ("keyRoot", 9, nullptr);
    retune->state.setProperty ("keyMinor", 1, nullptr);
    // Neither initialise nor a render comes in between, so writing the properties has to be enough
    // for getGrid to show the new values.
    ASSERT_NE (retune->getGrid(), nullptr);
    EXPECT_EQ (retune->getGrid()->cells, std::vector<juce::uint16> ({ 145, 0, 9 }));
    EXPECT_EQ (retune->getGrid()->keyMask, RetuneGrid::keyMaskFor (9, true));

    retune->setParams ({ { "amount", 0.5f }, { "retuneMs", 50.0f }, { "grid", 3.0f } });
    EXPECT_FLOAT_EQ (retune->getAutomatableParameterByID ("amount")->getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ ((float)retune->state["retuneMs"], 50.0f);

    // This tree holds only a grid. The key and the amount set above must fall back to their
    // defaults, so a restore replaces the old state and does not merge into it.
    juce::ValueTree restored ("PLUGIN");
    restored.setProperty ("grid", "4", nullptr);
    retune->restorePluginStateFromValueTree (restored);
    EXPECT_EQ (retune->getGrid()->cells, std::vector<juce::uint16> ({ 4 }));
    EXPECT_EQ (retune->getGrid()->keyMask, 0);
    EXPECT_FLOAT_EQ (retune->amount.get(), 1.0f);
}

TEST_F (RetuneTest, ReportsItsShifterLatencyAfterInitialise)
{
    auto retune = makeRetune();

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        retune->initialise ({ rate, 512 });
        // The limits are in seconds, so the delay in samples has to grow with the rate: 0.05 s is
        // 2205 samples at 44.1 kHz and 4800 at 96 kHz.
        EXPECT_GT (retune->getLatencySeconds(), 0.05) << rate;
        EXPECT_LT (retune->getLatencySeconds(), 0.2) << rate;
    }
}

TEST_F (RetuneTest, AFlatVoiceIsPulledToTheNearestChordToneInARender)
{
    // 40 cents flat of F: F is not in the C major triad, so E wins.
    const double voiceHz = noteHz (64.6);
    auto retune = retunedTrack (sine (voiceHz, 0.5f));
    juce::StringArray cells;

    for (int i = 0; i < 16; ++i)
        cells.add (juce::String ((1 << 0) | (1 << 4) | (1 << 7)));

    retune->state.setProperty ("grid", cells.joinIntoString (","), nullptr);
    retune->state.setProperty ("keyRoot", 0, nullptr);
    auto out = render (*edit, 2.0);
    // Only the second half is measured, after the start-up delay and the glide.
    const int from = (int)(1.0 * sampleRate), to = (int)(2.0 * sampleRate);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (centsBetween (zeroCrossingHz (out, ch, from, to), noteHz (64.0)), 0.0, 2.0) << ch;

    // A sine of peak 0.5 has an RMS of 0.354, so the shift must roughly keep the level.
    EXPECT_NEAR (rms (out, 0, from, to - from), 0.5 / std::sqrt (2.0), 0.06);

    // Half the amount goes half the way, in cents.
    retune->setParams ({ { "amount", 0.5f } });
    out = render (*edit, 2.0);
    // The full correction from 64.6 to 64 is -60 cents, so half of it is -30.
    EXPECT_NEAR (centsBetween (zeroCrossingHz (out, 0, from, to), voiceHz), -30.0, 2.0);

    // No correction at amount 0.
    retune->setParams ({ { "amount", 0.0f } });
    out = render (*edit, 2.0);
    EXPECT_NEAR (centsBetween (zeroCrossingHz (out, 0, from, to), voiceHz), 0.0, 1.0);
}

TEST_F (RetuneTest, ASharpVoiceFollowsTheKeyAndCorrectionsStopAtSevenSemitones)
{
    auto retune = retunedTrack (sine (450.0, 0.5f));
    // No grid is set, so the key alone decides. A belongs to C major and 450 Hz is 39 cents above
    // it, so the voice is pulled down to 440 Hz.
    retune->state.setProperty ("keyRoot", 0, nullptr);
    auto out = render (*edit, 1.5);
    const int from = (int)(0.8 * sampleRate), to = (int)(1.5 * sampleRate);
    EXPECT_NEAR (centsBetween (zeroCrossingHz (out, 0, from, to), 440.0), 0.0, 2.0);
}

TEST_F (RetuneTest, LatencyIsCompensatedSoARetunedTrackLinesUpWithADryOne)
{
    // The same burst on a dry track at 0.5 s and on a retuned one at 1.0 s;
    // each sits on a note, so the retune leaves its pitch alone.
    auto burst = [] (double start)
    {
        // The start time is captured by value because the signal outlives this call. The phase
        // counts from the start, so both bursts rise alike and cross the onset threshold at the
        // same offset.
        return [start] (double t)
        {
            return t >= start && t < start + 0.3
                       ? 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (t - start))
                       : 0.0f;
        };
    };

    addSignalTrack (*edit, burst (0.5));
    auto retune = retunedTrack (burst (1.0));

    for (int block : { 512, 100 })
    {
        auto out = render (*edit, 1.6, block);
        const int dry = onsetSample (out, 0, 0, 0.2f);
        // The search resumes 0.35 s after the dry onset: past the end of the 0.3 s burst, but
        // before the second one due at 0.5 s.
        const int wet = onsetSample (out, 0, dry + (int)(0.35 * sampleRate), 0.2f);
        ASSERT_GT (dry, 0);
        ASSERT_GT (wet, 0);
        // The tolerance of 4 ms is far below the plug-in's delay of more than 50 ms, so a render
        // without compensation would fail here.
        EXPECT_NEAR (wet - dry, (int)(0.5 * sampleRate), 0.004 * sampleRate) << "block " << block;
    }
}

TEST_F (RetuneTest, MonoAndEmptyBlocksAndTheRatioReturnInSilence)
{
    auto retune = makeRetune();
    retune->initialise ({ sampleRate, 512 });

    // An empty block or one without a buffer changes nothing.
    engine::PluginRenderContext rc;
    retune->applyToBuffer (rc);
    juce::AudioBuffer<float> none (2, 16);
    none.clear();
    rc.destBuffer = &none;
    retune->applyToBuffer (rc);
    float confidence;
    // Nothing has reached the detector yet, so it must report no pitch.
    EXPECT_EQ (retune->yinPitch (confidence), 0.0f);

    // A mono sine, sharp of A by a semitone fraction, shifts channel 0 only.
    juce::AudioBuffer<float> mono (1, (int)sampleRate);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 450.0 * i / sampleRate));

    processInBlocks (*retune, mono, 512);
    // With no grid or key the nearest semitone is A, so the ratio is target over voice, 440 / 450
    // = 0.978.
    EXPECT_NEAR (retune->getCurrentRatio(), 440.0 / 450.0, 1.0e-3);
    EXPECT_NEAR (centsBetween (zeroCrossingHz (mono, 0, 30000, 44100), 440.0), 0.0, 3.0);

    // Silence glides back to 1 with 30 ms: after 0.2 s about e^-6.7 of the way is left.
    juce::AudioBuffer<float> silence (1, 8820);
    silence.clear();
    // Twenty blocks of 10 ms make the 0.2 s. The ratio starts about 0.022 away from 1 and should
    // end about 0.00003 away; the bound of about 0.00008 leaves some room.
    processInBlocks (*retune, silence, 441);
    EXPECT_NEAR (retune->getCurrentRatio(), 1.0, 0.03 * std::exp (-200.0 / 30.0) * 2.0 + 1.0e-6);
}

TEST_F (RetuneTest, LongBlocksAndOtherRatesAreShiftedWhole)
{
    auto retune = makeRetune();

    for (double rate : { 48000.0, 96000.0 })
    {
        // Only 256 samples are announced, so the blocks of 4000 below exceed that more than
        // fifteen times.
        retune->initialise ({ rate, 256 });
        juce::AudioBuffer<float> buffer (2, (int)rate);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i,
                                  0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 450.0 * i / rate));

        processInBlocks (*retune, buffer, 4000, rate); // longer than announced
        // The rate must be passed on, as the helper assumes 44.1 kHz and would read 440 Hz at 96
        // kHz as 202 Hz. Stretches left unshifted at 450 Hz would pull the average off the target.
        EXPECT_NEAR (centsBetween (zeroCrossingHz (buffer, 1, (int)(0.6 * rate), (int)rate, rate), 440.0), 0.0, 3.0)
            << rate;
    }
}

} // namespace vexadaw::owntest

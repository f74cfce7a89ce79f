/*
 * Renders small edits offline and measures the returned audio for pitch, level, onset and silence
 * against figures worked out by hand. RenderFixture gives each test a fresh engine and an empty
 * edit; a test adds tones, changes plugins, tempo or mixer settings, and renders again to see the
 * effect. The meter tests also take the live path, which needs its steps in order: compile a plan,
 * initialise its plugins, hand it to an EditPlayer, then process consecutive blocks. DelayPlugin
 * serves the latency test, which registers the type before creating one by name.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr double sr = 44100.0;

/** Delays its input by a fixed number of samples and reports it as latency. */
struct DelayPlugin : Plugin
{
    static constexpr const char* xmlTypeName = "testDelay";
    static constexpr int delaySamples = 100;

    using Plugin::Plugin;
    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Delay"; }
    // Must agree with the delay that applyToBuffer really adds: 100 / 44100 is about 2.27 ms. A
    // different figure would make the alignment test compensate by the wrong amount.
    double getLatencySeconds() override { return delaySamples / sr; }

    void initialise (const PluginInitialisationInfo&) override
    {
        // One slot per delayed sample, cleared so that the first 100 output samples are silence.
        line.setSize (2, delaySamples);
        line.clear();
        pos = 0;
    }

    // Treats the line as a ring. The old sample in a slot is read before the new one overwrites
    // it, so an input written at pos comes out when pos returns there 100 frames later. The buffer
    // must have at least two channels.
    void applyToBuffer (const PluginRenderContext& rc) override
    {
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* d = rc.destBuffer->getWritePointer (ch, rc.bufferStartSample);
                const float in = d[i];
                d[i] = line.getSample (ch, pos);
                line.setSample (ch, pos, in);
            }

            // Moves on once per frame, after both channels have used the same slot. pos stays
            // within 0..99 and carries over to the next block, so the delay does not depend on the
            // block size.
            pos = (pos + 1) % delaySamples;
        }
    }

    juce::AudioBuffer<float> line;
    int pos = 0;
};

struct RenderFixture : ::testing::Test
{
    // Declared before the edit, so it is destroyed after the edit that was created from it.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);

    // Creates the tracks up to index i when they do not exist yet, so a test can ask for them in
    // whatever order it likes.
    AudioTrack& track (int i)
    {
        edit->ensureNumberOfAudioTracks (i + 1);
        return *edit->getAudioTracks()[i];
    }
};
} // namespace

TEST_F (RenderFixture, ToneNotePlaysAtItsPitchAndLevelThenStops)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 4.0); // 120 bpm: one second
    auto out = renderEdit (*edit, { 0.0, 1.5 });

    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 66150);
    // The measured window lies inside the sounding second, clear of both the onset and the
    // note-off.
    EXPECT_NEAR (zeroCrossingHz (out, 0, 4410, 35280, sr), 440.0, 0.05);
    // A full-scale sine has an RMS of sqrt(0.5), about 0.7071; both channels must carry it at the
    // default fader and pan.
    EXPECT_NEAR (rms (out, 0, 0, 44100), std::sqrt (0.5), 1.0e-3);
    EXPECT_NEAR (rms (out, 1, 0, 44100), std::sqrt (0.5), 1.0e-3);
    EXPECT_EQ (rms (out, 0, 44100), 0.0) << "silence after the note-off";
}

TEST_F (RenderFixture, NotesStartOnTheirSampleAcrossTempoChangesAndA68Section)
{
    auto& seq = edit->getTempoSequence();
    seq.insertTempo (8.0, 90.0);                 // step from 120 to 90 at beat 8
    seq.insertTimeSig (8.0)->setDenominator (8); // 6/8 from beat 8
    seq.getTimeSig (1)->setNumerator (6);
    seq.insertTempo (16.0, 90.0, 0.0f); // linear ramp 90 -> 150 over beats 16..24
    seq.insertTempo (24.0, 150.0);

    struct Case
    {
        double beat, expectedSeconds;
    };
    // Beats 0..8 at 120 bpm take 4 s and beats 8..16 at 90 bpm take 5.333 s, so beat 16 falls at
    // 9.333 s. The 6/8 signature does not enter the sum: a beat still lasts 60 / bpm seconds.
    const double t16 = 4.0 + 8.0 * 60.0 / 90.0;
    // On the ramp the tempo rises 60 bpm over 8 beats, or 7.5 per beat, so the time from beat 16
    // is the integral of 60 / bpm: 8 * ln(bpm / 90). Beat 20 is at 120 bpm, giving 9.333 + 2.301 =
    // 11.635 s. Beat 26 adds the whole ramp, 4.087 s, and two beats of 0.4 s at 150 bpm, giving
    // 14.220 s.
    const Case cases[] = {
        { 4.0, 2.0 },
        { 12.0, 4.0 + 4.0 * 60.0 / 90.0 },
        { 13.5, 4.0 + 5.5 * 60.0 / 90.0 },
        { 20.0, t16 + 60.0 / 7.5 * std::log (120.0 / 90.0) },
        { 26.0, t16 + 8.0 * std::log (150.0 / 90.0) + 2.0 * 0.4 },
    };

    // Each case has a track of its own, so the renders below can pick out one note by its track
    // bit. A square wave is at full level from its first sample, which makes the onset exact; a
    // sine would start at zero.
    for (int i = 0; i < (int)std::size (cases); ++i)
        addTone (track (i), { { 60, cases[i].beat, 0.25 } }, 30.0, ToneGeneratorPlugin::square);

    for (int i = 0; i < (int)std::size (cases); ++i)
    {
        juce::BigInteger only;
        only.setBit (i);
        const auto expected = (int)std::llround (cases[i].expectedSeconds * sr);

        // The two sizes put the same onset at different offsets within a block, so an onset
        // rounded to a block edge would show up.
        for (int blockSize : { 512, 129 })
        {
            auto out = renderEdit (*edit, { 0.0, cases[i].expectedSeconds + 0.1 }, blockSize, only);
            EXPECT_EQ (onsetSample (out, 0), expected) << "beat " << cases[i].beat << " block " << blockSize;
        }
    }
}

TEST_F (RenderFixture, FaderAndPanLawsShapeTheChannels)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 2.0);
    auto reference = renderEdit (*edit, { 0.0, 0.5 });
    // Results are compared as ratios to this default render, so the tone's own level cancels out.
    const double ref = rms (reference, 0);

    struct Case
    {
        float dB, pan;
        double left, right;
    };
    // Gain is 10^(dB / 20), so -6 dB gives 0.5012. Panning leaves the nearer channel at 1 and
    // lowers the other: halfway it is sqrt(2) * cos(67.5 degrees) = 0.5412. The two factors
    // multiply, as in 0.1 * 0.5412 = 0.05412. At -120 dB the gain is 0.000001, which passes as 0
    // within the tolerance.
    const Case cases[] = {
        { -6.0f, 0.0f, 0.5012, 0.5012 }, { 6.0f, 0.0f, 1.9953, 1.9953 }, { 0.0f, -1.0f, 1.0, 0.0 },
        { 0.0f, 1.0f, 0.0, 1.0 },        { 0.0f, 0.5f, 0.5412, 1.0 },    { 0.0f, -0.5f, 1.0, 0.5412 },
        { -20.0f, -0.5f, 0.1, 0.05412 }, { -120.0f, 0.0f, 0.0, 0.0 },
    };

    auto vol = track (0).getVolumePlugin();

    for (auto& c : cases)
    {
        vol->setVolumeDb (c.dB);
        vol->setPan (c.pan);
        auto out = renderEdit (*edit, { 0.0, 0.5 });
        EXPECT_NEAR (rms (out, 0) / ref, c.left, 1.0e-3) << c.dB << " dB, pan " << c.pan;
        EXPECT_NEAR (rms (out, 1) / ref, c.right, 1.0e-3) << c.dB << " dB, pan " << c.pan;
    }
}

TEST_F (RenderFixture, MasterVolumeAndMasterChainApplyToTheSum)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::sine, 0.5f);
    addTone (track (1), { { 69, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::sine, 0.5f);
    const double both = rms (renderEdit (*edit, { 0.0, 0.5 }), 0);
    EXPECT_NEAR (both, std::sqrt (0.5), 1.0e-3) << "two tracks in phase sum";

    auto meterPlugin = edit->createNewPlugin ("level");
    edit->getMasterPluginList().insertPlugin (meterPlugin, -1);
    LevelMeasurer::Client client;
    dynamic_cast<LevelMeterPlugin*> (meterPlugin.get())->getLevelMeasurer().addClient (client);

    edit->getMasterVolumePlugin()->setVolumeDb (-6.0f);
    auto out = renderEdit (*edit, { 0.0, 0.5 });
    EXPECT_NEAR (rms (out, 0) / both, 0.5012, 1.0e-3);

    // Renders work on a copy, so the live meter sees live playback only.
    EXPECT_LE (client.getAndClearAudioLevel (0).dB, -100.0f) << "a render leaves the live edit alone";
    auto plan = PlaybackPlan::compile (*edit, {});
    plan->initialisePlugins (false);
    EditPlayer player;
    player.setPlan (plan);
    juce::AudioBuffer<float> block (2, 512);

    // Eight consecutive blocks are 4096 samples, about 41 periods of 440 Hz, so the peaks are well
    // covered. The block left in the buffer still spans five periods, enough for the magnitude
    // check below.
    for (int i = 0; i < 8; ++i)
        player.process (block, 0, 512, 512 * i, true);

    // The two 0.5 tones peak at 1.0, which is 0 dB, although the master volume stands at -6 dB.
    EXPECT_NEAR (client.getAndClearAudioLevel (0).dB, 0.0f, 0.01f) << "the master chain runs before the master volume";
    EXPECT_NEAR (block.getMagnitude (0, 0, 512), 0.5012f, 1.0e-3f);
    // The client is a local object, so it must be unregistered before it goes out of scope.
    dynamic_cast<LevelMeterPlugin*> (meterPlugin.get())->getLevelMeasurer().removeClient (client);
}

TEST_F (RenderFixture, MuteAndSoloChooseTheAudibleTracks)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::sine, 0.5f); // 440 Hz
    addTone (track (1), { { 76, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::sine, 0.5f); // 659 Hz

    struct Case
    {
        bool muteA, soloA, muteB, soloB;
        double expectedHz;
    };
    // The tracks differ in pitch, so the measured frequency tells which one is heard. An expected
    // 0.0 means silence, which is checked by level because silence has no crossings to count.
    const Case cases[] = {
        { true, false, false, false, 659.26 },
        { false, true, false, false, 440.0 },
        { false, false, false, true, 659.26 },
        { true, true, false, false, 0.0 }, // mute wins over solo; B is not soloed
        { true, false, true, false, 0.0 },
    };

    for (auto& c : cases)
    {
        track (0).setMute (c.muteA);
        track (0).setSolo (c.soloA);
        track (1).setMute (c.muteB);
        track (1).setSolo (c.soloB);
        auto out = renderEdit (*edit, { 0.0, 0.5 });

        if (c.expectedHz == 0.0)
            EXPECT_EQ (rms (out, 0), 0.0);
        else
            EXPECT_NEAR (zeroCrossingHz (out, 0, 1000, 20000, sr), c.expectedHz, 0.1);
    }
}

TEST_F (RenderFixture, SendsReachTheirReturnWhateverTheTrackOrder)
{
    // The bus track comes first; the sender after it must still be heard through it.
    auto& bus = track (0);
    auto returnPlugin = bus.getEdit()->createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (returnPlugin.get())->setBusNumber (1);
    bus.getPluginList().insertPlugin (returnPlugin, 0);

    auto& sender = track (1);
    addTone (sender, { { 69, 0.0, 2.0 } }, 2.0);
    auto sendPlugin = edit->createNewPlugin ("auxsend");
    auto* send = dynamic_cast<AuxSendPlugin*> (sendPlugin.get());
    send->setBusNumber (1);
    sender.getPluginList().insertPlugin (sendPlugin, 1);
    // Turns the sender's direct path down to nearly nothing, so what is measured has come through
    // the bus.
    sender.getVolumePlugin()->setVolumeDb (-120.0f); // the send sits before the fader

    struct Case
    {
        int bus;
        float gainDb;
        bool muteBus;
        double expectedRms;
    };
    const Case cases[] = {
        { 1, 0.0f, false, std::sqrt (0.5) },
        { 1, -6.0f, false, std::sqrt (0.5) * 0.5012 },
        { 1, 0.0f, true, 0.0 },
        { 2, 0.0f, false, 0.0 }, // no return reads bus 2
    };

    for (auto& c : cases)
    {
        send->setBusNumber (c.bus);
        send->setGainDb (c.gainDb);
        bus.setMute (c.muteBus);
        EXPECT_NEAR (rms (renderEdit (*edit, { 0.0, 0.5 }), 0), c.expectedRms, 1.0e-3) << c.bus << " " << c.gainDb;
    }

    // A bus feeding itself is cut rather than looping or crashing.
    send->setBusNumber (1);
    bus.setMute (false);
    auto loopSend = edit->createNewPlugin ("auxsend");
    dynamic_cast<AuxSendPlugin*> (loopSend.get())->setBusNumber (1);
    // The bus track now sends to the bus it returns from. The sender's gain is still 0 dB from the
    // last case, so the level must equal a single pass, the same as in the first case.
    bus.getPluginList().insertPlugin (loopSend, 1);
    EXPECT_NEAR (rms (renderEdit (*edit, { 0.0, 0.5 }), 0), std::sqrt (0.5), 1.0e-3);
}

TEST_F (RenderFixture, BypassedPluginNullsAndBlockSizesAgree)
{
    // The notes overlap and change at samples 11025, 22050, 33075 and 37485, so with larger blocks
    // some starts and stops fall in mid-block. The comparison is bit for bit, with no tolerance.
    addTone (track (0), { { 60, 0.0, 1.0 }, { 64, 0.5, 1.0 }, { 67, 1.0, 0.7 } }, 2.0, ToneGeneratorPlugin::saw, 0.3f);
    auto reference = renderEdit (*edit, { 0.0, 1.5 });

    for (int blockSize : { 1, 100, 4096 })
    {
        auto out = renderEdit (*edit, { 0.0, 1.5 }, blockSize);
        ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (out.getReadPointer (ch), reference.getReadPointer (ch),
                                    sizeof (float) * (size_t)out.getNumSamples()),
                       0)
                << blockSize;
    }

    auto vol = track (0).getVolumePlugin();
    vol->setVolumeDb (-20.0f);
    // If the fader still acted, the signal would be a tenth as large; disabled, it must pass the
    // samples through unchanged.
    vol->setEnabled (false);
    auto bypassed = renderEdit (*edit, { 0.0, 1.5 });
    EXPECT_EQ (std::memcmp (bypassed.getReadPointer (0), reference.getReadPointer (0),
                            sizeof (float) * (size_t)reference.getNumSamples()),
               0);
}

TEST_F (RenderFixture, LatentTracksAreAlignedWithTheOthers)
{
    engine->getPluginManager().registerBuiltInType<DelayPlugin>();
    addTone (track (0), { { 60, 1.0, 1.0 } }, 2.0, ToneGeneratorPlugin::square, 0.25f);
    addTone (track (1), { { 60, 1.0, 1.0 } }, 2.0, ToneGeneratorPlugin::square, 0.5f);
    track (0).getPluginList().insertPlugin (edit->createNewPlugin (DelayPlugin::xmlTypeName), 1);

    // Beat 1 is sample 22050. The other track has to wait 100 samples for the delayed one, and
    // those 100 samples must then be dropped from the front, or the onset would be at 22150.
    // Without alignment the first sounding sample would hold one tone alone instead of 0.25 + 0.5.
    auto out = renderEdit (*edit, { 0.0, 1.0 });
    const int onset = onsetSample (out, 0);
    EXPECT_EQ (onset, 22050);
    EXPECT_FLOAT_EQ (out.getSample (0, onset), 0.75f) << "both tracks arrive on the same sample";
    EXPECT_EQ (out.getNumSamples(), 44100);
}

TEST_F (RenderFixture, RenderPlansLeaveTheMetersOutAndLivePlansKeepThem)
{
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin ("level"), -1);
    // Counts meters by the type of each step's plugin, over the track steps and the master steps
    // of a compiled plan.
    const auto meters = [] (const PlaybackPlan& plan)
    {
        int count = 0;
        const auto countIn = [&count] (const std::vector<PlaybackPlan::Step>& steps)
        {
            for (const auto& step : steps)
                count += dynamic_cast<LevelMeterPlugin*> (step.plugin) != nullptr ? 1 : 0;
        };
        for (const auto& t : plan.tracks)
            countIn (t.steps);
        countIn (plan.masterSteps);
        return count;
    };

    PlanOptions rendering;
    rendering.isRendering = true;
    EXPECT_EQ (meters (*PlaybackPlan::compile (*edit, rendering)), 0);
    // Live: every track's meter, the one in the master chain and the output's own.
    EXPECT_EQ (meters (*PlaybackPlan::compile (*edit, {})), (int)edit->getAudioTracks().size() + 2);
}

/** What a meter reports for a 0.2 s render of the edit, then for eight
    512-frame blocks of live play. */
static std::pair<float, float> meterLevelRenderedThenPlayed (Edit& edit, LevelMeterPlugin& meter)
{
    LevelMeasurer::Client client;
    meter.getLevelMeasurer().addClient (client);
    renderEdit (edit, { 0.0, 0.2 });
    // Reading clears the level, so the value taken after playback holds nothing from the render.
    const float rendered = client.getAndClearAudioLevel (0).dB;

    auto plan = PlaybackPlan::compile (edit, {});
    plan->initialisePlugins (false);
    EditPlayer player;
    player.setPlan (plan);
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 8; ++i)
        player.process (block, 0, 512, 512 * i, true);

    const float played = client.getAndClearAudioLevel (0).dB;
    meter.getLevelMeasurer().removeClient (client);
    return { rendered, played };
}

TEST_F (RenderFixture, TrackMetersSeeTheirTrackWhilePlayingButNotARender)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::square, 0.5f);
    const auto [rendered, played] = meterLevelRenderedThenPlayed (*edit, *track (0).getLevelMeterPlugin());
    EXPECT_LE (rendered, -100.0f);
    // A square wave of amplitude 0.5 peaks at 20 * log10(0.5) = -6.02 dB.
    EXPECT_NEAR (played, -6.02f, 0.01f);
}

TEST_F (RenderFixture, TheOutputMeterSeesTheMasterWhilePlayingButNotARender)
{
    addTone (track (0), { { 69, 0.0, 2.0 } }, 2.0, ToneGeneratorPlugin::square, 0.5f);
    auto meter = edit->getMasterLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);
    const auto [rendered, played] = meterLevelRenderedThenPlayed (*edit, *meter);
    EXPECT_LE (rendered, -100.0f);
    // A loose bound: it shows that the signal reaches the output meter, without fixing its level.
    EXPECT_GT (played, -20.0f);
}

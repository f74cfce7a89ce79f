// Idle tracks of a live player sleep while the transport is stopped: what the
// player plays must not change by it (compared with the same playback with
// sleeping switched off), and anything that can make a track sound wakes it
// on its sample. Once every track sleeps, the master chain sleeps too: a start
// then plays what a fresh player would.

#include "EngineTestSupport.h"
#include "LivePlayback.h"
#define VEXADAW_AUDIO_PATH_PROBE_COUNTERS_ONLY
#include "../support/AudioPathProbe.h"
#undef VEXADAW_AUDIO_PATH_PROBE_COUNTERS_ONLY

#include <cstring>
#include <functional>

// A namespace of its own: the file may be compiled in one batch with others.
namespace vexadaw::engine::test::sleeptest
{
constexpr int blockSize = 512;

/** A source that adds its "level" to every sample: silent at 0, like an
    oscillator turned down, so only a parameter makes it sound. */
struct LevelSourcePlugin : Plugin
{
    static constexpr const char* xmlTypeName = "sleepTestLevel";

    explicit LevelSourcePlugin (const PluginCreationInfo& info)
        : Plugin (info)
    {
        level = addParam ("level", "Level", { 0.0f, 1.0f }, 0.0f);
    }

    ~LevelSourcePlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Level"; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool canSleepWhenIdle() override { return true; }
    void initialise (const PluginInitialisationInfo&) override {}

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        const float v = level->getCurrentValue();

        if (v == 0.0f)
            return;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rc.bufferNumSamples; ++i)
                rc.destBuffer->addSample (ch, rc.bufferStartSample + i, v);
    }

    AutomatableParameter::Ptr level;
};

/** An effect that fades its input in over the first two seconds it runs
    after initialise or a sleep: its count of samples is audio state, so a
    chain that kept it across a stop plays other bytes than a fresh one. Its
    tail and whether it may sleep are set per test. */
struct FadeInPlugin : Plugin
{
    static constexpr const char* xmlTypeName = "sleepTestFadeIn";
    static constexpr double fadeSamples = 2.0 * 44100.0;

    explicit FadeInPlugin (const PluginCreationInfo& info)
        : Plugin (info)
    {
    }

    ~FadeInPlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Fade in"; }
    bool canSleepWhenIdle() override { return maySleep; }
    double getTailSeconds() override { return tailSeconds; }
    void initialise (const PluginInitialisationInfo&) override { samples = 0; }
    void clearAudioState() noexcept override { samples = 0; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            const auto gain = (float)juce::jmin (1.0, (double)(samples + i) / fadeSamples);

            for (int ch = 0; ch < 2; ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i,
                                          gain * rc.destBuffer->getSample (ch, rc.bufferStartSample + i));
        }

        samples += rc.bufferNumSamples;
    }

    bool maySleep = true;
    double tailSeconds = 0.0;
    juce::int64 samples = 0;
};

std::unique_ptr<Engine> makeSleepEngine()
{
    auto engine = makeEngine();
    engine->getPluginManager().registerBuiltInType<LevelSourcePlugin>();
    engine->getPluginManager().registerBuiltInType<FadeInPlugin>();
    return engine;
}

/** Puts a fade-in last on the master chain and returns it. */
FadeInPlugin& addMasterFadeIn (Edit& edit, bool maySleep = true, double tailSeconds = 0.0)
{
    auto plugin = edit.createNewPlugin (FadeInPlugin::xmlTypeName);
    auto& fade = dynamic_cast<FadeInPlugin&> (*plugin);
    fade.maySleep = maySleep;
    fade.tailSeconds = tailSeconds;
    edit.getMasterPluginList().insertPlugin (plugin, -1);
    return fade;
}

/** Whether n samples of a from aStart have the bits of b's from bStart. */
bool identical (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int n)
{
    if (aStart + n > a.getNumSamples() || bStart + n > b.getNumSamples())
        return false;

    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch, aStart), b.getReadPointer (ch, bStart), sizeof (float) * (size_t)n) != 0)
            return false;

    return true;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumSamples() == b.getNumSamples() && identical (a, 0, b, 0, a.getNumSamples());
}

/** Two tone tracks (one sending to bus 1), a bus track returning it, a meter
    on the master: every plug-in is one whose state settles on silence. */
void buildSong (Edit& edit)
{
    edit.ensureNumberOfAudioTracks (3);
    addTone (*edit.getAudioTracks()[0], { { 60, 0.0, 1.0 }, { 64, 0.5, 1.5 }, { 67, 6.0, 1.0 } }, 10.0,
             ToneGeneratorPlugin::saw, 0.2f);
    addTone (*edit.getAudioTracks()[1], { { 48, 0.25, 3.0 }, { 50, 7.0, 0.5 } }, 10.0, ToneGeneratorPlugin::sine, 0.3f);

    auto send = edit.createNewPlugin ("auxsend");
    dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
    edit.getAudioTracks()[1]->getPluginList().insertPlugin (send, 1);
    auto ret = edit.createNewPlugin ("auxreturn");
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    edit.getAudioTracks()[2]->getPluginList().insertPlugin (ret, 0);
    edit.getMasterPluginList().insertPlugin (edit.createNewPlugin ("level"), -1);
}

/** One live player on its own edit. */
struct Side
{
    explicit Side (bool sleeps, const std::function<void (Edit&)>& build = buildSong)
    {
        build (*edit);
        live = std::make_unique<LivePlayback> (*edit, blockSize);
        live->player.setSleepsWhenIdle (sleeps);
    }

    std::unique_ptr<Engine> engine = makeSleepEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    std::unique_ptr<LivePlayback> live;
};

/** One stopped block carrying a live note-on at `offset`, left in live.block. */
void runLiveNote (LivePlayback& live, int offset, int note)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), offset);
    live.player.process (live.block, 0, blockSize, live.position, false, &midi, 0);
}

//==============================================================================
TEST (SleepingTracks, StopAndStartPlayTheSameBytesAsWithoutSleepOnAnyThreadCount)
{
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE (threads);
        Side sleeping (true), awake (false);

        for (auto* side : { &sleeping, &awake })
        {
            side->live->player.setNumThreads (threads);
            side->live->swapIn (true);
            side->live->run (150);        // notes sound, a send reaches the bus
            side->live->run (300, false); // stopped 3.5 s: every track falls silent
        }

        EXPECT_EQ (sleeping.live->player.getNumSleepingTracks(), 3);
        EXPECT_EQ (awake.live->player.getNumSleepingTracks(), 0);

        for (auto* side : { &sleeping, &awake })
        {
            side->live->run (400); // on from where it stopped: the notes at 3 s and 3.5 s
            side->live->run (10, false);
            side->live->run (100); // a second start, before anything slept
        }

        EXPECT_EQ (sleeping.live->player.getNumSleepingTracks(), 0);
        EXPECT_GT (rms (sleeping.live->recorded, 0, 450 * blockSize, 200 * blockSize), 0.01);
        EXPECT_TRUE (identical (sleeping.live->recorded, awake.live->recorded));
    }
}

TEST (SleepingTracks, SleepingAndWakingAllocatesAndLocksNothing)
{
    Side side (true,
               [] (Edit& edit)
               {
                   buildSong (edit);
                   TransportControl::setRecordArm (*edit.getAudioTracks()[0], true, RecordSource::midi);
               });
    auto& player = side.live->player;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    juce::int64 position = 0;
    vexadaw::test::AudioPathCount count;

    for (int i = 0; i < 700; ++i)
    {
        const bool playing = i < 100 || (i >= 400 && i < 500);
        count.pause();
        midi.clear();

        if (i == 300)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90), 17);

        if (i == 310)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

        if (i == 600)
            side.edit->getAudioTracks()[0]->getVolumePlugin()->setVolumeDb (-3.0f);

        count.resume();
        player.process (block, 0, blockSize, position, playing, &midi, 0);

        if (playing)
            position += blockSize;
    }

    count.pause();
    EXPECT_EQ (player.getNumSleepingTracks(), 3);
    EXPECT_TRUE (player.isMasterAsleep());

    if (vexadaw::test::audioPathProbeCounts)
    {
        EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
        EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
    }
}

TEST (SleepingTracks, ASleepingTrackArmedForMidiPlaysALiveNoteFromItsSample)
{
    const auto build = [] (Edit& edit)
    {
        buildSong (edit);
        TransportControl::setRecordArm (*edit.getAudioTracks()[0], true, RecordSource::midi);
    };

    for (const int offset : { 0, 1, 300, blockSize - 1 })
    {
        SCOPED_TRACE (offset);
        Side sleeping (true, build), awake (false, build);

        for (auto* side : { &sleeping, &awake })
        {
            side->live->run (20);
            side->live->run (200, false);
        }

        ASSERT_EQ (sleeping.live->player.getNumSleepingTracks(), 3);
        ASSERT_TRUE (sleeping.live->player.isMasterAsleep());

        for (auto* side : { &sleeping, &awake })
            runLiveNote (*side->live, offset, 69);

        EXPECT_EQ (sleeping.live->player.getNumSleepingTracks(), 2) << "the armed track woke";
        EXPECT_FALSE (sleeping.live->player.isMasterAsleep()) << "and the master with it";
        EXPECT_EQ (onsetSample (sleeping.live->block, 0, 0.0f), offset);
        EXPECT_TRUE (identical (sleeping.live->block, awake.live->block));
    }
}

TEST (SleepingTracks, ALaunchedSlotStartsOnItsBoundaryAfterASleep)
{
    const auto build = [] (Edit& edit)
    {
        buildSong (edit);
        edit.getLauncher().ensureNumberOfScenes (1);
        edit.getLauncher().setLaunchQuantisation (LaunchQuantisation::quarter);
        auto clip = edit.getAudioTracks()[0]->getClipSlotList().getSlot (0)->insertMIDIClip (
            "slot", 0.0, edit.getTempoSequence().beatsToTime (2.0));
        clip->getSequence().addNote (72, 0.0, 1.0, 100);
        clip->setLoopRangeBeats (0.0, 2.0);
    };

    Side sleeping (true, build), awake (false, build);

    for (auto* side : { &sleeping, &awake })
    {
        side->live->position = 12345; // stopped mid-beat
        side->live->run (200, false);
    }

    ASSERT_EQ (sleeping.live->player.getNumSleepingTracks(), 3);

    // Launched while stopped, the slot starts at the first boundary once the
    // transport plays; no timeline note starts before 3 s.
    for (auto* side : { &sleeping, &awake })
    {
        ASSERT_TRUE (side->edit->getAudioTracks()[0]->getClipSlotList().getSlot (0)->getLaunchHandle()->play());
        side->live->run (4, false);
        side->live->run (100);
    }

    // The first quarter boundary after 12345 is 22050.
    EXPECT_EQ (onsetSample (sleeping.live->recorded, 0), 204 * blockSize + 22050 - 12345);
    EXPECT_TRUE (identical (sleeping.live->recorded, awake.live->recorded));
}

TEST (SleepingTracks, AChangeThatMakesSoundWakesTheTrackInTheNextBlock)
{
    struct Case
    {
        const char* name;
        bool startsEnabled;
        float startLevel;
        std::function<void (LevelSourcePlugin&)> change;
    };

    const Case cases[] = {
        { "level raised", true, 0.0f,
          [] (LevelSourcePlugin& p) { p.level->setParameter (0.5f, juce::sendNotification); } },
        { "bypass lifted", false, 0.5f, [] (LevelSourcePlugin& p) { p.setEnabled (true); } },
        { "automation switched on", true, 0.0f,
          [] (LevelSourcePlugin& p)
          {
              p.level->getCurve().addPoint (0.0, 0.5f, 0.0f);
              p.level->getCurve().addPoint (100.0, 0.5f, 0.0f);
          } },
    };

    // On a track, or on the master chain, whose output the change alone
    // makes sound: the track's sleep is then undisturbed.
    for (const bool onMaster : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (onMaster ? "on the master" : "on a track");
            LevelSourcePlugin* source = nullptr;
            Side side (true,
                       [&] (Edit& edit)
                       {
                           edit.ensureNumberOfAudioTracks (1);
                           auto plugin = edit.createNewPlugin (LevelSourcePlugin::xmlTypeName);
                           source = dynamic_cast<LevelSourcePlugin*> (plugin.get());
                           source->level->setParameter (c.startLevel, juce::dontSendNotification);
                           source->setEnabled (c.startsEnabled);
                           auto& list =
                               onMaster ? edit.getMasterPluginList() : edit.getAudioTracks()[0]->getPluginList();
                           list.insertPlugin (plugin, onMaster ? -1 : 0);
                       });
            ASSERT_NE (source, nullptr);

            side.live->run (100, false);
            ASSERT_EQ (side.live->player.getNumSleepingTracks(), 1);
            ASSERT_TRUE (side.live->player.isMasterAsleep());
            EXPECT_EQ (side.live->block.getMagnitude (0, 0, blockSize), 0.0f);

            // The change a knob, a bypass button or an automation lane makes on
            // the message thread, then the next block: heard from its first sample.
            c.change (*source);
            side.live->run (1, false);
            EXPECT_EQ (side.live->player.getNumSleepingTracks(), onMaster ? 1 : 0);
            EXPECT_FALSE (side.live->player.isMasterAsleep());
            EXPECT_GT (side.live->block.getMagnitude (0, blockSize - 8, 8), 0.1f)
                << "heard in the block after the change";

            if (onMaster)
            {
                EXPECT_EQ (onsetSample (side.live->block, 0, 0.0f), 0) << "the whole block ran";
            }

            side.live->run (200, false);
            EXPECT_EQ (side.live->player.getNumSleepingTracks(), onMaster ? 1 : 0);
            EXPECT_FALSE (side.live->player.isMasterAsleep()) << "a sounding chain stays awake";
        }
}

TEST (SleepingTracks, AChangeElsewhereLeavesASleepingTrackAsleep)
{
    Side side (true);
    side.live->run (200, false);
    ASSERT_EQ (side.live->player.getNumSleepingTracks(), 3);

    // Another edit's knob moves every plug-in's shared count: the tracks look
    // at their own plug-ins and stay asleep.
    Side other (true);
    other.edit->getAudioTracks()[0]->getVolumePlugin()->setVolumeDb (-6.0f);
    side.live->run (2, false);
    EXPECT_EQ (side.live->player.getNumSleepingTracks(), 3);
    EXPECT_TRUE (side.live->player.isMasterAsleep());

    side.live->player.setSleepsWhenIdle (false);
    side.live->run (1, false);
    EXPECT_EQ (side.live->player.getNumSleepingTracks(), 0) << "switched off, every track wakes";
    EXPECT_FALSE (side.live->player.isMasterAsleep()) << "and the master";
}

//==============================================================================
TEST (SleepingMaster, AStartAfterTheMasterSleptPlaysTheBytesOfAFreshPlayerOnAnyThreadCount)
{
    const auto build = [] (Edit& edit)
    {
        buildSong (edit);
        addMasterFadeIn (edit);
    };

    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE (threads);
        Side stopped (true, build), fresh (true, build);

        for (auto* side : { &stopped, &fresh })
        {
            side->live->player.setNumThreads (threads);
            side->live->swapIn (true);
        }

        auto& live = *stopped.live;
        live.run (150);        // notes sound, the fade-in is through
        live.run (300, false); // stopped 3.5 s: the tracks, then the master, fall asleep
        ASSERT_EQ (live.player.getNumSleepingTracks(), 3);
        ASSERT_TRUE (live.player.isMasterAsleep());
        EXPECT_EQ (live.recorded.getMagnitude (450 * blockSize - 4096, 4096), 0.0f);

        // Started again where it stopped, against a player started there at once.
        live.run (300);
        EXPECT_FALSE (live.player.isMasterAsleep());
        fresh.live->position = 150 * blockSize;
        fresh.live->run (300);

        EXPECT_GT (rms (fresh.live->recorded, 0), 0.01);
        EXPECT_TRUE (identical (live.recorded, 450 * blockSize, fresh.live->recorded, 0, 300 * blockSize));
    }
}

TEST (SleepingMaster, ItSleepsAfterItsTailOnceEveryTrackAndEveryMasterPlugInMay)
{
    struct Case
    {
        const char* name;
        bool masterPlugInMaySleep, trackThatStaysAwake, playerSleeps, masterSleeps;
    };

    const Case cases[] = {
        { "everything may sleep", true, false, true, true },
        { "a master plug-in may not", false, false, true, false },
        { "a track may not", true, true, true, false },
        { "sleeping switched off", true, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Side side (c.playerSleeps,
                   [&] (Edit& edit)
                   {
                       buildSong (edit);
                       addMasterFadeIn (edit, c.masterPlugInMaySleep, 2.0);

                       if (c.trackThatStaysAwake)
                       {
                           auto track = edit.insertNewAudioTrack (nullptr);
                           auto plugin = edit.createNewPlugin (FadeInPlugin::xmlTypeName);
                           dynamic_cast<FadeInPlugin&> (*plugin).maySleep = false;
                           track->getPluginList().insertPlugin (plugin, 0);
                       }
                   });
        auto& live = *side.live;
        live.swapIn (true);

        // A fresh player (a song just opened) finds its plug-ins as a sleep
        // leaves them: what may sleep starts asleep, stopped.
        live.run (1, false);
        EXPECT_EQ (live.player.getNumSleepingTracks(), c.playerSleeps ? 3 : 0);
        EXPECT_EQ (live.player.isMasterAsleep(), c.masterSleeps);

        // Woken for a block, the tracks sleep again after a second; the
        // master waits for its 2 s tail (88200 samples: the end of block 173).
        live.player.setSleepsWhenIdle (false);
        live.run (1, false);
        EXPECT_EQ (live.player.getNumSleepingTracks(), 0);
        live.player.setSleepsWhenIdle (c.playerSleeps);
        live.run (172, false);
        EXPECT_EQ (live.player.getNumSleepingTracks(), c.playerSleeps ? 3 : 0);
        EXPECT_FALSE (live.player.isMasterAsleep());
        live.run (1, false);
        EXPECT_EQ (live.player.isMasterAsleep(), c.masterSleeps);
        live.run (100, false);
        EXPECT_EQ (live.player.isMasterAsleep(), c.masterSleeps);
        EXPECT_EQ (live.recorded.getMagnitude (0, live.recorded.getNumSamples()), 0.0f);

        if (! c.masterSleeps)
            continue;

        // A new plan starts its master awake; the tracks that slept keep
        // sleeping with the same plug-ins instead of running their tails again.
        live.swapIn();
        live.run (1, false);
        EXPECT_FALSE (live.player.isMasterAsleep());
        EXPECT_EQ (live.player.getNumSleepingTracks(), 3);
    }
}

} // namespace vexadaw::engine::test::sleeptest

// Idle tracks of a live player sleep while the transport is stopped: what the
// player plays must not change by it (compared with the same playback with
// sleeping switched off), and anything that can make a track sound wakes it
// on its sample.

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

std::unique_ptr<Engine> makeSleepEngine()
{
    auto engine = makeEngine();
    engine->getPluginManager().registerBuiltInType<LevelSourcePlugin>();
    return engine;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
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

        for (auto* side : { &sleeping, &awake })
            runLiveNote (*side->live, offset, 69);

        EXPECT_EQ (sleeping.live->player.getNumSleepingTracks(), 2) << "the armed track woke";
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

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelSourcePlugin* source = nullptr;
        Side side (true,
                   [&] (Edit& edit)
                   {
                       edit.ensureNumberOfAudioTracks (1);
                       auto plugin = edit.createNewPlugin (LevelSourcePlugin::xmlTypeName);
                       source = dynamic_cast<LevelSourcePlugin*> (plugin.get());
                       source->level->setParameter (c.startLevel, juce::dontSendNotification);
                       source->setEnabled (c.startsEnabled);
                       edit.getAudioTracks()[0]->getPluginList().insertPlugin (plugin, 0);
                   });
        ASSERT_NE (source, nullptr);

        side.live->run (100, false);
        ASSERT_EQ (side.live->player.getNumSleepingTracks(), 1);
        EXPECT_EQ (side.live->block.getMagnitude (0, 0, blockSize), 0.0f);

        // The change a knob, a bypass button or an automation lane makes on
        // the message thread, then the next block.
        c.change (*source);
        side.live->run (1, false);
        EXPECT_EQ (side.live->player.getNumSleepingTracks(), 0);
        EXPECT_GT (side.live->block.getMagnitude (0, blockSize - 8, 8), 0.1f) << "heard in the block after the change";

        side.live->run (200, false);
        EXPECT_EQ (side.live->player.getNumSleepingTracks(), 0) << "a sounding track stays awake";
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

    side.live->player.setSleepsWhenIdle (false);
    side.live->run (1, false);
    EXPECT_EQ (side.live->player.getNumSleepingTracks(), 0) << "switched off, every track wakes";
}

} // namespace vexadaw::engine::test::sleeptest

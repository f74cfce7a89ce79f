#include "EngineTestSupport.h"
#include "../support/AudioPathProbe.h"

#include <sys/resource.h>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
struct PlayerFixture : ::testing::Test
{
    void SetUp() override
    {
        edit->ensureNumberOfAudioTracks (3);
        addTone (*edit->getAudioTracks()[0], { { 60, 0.0, 4.0 }, { 64, 0.0, 4.0 }, { 67, 1.0, 0.1 } }, 10.0,
                 ToneGeneratorPlugin::saw, 0.2f);
        addTone (*edit->getAudioTracks()[1], { { 48, 0.5, 1.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.2f);

        auto send = edit->createNewPlugin ("auxsend");
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
        edit->getAudioTracks()[0]->getPluginList().insertPlugin (send, 1);
        auto ret = edit->createNewPlugin ("auxreturn");
        dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
        edit->getAudioTracks()[2]->getPluginList().insertPlugin (ret, 0);
        edit->getMasterPluginList().insertPlugin (edit->createNewPlugin ("level"), -1);
    }

    PlaybackPlan::Ptr compile()
    {
        auto plan = PlaybackPlan::compile (*edit, {});
        plan->initialisePlugins (false);
        return plan;
    }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    juce::AudioBuffer<float> block{ 2, 512 };
};
} // namespace

TEST_F (PlayerFixture, ProcessingAllocatesAndLocksNothingAcrossPlanSwapsJumpsAndThreads)
{
    for (const int threads : { 1, 4 })
    {
        SCOPED_TRACE (threads);
        EditPlayer player;
        player.setNumThreads (threads);
        player.setPlan (compile());
        player.process (block, 0, 512, 0, true);

        auto next = compile();
        LevelMeasurer::Client client;
        edit->getAudioTracks()[0]->getLevelMeterPlugin()->getLevelMeasurer().addClient (client);

        vexadaw::test::AudioPathCount count;

        for (int i = 1; i < 200; ++i)
        {
            // Publishing (which prepares the plan's running state) is the message
            // thread's job: count only the audio side.
            count.pause();

            if (i == 50)
                player.setPlan (next);

            // Guide notes are queued on the message thread; the player takes them.
            if (i == 30)
                edit->getAudioTracks()[1]->playGuideNote (72, 1, 100, true);

            if (i == 150)
                edit->turnOffGuideNotes();

            count.resume();

            const juce::int64 position = i == 120 ? 44100 * 5 : 512 * i; // one jump
            player.process (block, 0, i % 3 == 0 ? 100 : 512, position, i < 190);
        }

        count.pause();
        if (vexadaw::test::audioPathProbeCounts)
        {
            EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
            EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
        }
        EXPECT_GT (client.getAndClearAudioLevel (0).dB, -100.0f);
        edit->getAudioTracks()[0]->getLevelMeterPlugin()->getLevelMeasurer().removeClient (client);
        player.collectGarbage();
    }
}

// A plan swap while the song sounds takes each track's half second of kept
// output over from the old plan's line instead of copying it into the new
// plan's untouched memory: at a big song's swap that copy was the audio
// thread's longest block (hundreds of page faults and tens of megabytes).
TEST_F (PlayerFixture, APlanSwapWhilePlayingTouchesNoFreshMemoryOnTheAudioThread)
{
    EditPlayer player;
    player.setPlan (compile());

    for (int i = 0; i < 100; ++i)
        player.process (block, 0, 512, 512 * i, true);

    player.setPlan (compile());
    rusage before{}, after{};
    getrusage (RUSAGE_THREAD, &before);
    player.process (block, 0, 512, 512 * 100, true);
    getrusage (RUSAGE_THREAD, &after);
    EXPECT_LT (after.ru_minflt - before.ru_minflt, 16) << "pages first touched by the swap's block";
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f) << "the song sounds on";
    player.collectGarbage();
}

TEST_F (PlayerFixture, AutomationAndModifiersAllocateNothingEvenWhileTheyChange)
{
    auto& t0 = *edit->getAudioTracks()[0];
    auto& t1 = *edit->getAudioTracks()[1];
    auto tone = t0.getPluginList().getPlugins()[0];
    auto level = tone->getAutomatableParameterByID ("level");
    ASSERT_NE (level, nullptr);
    level->getCurve().addPoint (0.0, 0.1f, 0.0f);
    level->getCurve().addPoint (2.0, 0.3f, 0.5f);
    t0.getVolumePlugin()->volParam->getCurve().addPoint (1.0, 0.5f, -0.3f);
    t0.getVolumePlugin()->volParam->getCurve().addPoint (3.0, 0.9f, 0.0f);

    auto lfo = t1.getModifierList().insertLFO();
    lfo->setWave (LFOModifier::random);
    ASSERT_TRUE (t1.getVolumePlugin()->panParam->addModifier (*lfo, 0.5f, 0.0f, 0.3f));
    auto follower = t0.getModifierList().insertEnvelopeFollower();
    ASSERT_TRUE (t1.getVolumePlugin()->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f));

    for (const int threads : { 1, 4 })
    {
        SCOPED_TRACE (threads);
        EditPlayer player;
        player.setNumThreads (threads);
        player.setPlan (compile());
        player.process (block, 0, 512, 0, true);
        auto next = compile();

        vexadaw::test::AudioPathCount count;

        for (int i = 1; i < 200; ++i)
        {
            // The message thread's work is not counted: a plan swap and curve and
            // modifier edits, which reach the audio thread as swapped copies.
            count.pause();

            if (i == 50)
                player.setPlan (next);
            else if (i == 80)
                level->getCurve().addPoint (1.0 + threads, 0.5f, 0.0f);
            else if (i == 90)
                lfo->setRateHz (7.0f);
            else if (i == 100)
                t1.getVolumePlugin()->volParam->removeModifier (*follower);
            else if (i == 110)
                t1.getVolumePlugin()->volParam->addModifier (*follower, 1.0f, 0.0f, 0.5f);

            count.resume();
            const juce::int64 position = i == 120 ? 44100 * 5 : 512 * i;
            player.process (block, 0, i % 3 == 0 ? 100 : 512, position, true);
        }

        count.pause();
        EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
        EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
        player.collectGarbage();
    }
}

TEST_F (PlayerFixture, AJumpSilencesNotesThatWereSounding)
{
    EditPlayer player;
    player.setPlan (compile());

    // Blocks 0..0.5 s: the long notes of track 0 sound.
    for (int i = 0; i < 40; ++i)
        player.process (block, 0, 512, 512 * i, true);

    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);

    // Jump past every note: nothing may keep sounding.
    player.process (block, 0, 512, 44100 * 8, true);
    player.process (block, 0, 512, 44100 * 8 + 512, true);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);

    // Jumping back into the notes does not restart them before their start either.
    player.process (block, 0, 512, 44100 * 3, true);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);

    // Back at the start, past the last event the player had reached, the
    // notes play again from their note-ons.
    player.process (block, 0, 512, 0, true);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);

    // Without a plan the output is cleared.
    EditPlayer empty;
    block.setSample (0, 3, 1.0f);
    empty.process (block, 0, 512, 0, true);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);
}

// The mix lands in the output's first two channels from the start sample it
// is given, as it would in a stereo buffer of its own, whatever those samples
// held; further channels are cleared there, and nothing outside the stretch is
// touched, silent blocks included.
TEST_F (PlayerFixture, TheMixLandsInTheOutputStretchItIsGivenAndNowhereElse)
{
    constexpr int blocks = 24, offset = 100;
    const auto render = [this] (juce::AudioBuffer<float>& out, int start, int channels, float marker)
    {
        EditPlayer player;
        auto plan = PlaybackPlan::compile (*edit, {});
        plan->initialisePlugins (true);
        player.setPlan (plan);
        juce::AudioBuffer<float> device (channels, start + 512);

        for (int i = 0; i < blocks; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (device.getWritePointer (ch), marker, device.getNumSamples());

            // Playing blocks, then stopped ones past the notes' ends (silence).
            const bool playing = i < blocks - 4;
            player.process (device, start, 512, playing ? 512 * i : 44100 * 9, playing);

            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, 512 * i, device, ch, start, 512);

            for (int ch = 0; ch < channels; ++ch)
                for (int k = 0; k < start; ++k)
                    ASSERT_EQ (device.getSample (ch, k), marker) << "before the stretch, channel " << ch;
        }
    };

    juce::AudioBuffer<float> stereo (2, 512 * blocks), wide (4, 512 * blocks);
    render (stereo, 0, 2, 0.0f);
    render (wide, offset, 4, 7.0f);

    EXPECT_GT (stereo.getMagnitude (0, 0, 512 * 4), 0.0f);
    EXPECT_EQ (wide.getMagnitude (512 * (blocks - 2), 512 * 2), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (stereo.getReadPointer (ch), wide.getReadPointer (ch), sizeof (float) * 512 * blocks), 0)
            << "channel " << ch;

    for (int ch = 2; ch < 4; ++ch)
        EXPECT_EQ (wide.getMagnitude (ch, 0, 512 * blocks), 0.0f) << "channel " << ch;
}

TEST_F (PlayerFixture, APublishedPlanTakesOverAtTheNextCall)
{
    EditPlayer player;
    player.setPlan (compile());
    player.process (block, 0, 512, 0, true);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);

    edit->getAudioTracks()[0]->setMute (true);
    player.setPlan (compile());
    player.process (block, 0, 512, 512, true);
    // A mute fades out within a few milliseconds rather than cutting.
    EXPECT_EQ (block.getMagnitude (0, 256, 256), 0.0f) << "track 1 starts at beat 0.5, track 0 is muted now";
    player.collectGarbage();
}

TEST_F (PlayerFixture, AKnobMoveIsAValueWriteThatCompilesNoPlan)
{
    EditPlayer player;
    PlanUpdater updater (*edit, player, {});
    edit->dispatchPendingEditChange(); // what building the edit left pending
    const int before = updater.getNumUpdates();
    auto& fader = *edit->getMasterVolumePlugin();

    player.process (block, 0, 512, 0, true);
    const float level = block.getMagnitude (0, 256, 256);
    ASSERT_GT (level, 0.0f);

    // Turned down by 12 dB: heard from the next block, with the same plan,
    // and stored in the edit's state for saves and renders.
    fader.setVolumeDb (-12.0f);
    edit->dispatchPendingEditChange();
    EXPECT_EQ (updater.getNumUpdates(), before);
    EXPECT_NEAR ((float)fader.state[fader.volParam->getParameterID()], fader.volParam->getCurrentValue(), 1.0e-6f);
    player.process (block, 0, 512, 512, true);
    player.process (block, 0, 512, 1024, true);
    const float after = block.getMagnitude (0, 256, 256);
    EXPECT_LT (after, level * juce::Decibels::decibelsToGain (-9.0f));
    EXPECT_GT (after, level * juce::Decibels::decibelsToGain (-15.0f));

    // What changes the plan still compiles one.
    edit->getAudioTracks()[1]->setMute (true);
    edit->dispatchPendingEditChange();
    EXPECT_EQ (updater.getNumUpdates(), before + 1);
    player.collectGarbage();
}

TEST_F (PlayerFixture, GuideNotesSoundOutsideTheTimelineUntilTurnedOff)
{
    EditPlayer player;
    player.setPlan (compile());
    auto& track = *edit->getAudioTracks()[1]; // a sine at 0.2, nothing on the timeline before beat 0.5

    const auto level = [&] (juce::int64 position, bool playing)
    {
        player.process (block, 0, 512, position, playing);
        return block.getMagnitude (0, 0, 512);
    };

    EXPECT_EQ (level (0, false), 0.0f);

    // Stopped transport: the note sounds from the next block and keeps sounding.
    ASSERT_TRUE (track.playGuideNote (69, 1, 127, true));
    const auto one = level (0, false);
    EXPECT_GT (one, 0.05f);
    EXPECT_NEAR (level (0, false), one, 0.02f);

    // A second note without stopping the first sounds with it; stopping the
    // others first leaves one voice.
    track.playGuideNote (76, 1, 127, false);
    EXPECT_GT (level (0, false), one * 1.3f);
    track.playGuideNote (72, 1, 127, true);
    EXPECT_NEAR (level (0, false), one, 0.02f);

    // Velocity scales the tone generator's level.
    track.playGuideNote (72, 1, 64, true);
    EXPECT_NEAR (level (0, false), one * 64.0f / 127.0f, 0.02f);

    // The transport starting, jumping and stopping leaves the guide note alone
    // (the track's own timeline notes start and end around it).
    EXPECT_GT (level (44100 * 6, true), 0.0f);
    EXPECT_GT (level (44100 * 6 + 512, true), 0.0f);
    EXPECT_GT (level (0, false), 0.0f);

    // It survives a plan swap, and turning it off afterwards still ends it.
    player.setPlan (compile());
    EXPECT_GT (level (0, false), 0.0f);
    ASSERT_TRUE (track.turnOffGuideNotes());
    EXPECT_EQ (level (0, false), 0.0f);

    // The edit ends the guide notes of every track; a note played and ended
    // within one block never starts.
    edit->getAudioTracks()[0]->playGuideNote (60, 1, 100, true);
    track.playGuideNote (69, 1, 100, true);
    EXPECT_GT (level (0, false), 0.0f);
    edit->turnOffGuideNotes();
    EXPECT_EQ (level (0, false), 0.0f);
    track.playGuideNote (69, 1, 100, true);
    track.turnOffGuideNotes();
    EXPECT_EQ (level (0, false), 0.0f);
    player.collectGarbage();

    // Out-of-range notes are refused; renders never carry guide notes.
    EXPECT_FALSE (track.playGuideNote (128, 1, 100, true));
    EXPECT_FALSE (track.playGuideNote (-1, 1, 100, true));
    PlanOptions render;
    render.isRendering = true;
    EXPECT_EQ (PlaybackPlan::compile (*edit, render)->guideNotes, nullptr);
    EXPECT_NE (PlaybackPlan::compile (*edit, {})->guideNotes, nullptr);
}

TEST_F (PlayerFixture, AGuideNoteEndsInAPlugInThatIsBypassedUnderIt)
{
    EditPlayer player;
    player.setPlan (compile());
    auto& track = *edit->getAudioTracks()[1];
    auto tone = track.getPluginList()[0];
    ASSERT_NE (dynamic_cast<ToneGeneratorPlugin*> (tone.get()), nullptr);

    track.playGuideNote (69, 1, 127, true);
    player.process (block, 0, 512, 0, false);
    ASSERT_GT (block.getMagnitude (0, 0, 512), 0.0f);

    // Bypassed, the generator is faded out and given the note's end; enabled
    // again it must not pick the note up where it left it.
    tone->setEnabled (false);
    player.setPlan (compile());

    for (int i = 0; i < 8; ++i)
        player.process (block, 0, 512, 0, false);

    tone->setEnabled (true);
    player.setPlan (compile());

    for (int i = 0; i < 8; ++i)
        player.process (block, 0, 512, 0, false);

    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);
    player.collectGarbage();
}

// In a render a track's fader, its last step, leaves its gain to the mix; a
// fader that stays put hands over the gains it held in the last block. A
// move, and a move back, must still be heard from the next block.
TEST (PlayerFaders, ATrackFaderMovedDuringARenderIsHeardFromTheNextBlock)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    edit->ensureNumberOfAudioTracks (1);
    auto& track = *edit->getAudioTracks()[0];
    addTone (track, { { 60, 0.0, 16.0 } }, 10.0, ToneGeneratorPlugin::sine, 0.2f);

    auto plan = compileRenderPlan (*edit);
    EditPlayer player;
    player.setPlan (plan);
    juce::AudioBuffer<float> block (2, 512);
    juce::int64 position = 0;

    // The level of the next block once any ramp is over.
    const auto level = [&]
    {
        player.process (block, 0, 512, position, true);
        player.process (block, 0, 512, position + 512, true);
        position += 1024;
        return block.getRMSLevel (0, 0, 512);
    };

    const float unity = level();
    ASSERT_GT (unity, 0.05f);
    EXPECT_NEAR (level(), unity, unity * 0.01f) << "held: the same level block after block";

    for (const float dB : { -12.0f, 0.0f, -12.0f, -12.0f, -30.0f })
    {
        SCOPED_TRACE (dB);
        track.getVolumePlugin()->setVolumeDb (dB);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level() / unity), dB, 0.2f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level() / unity), dB, 0.2f);
    }

    plan->deinitialisePlugins();
}

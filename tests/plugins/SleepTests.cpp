// The Faust voices and effects on tracks that sleep while the transport is
// stopped: the tails play out before a track sleeps, and what plays after
// the stop does not depend on how long it lasted (the kick's oscillator runs
// free, so without the clear at the sleep every stop length would start it
// from another phase): it is what a freshly initialised edit plays from there.
// The master chain's limiter sleeps after them and is cleared the same way.

#include "PluginTestSupport.h"

#include <cmath>

// A namespace of its own: the file may be compiled in one batch with others.
namespace vexadaw::plugintest::sleeptest
{
constexpr int blockSize = 512;

/** A live player on a small song of its own: a kick through an echo, a bass
    through a reverb, notes in the first second and from 2.5 s, the master
    limiter on the master. */
struct LiveSong
{
    explicit LiveSong (bool sleeps)
    {
        edit->ensureNumberOfAudioTracks (2);
        auto& kick = *edit->getAudioTracks()[0];
        auto& bass = *edit->getAudioTracks()[1];
        insertFaust<FaustInstrumentPlugin> (kick, "kick_808");
        insertFaust<FaustFxPlugin> (kick, "fx_delay", 1);
        insertFaust<FaustInstrumentPlugin> (bass, "bass_warm");
        insertFaust<FaustFxPlugin> (bass, "fx_reverb", 1);
        addNotes (kick, { { 36, 0.0, 0.25 }, { 36, 1.0, 0.25 }, { 36, 5.0, 0.25 }, { 36, 6.0, 0.25 } }, 10.0);
        addNotes (bass, { { 40, 0.5, 1.0 }, { 43, 5.5, 1.0 } }, 10.0);
        auto limiter = edit->createNewPlugin (FaustFxPlugin::xmlTypeName);
        dynamic_cast<FaustFxPlugin&> (*limiter).dspId = "master_limiter";
        dynamic_cast<FaustFxPlugin&> (*limiter).rebuildDsp();
        edit->getMasterPluginList().insertPlugin (limiter, -1);

        auto plan = PlaybackPlan::compile (*edit, {});
        plan->initialisePlugins (true);
        player.setSleepsWhenIdle (sleeps);
        player.setPlan (plan);
    }

    /** Appends numBlocks blocks to `into`; the position moves only while playing. */
    void run (int numBlocks, bool playing, juce::AudioBuffer<float>& into)
    {
        const int start = into.getNumSamples();
        into.setSize (2, start + numBlocks * blockSize, true);

        for (int i = 0; i < numBlocks; ++i)
        {
            player.process (block, 0, blockSize, position, playing);

            for (int ch = 0; ch < 2; ++ch)
                into.copyFrom (ch, start + i * blockSize, block, ch, 0, blockSize);

            if (playing)
                position += blockSize;
        }
    }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    EditPlayer player;
    juce::AudioBuffer<float> block{ 2, blockSize };
    juce::int64 position = 0;
};

struct PlayStopPlay
{
    juce::AudioBuffer<float> first{ 2, 0 }, stopped{ 2, 0 }, second{ 2, 0 };
    int sleepingAtTheEndOfTheStop = 0;
    bool masterAsleepAtTheEndOfTheStop = false;
};

/** Plays 1 s, stops for stoppedBlocks, plays on for 2.3 s. */
PlayStopPlay playStopPlay (bool sleeps, int stoppedBlocks)
{
    LiveSong song (sleeps);
    PlayStopPlay result;
    song.run (86, true, result.first);
    song.run (stoppedBlocks, false, result.stopped);
    result.sleepingAtTheEndOfTheStop = song.player.getNumSleepingTracks();
    result.masterAsleepAtTheEndOfTheStop = song.player.isMasterAsleep();
    song.run (200, true, result.second);
    return result;
}

TEST (SleepingFaustTracks, TailsPlayOutInFullBeforeATrackSleeps)
{
    const auto sleeping = playStopPlay (true, 1300);
    const auto awake = playStopPlay (false, 1300);
    ASSERT_EQ (sleeping.sleepingAtTheEndOfTheStop, 2) << "15 s of stop is enough for the echo and the reverb";
    EXPECT_EQ (awake.sleepingAtTheEndOfTheStop, 0);
    EXPECT_TRUE (identical (sleeping.first, awake.first));

    // The stop ends the notes; the echoes and the reverb go on in it. Where
    // the sleeping player is silent, the one that never sleeps is below
    // -120 dBFS, and before that they are the same.
    EXPECT_GT (rms (awake.stopped, 0, 0, 44100), 1.0e-3) << "tails ring on into the stop";
    EXPECT_LE (maxDifference (sleeping.stopped, awake.stopped), 2.0e-6f) << "two tracks, each below -120 dBFS";
    const auto* s = sleeping.stopped.getReadPointer (0);
    const auto* a = awake.stopped.getReadPointer (0);
    int lastSame = 0;

    for (int i = 0; i < sleeping.stopped.getNumSamples(); ++i)
        if (s[i] == a[i] && a[i] != 0.0f)
            lastSame = i;

    EXPECT_GT (lastSame, 44100) << "the tails are followed to well past a second";
}

TEST (SleepingFaustTracks, WhatPlaysAfterASleepIsWhatAFreshEditPlaysFromThereWhateverTheStopsLength)
{
    const auto shortStop = playStopPlay (true, 1300);
    const auto longStop = playStopPlay (true, 1700);
    ASSERT_EQ (shortStop.sleepingAtTheEndOfTheStop, 2);
    ASSERT_EQ (longStop.sleepingAtTheEndOfTheStop, 2);
    ASSERT_TRUE (shortStop.masterAsleepAtTheEndOfTheStop);
    ASSERT_TRUE (longStop.masterAsleepAtTheEndOfTheStop);
    EXPECT_GT (rms (shortStop.second, 0, 0, shortStop.second.getNumSamples()), 1.0e-3);
    EXPECT_TRUE (identical (shortStop.second, longStop.second));

    // A new edit, initialised and started at the same place.
    LiveSong fresh (true);
    fresh.position = 86 * blockSize;
    juce::AudioBuffer<float> second (2, 0);
    fresh.run (200, true, second);
    EXPECT_TRUE (identical (shortStop.second, second)) << maxDifference (shortStop.second, second);
}

} // namespace vexadaw::plugintest::sleeptest

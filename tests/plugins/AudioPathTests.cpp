/*
 * Plays a three-track edit with instruments, effects and a master limiter through an EditPlayer
 * and expects no allocations or locks while blocks are processed. It repeats this with one and
 * with three threads, and puts a plan swap, a parameter change, a position jump, short blocks and
 * a stop into the run. Compiling, the first block and the two control calls stay outside the
 * counted stretches.
 */
#include "PluginTestSupport.h"
#include "../support/AudioPathProbe.h"

namespace vexadaw::plugintest
{

TEST (FaustAudioPath, InstrumentsAndEffectsAllocateAndLockNothingWhilePlaying)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (3);
    auto tracks = edit->getAudioTracks();
    insertFaust<FaustInstrumentPlugin> (*tracks[0], "kick_808");
    insertFaust<FaustFxPlugin> (*tracks[0], "fx_comp", 1);
    addNotes (*tracks[0], { { 36, 0.0, 0.5 }, { 36, 1.0, 0.5 }, { 36, 1.01, 0.5 }, { 36, 3.0, 0.5 } }, 8.0);
    auto probe = insertFaust<FaustInstrumentPlugin> (*tracks[1], probeInstrumentId);
    insertFaust<FaustFxPlugin> (*tracks[1], probeFxId, 1);
    addNotes (*tracks[1], { { 60, 0.25, 2.0 }, { 62, 0.5, 0.1 }, { 64, 2.5, 3.0 } }, 8.0);
    insertFaust<FaustInstrumentPlugin> (*tracks[2], "snare");
    addNotes (*tracks[2], { { 38, 1.0, 0.25 }, { 38, 3.0, 0.25 } }, 8.0);
    auto limiter = edit->createNewPlugin (FaustFxPlugin::xmlTypeName);
    dynamic_cast<FaustFxPlugin*> (limiter.get())->dspId = "master_limiter";
    edit->getMasterPluginList().insertPlugin (limiter, -1);

    auto compile = [&]
    {
        auto plan = PlaybackPlan::compile (*edit, {});
        plan->initialisePlugins (false);
        return plan;
    };

    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE (threads);
        EditPlayer player;
        player.setNumThreads (threads);
        player.setPlan (compile());
        juce::AudioBuffer<float> block (2, 512);
        player.process (block, 0, 512, 0, true);
        auto next = compile();
        float peak = 0.0f;

        vexadaw::test::AudioPathCount count;

        for (int i = 1; i < 400; ++i)
        {
            count.pause();

            if (i == 100)
                player.setPlan (next);

            if (i == 150)
                probe->getAutomatableParameterByID ("level")->setParameter (0.5f, juce::sendNotification);

            count.resume();

            // Block 250 goes to 44100 instead of 128000, a jump back, and block 251 jumps forward
            // again. The 64-frame blocks still advance the position by 512, and the last ten
            // blocks run with the transport stopped.
            const juce::int64 position = i == 250 ? 44100 : 512 * i;
            player.process (block, 0, i % 5 == 0 ? 64 : 512, position, i < 390);
            // Short blocks process 64 frames, so the peak is taken over the part that both block
            // sizes fill.
            peak = juce::jmax (peak, block.getMagnitude (0, 0, 64));
        }

        count.pause();
        if (vexadaw::test::audioPathProbeCounts)
        {
            EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
            EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
        }
        // A silent run could meet the zero counts without proving anything.
        EXPECT_GT (peak, 0.05f);
        player.collectGarbage();
    }
}

} // namespace vexadaw::plugintest

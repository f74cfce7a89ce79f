#pragma once

#include "EngineTestSupport.h"

namespace vexadaw::engine::test
{

/** Plays an edit block by block through one player, as a device callback
    does, and keeps everything it played in `recorded` (two channels, exactly
    the samples played so far). `recorded` views storage that grows by
    doubling, so a long run costs no more than one allocation per doubling.
    Keep a copy by assignment (`kept = live.recorded`): JUCE's copy
    constructor would share the viewed storage instead of copying it. */
struct LivePlayback
{
    explicit LivePlayback (Edit& e, int blockSize = 512)
        : edit (e)
        , block (2, blockSize)
    {
        options.blockSize = blockSize;
        swapIn (true);
    }

    void swapIn (bool forceReset = false)
    {
        auto plan = PlaybackPlan::compile (edit, options);
        plan->initialisePlugins (forceReset);
        player.setPlan (plan);
        player.collectGarbage();
    }

    /** Runs n blocks and appends them to `recorded`; the position moves on
        only while playing. */
    void run (int numBlocks, bool playing = true)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            player.process (block, 0, block.getNumSamples(), position, playing);

            if (playing)
                position += block.getNumSamples();

            append (block);
        }
    }

    Edit& edit;
    PlanOptions options;
    EditPlayer player;
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> recorded{ 2, 0 };
    juce::int64 position = 0;

private:
    juce::AudioBuffer<float> storage{ 2, 0 };
    int length = 0;

    void append (const juce::AudioBuffer<float>& samples)
    {
        const int n = samples.getNumSamples();

        if (length + n > storage.getNumSamples())
            storage.setSize (2, juce::jmax (length + n, 2 * storage.getNumSamples(), 65536), true, false);

        for (int ch = 0; ch < 2; ++ch)
            storage.copyFrom (ch, length, samples, ch, 0, n);

        length += n;
        recorded.setDataToReferTo (storage.getArrayOfWritePointers(), 2, length);
    }
};

} // namespace vexadaw::engine::test

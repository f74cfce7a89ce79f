#pragma once

#include "EngineTestSupport.h"
#include "engine/playback/TransportControl.h"

#include <vector>

namespace vexadaw::engine::test
{

/** Records audio into `folder`. */
struct FolderBehaviour : FixedDateBehaviour
{
    juce::File getDefaultFolderForAudioRecordings() override { return folder; }
    juce::File folder;
};

/** Drives a transport offline, as an audio callback would: numSamples in
    blocks of blockSize (the last may be shorter), optional input channels
    read from `input` at the same positions. */
inline juce::AudioBuffer<float> drive (TransportControl& transport, int numSamples, int blockSize,
                                       const juce::AudioBuffer<float>* input = nullptr,
                                       const std::vector<std::pair<int, juce::MidiMessage>>& midi = {})
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midiBlock;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        midiBlock.clear();

        for (auto& [at, message] : midi)
            if (at >= done && at < done + n)
                midiBlock.addEvent (message, at - done);

        const float* inputs[2] = {};
        int numInputs = 0;

        if (input != nullptr)
        {
            numInputs = input->getNumChannels();

            for (int ch = 0; ch < numInputs; ++ch)
                inputs[ch] = input->getReadPointer (ch, done);
        }

        TransportBlock tb;
        tb.inputs = inputs;
        tb.numInputs = numInputs;
        tb.midiIn = &midiBlock;
        tb.output = &block;
        tb.numSamples = n;
        transport.processBlock (tb);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, done, block, ch, 0, n);
    }

    return out;
}

/** Sample indices where the signal rises above threshold after at least
    `gap` quiet samples. */
inline std::vector<int> onsets (const juce::AudioBuffer<float>& b, int channel, float threshold = 1.0e-3f,
                                int gap = 200)
{
    std::vector<int> result;
    auto* d = b.getReadPointer (channel);
    int quiet = gap;

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        if (std::abs (d[i]) > threshold)
        {
            if (quiet >= gap)
                result.push_back (i);

            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }

    return result;
}

} // namespace vexadaw::engine::test

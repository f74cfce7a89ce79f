/*
 * Runs audio blocks through one model handle held by the plugin. The initialise step compares the
 * stored path with the last loaded one, swaps the handle when they differ, and sizes the scratch
 * to match what the shim was prepared for. After that, applyToBuffer folds each block to mono in
 * the scratch, has the shim process it in place and writes the result back. Gains live twice, as
 * stored properties and as parameters, and setParams keeps the two in step.
 */
#include "NamPlugin.h"
#include "NamShim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexadaw
{

NamPlugin::NamPlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
{
    file.referTo (state, "file", getUndoManager(), juce::String());
    inputDb.referTo (state, "input_db", getUndoManager(), 0.0f);
    outputDb.referTo (state, "output_db", getUndoManager(), 0.0f);

    inputParam = addParam ("input_db", "input_db", { -24.0f, 24.0f }, 0.0f);
    outputParam = addParam ("output_db", "output_db", { -24.0f, 24.0f }, 0.0f);
    // The stored gains override the 0 dB default, so an edit that carries its own values starts
    // with them.
    inputParam->setParameter (inputDb.get(), juce::dontSendNotification);
    outputParam->setParameter (outputDb.get(), juce::dontSendNotification);
}

NamPlugin::~NamPlugin()
{
    notifyListenersOfDeletion();
    namShimRelease (model);
}

float NamPlugin::stageGain (float db) noexcept
{
    // For example 20 dB gives 10 and -6 dB gives about 0.5.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void NamPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const juce::String path = file.get();

    if (path.isNotEmpty() && (model == nullptr || path != loadedFile))
    {
        char error[256] = {};
        auto* loaded = namShimLoad (path.toRawUTF8(), error, (int)sizeof (error));
        // The old handle goes even when the load failed, so audio never runs through a model that
        // differs from loadedFile.
        namShimRelease (model);
        model = loaded;
        loadedFile = path;

        if (model == nullptr)
            std::fprintf (stderr, "[nam] LOAD FAILED %s: %s\n", path.toRawUTF8(), error);
    }

    const int frames = juce::jmax (64, info.blockSizeSamples);

    if (model != nullptr)
    {
        namShimPrepare (model, info.sampleRate, frames);

        if (std::getenv ("VEXADAW_FX_DEBUG") != nullptr)
        {
            const double captureRate = namShimSampleRate (model);
            // A rate of zero or less means the capture states none, so it never counts as a
            // mismatch.
            const bool mismatch = captureRate > 0.0 && std::abs (captureRate - info.sampleRate) > 1.0;
            std::fprintf (stderr, "[nam] %s up (capture rate %.0f, engine %.0f%s)\n",
                          juce::File (loadedFile).getFileName().toRawUTF8(), captureRate, info.sampleRate,
                          mismatch ? " \xe2\x80\x94 RATE MISMATCH, tone shifts; resampler wrap = follow-up" : "");
        }
    }

    // Matches the frame count given to namShimPrepare, so no piece in applyToBuffer exceeds the
    // prepared maximum.
    scratch.assign ((size_t)frames, 0.0f);
}

void NamPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || model == nullptr || scratch.empty())
        return;

    auto& dest = *rc.destBuffer;
    const int channels = juce::jmin (2, dest.getNumChannels());

    if (channels < 1)
        return;

    // The parameters follow automation; the stored values are the same
    // properties when nothing automates them.
    const float inGain = stageGain (inputParam->getCurrentValue());
    const float outGain = stageGain (outputParam->getCurrentValue());
    const int capacity = (int)scratch.size();

    // Pieces of the scratch size keep a longer block than announced
    // allocation-free.
    for (int done = 0; done < rc.bufferNumSamples;)
    {
        // With a capacity of 64, a block of 150 samples runs as 64, 64 and 22.
        const int n = juce::jmin (capacity, rc.bufferNumSamples - done);
        const int start = rc.bufferStartSample + done;

        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
                sum += dest.getSample (ch, start + i);

            // Dividing by the channel count keeps the level: 0.4 and 0.2 at unity gain give 0.3,
            // and a mono buffer keeps its own value.
            scratch[(size_t)i] = sum * inGain / (float)channels;
        }

        namShimProcess (model, scratch.data(), scratch.data(), n);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = dest.getWritePointer (ch, start);

            for (int i = 0; i < n; ++i)
                out[i] = scratch[(size_t)i] * outGain;
        }

        done += n;
    }
}

void NamPlugin::setParams (const std::map<juce::String, float>& params)
{
    for (auto& [name, value] : params)
    {
        // A NaN or infinity would otherwise be stored in the state and reach the gain.
        if (! std::isfinite (value))
            continue;

        if (name == "input_db")
        {
            inputDb = value;
            inputParam->setParameter (value, juce::sendNotification);
        }
        else if (name == "output_db")
        {
            outputDb = value;
            outputParam->setParameter (value, juce::sendNotification);
        }
    }
}

} // namespace vexadaw

/*
 * Runs a CLAP plug-in as a slot effect, leaving the library's C calls to the shim and keeping the
 * stored state, the path check and the dry/wet blend here. initialise brings the handle in line
 * with the stored file and index, activates it and sizes the scratch buffers that applyToBuffer
 * works through. setParams only stores a new index, which takes effect at the next initialise,
 * while a new mix reaches the running audio through mixParam.
 */
#include "ClapPlugin.h"
#include "ClapShim.h"

#include "core/SafePaths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexadaw
{

ClapPlugin::ClapPlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
{
    file.referTo (state, "file", getUndoManager(), juce::String());
    index.referTo (state, "index", getUndoManager(), 0);
    mix.referTo (state, "mix", getUndoManager(), 1.0f);

    mixParam = addParam ("mix", "mix", { 0.0f, 1.0f }, 1.0f);
    // Starts the parameter from the saved mix rather than its default of 1.
    mixParam->setParameter (mix.get(), juce::dontSendNotification);
}

ClapPlugin::~ClapPlugin()
{
    notifyListenersOfDeletion();
    clapShimDestroy (handle);
}

juce::String ClapPlugin::getLoadedName() const
{
    return juce::String::fromUTF8 (clapShimName (handle));
}

void ClapPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const juce::String path = file.get();
    const int wantedIndex = index.get();

    if (path.isNotEmpty() && (handle == nullptr || path != loadedFile || wantedIndex != loadedIndex))
    {
        char error[256] = {};
        ClapShimHandle* loaded = nullptr;
        bool allowed = false;

        // The file may come from a song an agent wrote: a library outside the
        // project and the CLAP folders is never opened (opening runs its code).
        for (auto& folder : pluginFileFolders())
            allowed = allowed || (juce::File::isAbsolutePath (path) && isInsideFolder (juce::File (path), folder));

        if (allowed)
            loaded = clapShimLoad (path.toRawUTF8(), wantedIndex, error, (int)sizeof (error));
        else
            std::snprintf (error, sizeof (error), "path outside the project and plug-in folders");

        // The old instance goes even when the new load failed, so a refused path does not leave
        // the previous plug-in sounding. active drops too, since the new instance is not activated
        // yet.
        clapShimDestroy (handle);
        handle = loaded;
        active = false;
        loadedFile = path;
        // Keeps the index asked for, not the one the shim fell back to: asking for 9 in a library
        // of 3 loads plug-in 0, and remembering 9 stops the next initialise from loading it again.
        loadedIndex = wantedIndex;

        if (handle == nullptr)
            std::fprintf (stderr, "[clap] LOAD FAILED %s: %s\n", path.toRawUTF8(), error);
    }

    const int block = juce::jmax (64, info.blockSizeSamples);

    if (handle != nullptr)
    {
        active = clapShimActivate (handle, info.sampleRate, block);

        if (! active)
            std::fprintf (stderr, "[clap] activate failed for %s\n", path.toRawUTF8());
        else if (std::getenv ("VEXADAW_FX_DEBUG") != nullptr)
            std::fprintf (stderr, "[clap] %s up (%.0f Hz, block %d)\n", clapShimName (handle), info.sampleRate, block);
    }

    // Same length as the activated maximum, so each piece applyToBuffer cuts fits the plug-in
    // without allocating.
    scratchLeft.assign ((size_t)block, 0.0f);
    scratchRight.assign ((size_t)block, 0.0f);
}

void ClapPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // An inactive plug-in (failed activation) is bypassed like a failed load,
    // rather than mixing silence into the track.
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || handle == nullptr || ! active || scratchLeft.empty())
        return;

    auto& dest = *rc.destBuffer;
    const int channels = juce::jmin (2, dest.getNumChannels());

    if (channels < 1)
        return;

    const float m = juce::jlimit (0.0f, 1.0f, mixParam->getCurrentValue());
    const int capacity = (int)scratchLeft.size();

    for (int done = 0; done < rc.bufferNumSamples;)
    {
        const int n = juce::jmin (capacity, rc.bufferNumSamples - done);
        const int start = rc.bufferStartSample + done;
        // The output goes to scratch because dest still holds the dry signal the blend needs.
        clapShimProcess (handle, dest.getReadPointer (0, start), dest.getReadPointer (channels - 1, start),
                         scratchLeft.data(), scratchRight.data(), n);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = dest.getWritePointer (ch, start);
            const auto& wet = ch == 0 ? scratchLeft : scratchRight;

            // With m = 0.25, a dry 0.8 and a wet 0.4 give 0.6 + 0.1 = 0.7.
            for (int i = 0; i < n; ++i)
                out[i] = (1.0f - m) * out[i] + m * wet[(size_t)i];
        }

        done += n;
    }
}

void ClapPlugin::setParams (const std::map<juce::String, float>& params)
{
    for (auto& [name, value] : params)
    {
        // A NaN would pass through jlimit, and converting it to int is undefined.
        if (! std::isfinite (value))
            continue;

        if (name == "index")
        {
            index = (int)juce::jlimit (-2.0e9f, 2.0e9f, value);
        }
        else if (name == "mix")
        {
            mix = value;
            mixParam->setParameter (value, juce::sendNotification);
        }
    }
}

} // namespace vexadaw

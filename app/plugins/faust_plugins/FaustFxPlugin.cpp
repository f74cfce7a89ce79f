#include "FaustFxPlugin.h"
#include "plugins/faust/FaustDspHost.h"

#include <faust/dsp/dsp.h>

#include <cstdio>

namespace vexadaw
{

const juce::Identifier FaustFxPlugin::dspProperty ("dsp");

FaustFxPlugin::FaustFxPlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
    , host (std::make_unique<FaustDspHost> (*this, false))
{
    dspId.referTo (state, dspProperty, getUndoManager(), juce::String());
}

FaustFxPlugin::~FaustFxPlugin()
{
    notifyListenersOfDeletion();
    host.reset();
}

void FaustFxPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;

    if (host->prepare (getDspId(), sampleRate, blockSize))
        reportBinding();
}

void FaustFxPlugin::deinitialise()
{
    host->drop();
}

void FaustFxPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    restoreSingleProperty (dspId, tree, dspProperty);
}

void FaustFxPlugin::statePropertyChanged (const juce::Identifier& property)
{
    // Undo, a restore or a delta changed the id: build here, on the owning
    // thread, rather than in the next block.
    if (property == dspProperty && host->hasBuilt() && getDspId() != host->getLoadedId())
        rebuildDsp();
}

void FaustFxPlugin::rebuildDsp()
{
    if (host->rebuild (getDspId(), sampleRate, blockSize))
        reportBinding();
}

void FaustFxPlugin::reportBinding()
{
    // Written on the owning thread for the first built dsp, so that the audio
    // thread never prints.
    if (bindingReported || ! FaustDspHost::isDebugEnabled())
        return;

    auto* inst = host->getLatestInstance();
    int numBound = 0;

    for (auto& c : inst->getControls())
        if (c.parameter.load() != nullptr)
            ++numBound;

    if (numBound == 0)
        return;

    bindingReported = true;
    const auto& stored = host->getStoredValues();

    for (auto& c : inst->getControls())
    {
        if (auto* p = c.parameter.load())
        {
            auto it = stored.find (c.label);
            std::fprintf (stderr, "[fxdbg] %s zone=%s param=%f pending=%f nParams=%d\n", getDspId().toRawUTF8(),
                          c.label.toRawUTF8(), (double)p->getCurrentValue(),
                          it != stored.end() ? (double)it->second : -999.0, numBound);
        }
    }
}

void FaustFxPlugin::setZoneValue (const juce::String& name, float value)
{
    host->setZoneValue (name, value, true);
}

void FaustFxPlugin::applyParams()
{
    host->applyParams();
}

void FaustFxPlugin::bindParams()
{
    host->bindParams (true);
}

juce::String FaustFxPlugin::getLoadedId() const
{
    return host->getLoadedId();
}

bool FaustFxPlugin::hasDsp() const
{
    return host->hasInstance();
}

bool FaustFxPlugin::hasControl (const juce::String& label) const
{
    auto* inst = host->getLatestInstance();
    return inst != nullptr && inst->findControl (label) != nullptr;
}

void FaustFxPlugin::clearAudioState() noexcept
{
    if (auto* inst = host->enterBlock (0.0))
        inst->dsp->instanceClear();

    host->leaveBlock();
}

void FaustFxPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    auto* inst = host->enterBlock (rc.editTime.getStart());
    struct Leave
    {
        FaustDspHost& h;
        ~Leave() { h.leaveBlock(); }
    } leave{ *host };

    auto& dest = *rc.destBuffer;
    const int channels = juce::jmin (2, dest.getNumChannels());

    if (inst == nullptr || channels < 1)
        return;

    const bool silentInput = dest.hasBeenCleared();
    const int n = rc.bufferNumSamples;

    // Chunks of the scratch size keep a block longer than promised at
    // initialise allocation-free. The first two inputs read the block where
    // it is (a Faust class never writes its inputs, and its outputs go to
    // the scratch, so nothing aliases); silence comes from the scratch,
    // zeroed, as does any further input.
    const int direct = silentInput ? 0 : juce::jmin (2, inst->numInputs);

    for (int done = 0; done < n;)
    {
        const int chunk = juce::jmin (inst->capacity, n - done);
        const int start = rc.bufferStartSample + done;

        if (silentInput)
            for (int k = 0; k < 2; ++k)
                juce::FloatVectorOperations::clear (inst->inputScratch.getWritePointer (k), chunk);

        for (int k = 0; k < direct; ++k)
            inst->inputPointers[(size_t)k] =
                const_cast<float*> (dest.getReadPointer (juce::jmin (k, channels - 1), start));

        inst->dsp->compute (chunk, inst->inputPointers.data(), inst->outputPointers.data());

        for (int k = 0; k < direct; ++k)
            inst->inputPointers[(size_t)k] = inst->inputScratch.getWritePointer (k);

        for (int ch = 0; ch < channels; ++ch)
            dest.copyFrom (ch, start, inst->outputPointers[(size_t)juce::jmin (ch, inst->numOutputs - 1)], chunk);

        done += chunk;
    }
}

} // namespace vexadaw

/*
 * Builds the engine's plug-in registry and hosted formats, and checks changes to the audio
 * settings. Construction fills the registry first and then adds VST3 hosting.
 */
#include "Engine.h"
#include "plugins/PluginManager.h"
#include "plugins/VolumeAndPanPlugin.h"
#include "plugins/LevelMeterPlugin.h"
#include "plugins/AuxPlugins.h"
#include "plugins/SamplerPlugin.h"
#include "plugins/EqualiserPlugin.h"
#include "plugins/CompressorPlugin.h"
#include "plugins/ExternalPlugin.h"
#include "plugins/PluginInstantiationGuard.h"

namespace vexadaw::engine
{

bool RenderSettings::set (double newSampleRate, int newBlockSize)
{
    // Both values are checked before either is stored, so 48000 Hz with a block size of 0 leaves
    // the old pair intact.
    if (! isValidSampleRate (newSampleRate) || ! isValidBlockSize (newBlockSize))
        return false;

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    return true;
}

Engine::Engine (const juce::String& name, std::unique_ptr<EngineBehaviour> engineBehaviour)
    : applicationName (name)
    , behaviour (engineBehaviour != nullptr ? std::move (engineBehaviour) : std::make_unique<EngineBehaviour>())
    , pluginManager (std::make_unique<PluginManager>())
{
    pluginManager->registerBuiltInType<VolumeAndPanPlugin>();
    pluginManager->registerBuiltInType<LevelMeterPlugin>();
    pluginManager->registerBuiltInType<AuxSendPlugin>();
    pluginManager->registerBuiltInType<AuxReturnPlugin>();
    pluginManager->registerBuiltInType<SamplerPlugin>();
    pluginManager->registerBuiltInType<EqualiserPlugin>();
    pluginManager->registerBuiltInType<CompressorPlugin>();
    pluginManager->registerBuiltInType<ExternalPlugin>();
    // The format manager takes ownership of the raw pointer.
    pluginFormatManager.addFormat (new juce::VST3PluginFormat());
}

// Defined here because the header only forward-declares types that the unique_ptr members must
// delete.
Engine::~Engine() = default;

void Engine::setPluginInstantiationGuard (std::unique_ptr<PluginInstantiationGuard> guard)
{
    // Destroys the previous guard, so pointers obtained from the getter earlier become invalid.
    instantiationGuard = std::move (guard);
}

} // namespace vexadaw::engine

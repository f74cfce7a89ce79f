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

bool DeviceManager::setRenderSettings (double newSampleRate, int newBlockSize)
{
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
    pluginManager->createBuiltInType<VolumeAndPanPlugin>();
    pluginManager->createBuiltInType<LevelMeterPlugin>();
    pluginManager->createBuiltInType<AuxSendPlugin>();
    pluginManager->createBuiltInType<AuxReturnPlugin>();
    pluginManager->createBuiltInType<SamplerPlugin>();
    pluginManager->createBuiltInType<EqualiserPlugin>();
    pluginManager->createBuiltInType<CompressorPlugin>();
    pluginManager->createBuiltInType<ExternalPlugin>();
    pluginFormatManager.addFormat (new juce::VST3PluginFormat());
}

Engine::~Engine() = default;

void Engine::setPluginInstantiationGuard (std::unique_ptr<PluginInstantiationGuard> guard)
{
    instantiationGuard = std::move (guard);
}

} // namespace vexadaw::engine

#include "Engine.h"
#include "plugins/PluginManager.h"
#include "plugins/VolumeAndPanPlugin.h"
#include "plugins/LevelMeterPlugin.h"
#include "plugins/AuxPlugins.h"

namespace vexadaw::engine
{

bool RenderSettings::set (double newSampleRate, int newBlockSize)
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
    pluginManager->registerBuiltInType<VolumeAndPanPlugin>();
    pluginManager->registerBuiltInType<LevelMeterPlugin>();
    pluginManager->registerBuiltInType<AuxSendPlugin>();
    pluginManager->registerBuiltInType<AuxReturnPlugin>();
}

Engine::~Engine() = default;

} // namespace vexadaw::engine

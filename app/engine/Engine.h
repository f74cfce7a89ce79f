#pragma once

#include "EngineBehaviour.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vexadaw::engine
{

class PluginManager;
class PluginInstantiationGuard;

/** The audio settings the engine renders and plays at. There is no audio
    device on a render machine; offline renders use these values.
    Defaults: 44100 Hz and 512-frame blocks. */
class RenderSettings
{
public:
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Sets both values; returns false and changes nothing unless the rate lies
        in 8000..384000 Hz and the block size in 1..8192 frames. */
    bool set (double newSampleRate, int newBlockSize);

    static bool isValidSampleRate (double rate) noexcept { return rate >= 8000.0 && rate <= 384000.0; }
    static bool isValidBlockSize (int size) noexcept { return size >= 1 && size <= 8192; }

private:
    double sampleRate = 44100.0;
    int blockSize = 512;
};

/** The engine: owns the behaviour, the plug-in registry and the audio settings.
    Create one per program, on the message thread, before any edit; it must
    outlive every Edit created with it.

    The constructor registers the engine's own plug-in types, in this order:
    "volume", "level", "auxsend", "auxreturn", "sampler", "4bandEq",
    "compressor", "vst". The tone generator type
    ("toneGenerator") is the engine's too but is registered by the program
    (PluginManager::registerBuiltInType<ToneGeneratorPlugin>()), so that the program
    fixes the order of every type it adds. */
class Engine
{
public:
    /** A null behaviour gets the base EngineBehaviour. */
    explicit Engine (const juce::String& applicationName, std::unique_ptr<EngineBehaviour> behaviour = nullptr);
    ~Engine();

    const juce::String& getApplicationName() const noexcept { return applicationName; }
    EngineBehaviour& getEngineBehaviour() noexcept { return *behaviour; }
    PluginManager& getPluginManager() noexcept { return *pluginManager; }
    RenderSettings& getRenderSettings() noexcept { return renderSettings; }

    /** The plug-in formats the engine hosts (VST3). Message thread. */
    juce::AudioPluginFormatManager& getPluginFormatManager() noexcept { return pluginFormatManager; }

    /** The plug-ins a scan found; the program fills it (loadPluginCache). Message thread. */
    juce::KnownPluginList& getKnownPluginList() noexcept { return knownPluginList; }

    /** The crash guard consulted around hosted plug-in instantiation; null
        (the default) means none. Message thread. */
    void setPluginInstantiationGuard (std::unique_ptr<PluginInstantiationGuard>);
    PluginInstantiationGuard* getPluginInstantiationGuard() const noexcept { return instantiationGuard.get(); }

private:
    juce::String applicationName;
    std::unique_ptr<EngineBehaviour> behaviour;
    std::unique_ptr<PluginManager> pluginManager;
    RenderSettings renderSettings;
    juce::AudioPluginFormatManager pluginFormatManager;
    juce::KnownPluginList knownPluginList;
    std::unique_ptr<PluginInstantiationGuard> instantiationGuard;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace vexadaw::engine

#pragma once

#include "SlotParams.h"

#include "engine/plugins/Plugin.h"

#include <vector>

namespace vexadaw
{

struct NamShimModel;

/** "namCapture": runs an amplifier capture file through the neural-amp shim:
    input gain, a mono sum of the first two channels, the model, output gain
    onto both channels.

    State: "file" (capture path), "input_db" and "output_db" (dB, -24..24,
    also automatable parameters of the same ids, which processing reads).

    This build's shim has no model runtime, so every initialise with a file
    prints "[nam] LOAD FAILED <file>: <message>" to standard error and the
    slot passes its audio through bit for bit.

    Threads: construction, initialise, setParams on the thread that owns the
    edit; applyToBuffer on the audio thread (allocation-free). */
class NamPlugin : public engine::Plugin, public SlotParamsReceiver
{
public:
    static constexpr const char* xmlTypeName = "namCapture";

    explicit NamPlugin (const engine::PluginCreationInfo&);
    ~NamPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "NamCapture"; }

    /** Loads the capture when "file" changed (or nothing is loaded yet),
        prepares it and sizes the scratch for max(64, block size) frames. */
    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** "input_db" and "output_db" set the stored value and the parameter. */
    void setParams (const std::map<juce::String, float>&) override;

    bool hasModel() const noexcept { return model != nullptr; }

    /** The linear factor of a gain stage: 10^(dB/20), 0 at -100 dB and below. */
    static float stageGain (float db) noexcept;

    juce::CachedValue<juce::String> file;
    juce::CachedValue<float> inputDb, outputDb;

private:
    engine::AutomatableParameter::Ptr inputParam, outputParam;
    NamShimModel* model = nullptr;
    juce::String loadedFile;
    std::vector<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (NamPlugin)
};

} // namespace vexadaw

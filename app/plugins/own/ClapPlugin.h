#pragma once

#include "SlotParams.h"

#include "engine/plugins/Plugin.h"

#include <vector>

namespace vexadaw
{

struct ClapShimHandle;

/** "clapHost": runs one plug-in of a CLAP library (through the clap shim)
    on the first two channels and mixes its output with the dry signal:
    sample = (1 - mix) x dry + mix x plug-in output. A mono block feeds its
    channel to both inputs and keeps the left output.

    State: "file" (the library), "index" (the plug-in within its factory; out
    of range means 0), "mix" 0..1 (1; also an automatable parameter, which
    processing reads).

    initialise loads the library when "file" or "index" changed or nothing is
    loaded, then activates the plug-in for the rate and max(64, block size)
    frames. Failures print to standard error and leave the slot passing its
    audio unchanged: "[clap] LOAD FAILED <file>: <reason>" (a missing or
    non-CLAP file, a failing entry or plug-in, or a file outside the project
    root and the CLAP folders, which is never opened) and "[clap] activate
    failed for <file>". A failed load is tried again at every initialise.

    Threads: construction, initialise, setParams and destruction on the
    thread that owns the edit; applyToBuffer on the audio thread
    (allocation-free for any block length). */
class ClapPlugin : public engine::Plugin, public SlotParamsReceiver
{
public:
    static constexpr const char* xmlTypeName = "clapHost";

    explicit ClapPlugin (const engine::PluginCreationInfo&);
    ~ClapPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "ClapHost"; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** "index" (truncated) sets the stored index; "mix" the stored value and
        the parameter. */
    void setParams (const std::map<juce::String, float>&) override;

    bool isLoaded() const noexcept { return handle != nullptr; }
    bool isActive() const noexcept { return active; }
    /** The loaded plug-in's name, "" when none. */
    juce::String getLoadedName() const;

    juce::CachedValue<juce::String> file;
    juce::CachedValue<int> index;
    juce::CachedValue<float> mix;

private:
    engine::AutomatableParameter::Ptr mixParam;
    ClapShimHandle* handle = nullptr;
    juce::String loadedFile;
    int loadedIndex = -1;
    bool active = false;
    std::vector<float> scratchLeft, scratchRight;

    JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
};

} // namespace vexadaw

#pragma once

#include "LevelMeasurer.h"
#include "Plugin.h"

namespace vexadaw::engine
{

/** Level meter ("level"): passes audio through unchanged and feeds its
    LevelMeasurer with the peaks of every block. */
class LevelMeterPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeterPlugin>;

    static constexpr const char* xmlTypeName = "level";

    explicit LevelMeterPlugin (const PluginCreationInfo&);
    ~LevelMeterPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Level Meter"; }

    void initialise (const PluginInitialisationInfo&) override {}
    bool canSleepWhenIdle() override { return true; }
    void applyToBuffer (const PluginRenderContext&) override;

    LevelMeasurer& getLevelMeasurer() noexcept { return *measurer; }
    LevelMeasurer::Ptr getLevelMeasurerPtr() const noexcept { return measurer; }

private:
    LevelMeasurer::Ptr measurer{ new LevelMeasurer() };
};

} // namespace vexadaw::engine

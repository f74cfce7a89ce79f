#pragma once

#include "Plugin.h"

namespace vexadaw::engine
{

/** Stands in for a plug-in whose type the engine does not know (a loaded edit
    naming a type that is not registered). Passes audio through and leaves its
    state untouched, so saving the edit again keeps the plug-in as it was. */
class PlaceholderPlugin : public Plugin
{
public:
    explicit PlaceholderPlugin (const PluginCreationInfo& info)
        : Plugin (info)
    {
    }
    ~PlaceholderPlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return state.getProperty (typeProperty).toString(); }
    juce::String getName() const override { return getPluginType(); }

    void initialise (const PluginInitialisationInfo&) override {}
    void applyToBuffer (const PluginRenderContext&) override {}
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
};

} // namespace vexadaw::engine

/*
 * Keeps a plug-in's effect slot index as a property in the plug-in's own state, and finds a
 * plug-in by searching a list for that index; the first match wins.
 */
#include "SlotRecord.h"

namespace vexadaw
{

namespace
{
const juce::Identifier slotProperty ("vexaSlot");
}

void recordEffectSlot (engine::Plugin& plugin, int slot)
{
    plugin.state.setProperty (slotProperty, slot, nullptr);
}

int recordedEffectSlot (const engine::Plugin& plugin)
{
    const auto value = plugin.state.getProperty (slotProperty);
    return value.isVoid() ? -1 : (int)value;
}

engine::Plugin::Ptr pluginForEffectSlot (const engine::PluginList& list, int slot)
{
    if (slot < 0)
        return {};

    for (auto* plugin : list.getPlugins())
        if (recordedEffectSlot (*plugin) == slot)
            return plugin;

    return {};
}

} // namespace vexadaw

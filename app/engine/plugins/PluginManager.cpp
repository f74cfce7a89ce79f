/*
 * Keeps a list of plug-in factories and turns a type name or a saved state node into a plug-in
 * object. Both createNewPlugin overloads build a fresh node and end in createPlugin, which looks
 * up the factory by the node's type property. Nothing here adds the new object to a plug-in list,
 * and failures come back as null.
 */
#include "PluginManager.h"
#include "ExternalPlugin.h"

namespace vexadaw::engine
{

const juce::Identifier PluginManager::pluginNodeType ("PLUGIN");

bool PluginManager::registerBuiltInType (std::unique_ptr<BuiltInType> type)
{
    if (type == nullptr || type->type.isEmpty() || findType (type->type) != nullptr)
        return false;

    types.push_back (std::move (type));
    return true;
}

juce::StringArray PluginManager::getBuiltInTypeNames() const
{
    juce::StringArray names;

    for (auto& t : types)
        names.add (t->type);

    return names;
}

PluginManager::BuiltInType* PluginManager::findType (const juce::String& type) const
{
    for (auto& t : types)
        if (t->type == type)
            return t.get();

    return nullptr;
}

Plugin::Ptr PluginManager::createNewPlugin (Edit& edit, const juce::String& type)
{
    if (findType (type) == nullptr)
        return {};

    juce::ValueTree state (pluginNodeType);
    state.setProperty (Plugin::typeProperty, type, nullptr);
    return createPlugin (edit, state, true);
}

Plugin::Ptr PluginManager::createNewPlugin (Edit& edit, const juce::String& type,
                                            const juce::PluginDescription& description)
{
    if (type != ExternalPlugin::xmlTypeName)
        return createNewPlugin (edit, type);

    // Checked before the state is built, so an unregistered hosted type costs no instantiation
    // attempt.
    if (findType (type) == nullptr)
        return {};

    auto plugin = createPlugin (edit, ExternalPlugin::createStateFor (description), true);
    auto* external = dynamic_cast<ExternalPlugin*> (plugin.get());

    // The wrapper object can exist without a hosted instance inside. Returning null drops the last
    // reference held here, while createPlugin, used for existing nodes, makes no such check.
    if (external == nullptr || external->getAudioPluginInstance() == nullptr)
        return {};

    return plugin;
}

Plugin::Ptr PluginManager::createPlugin (Edit& edit, const juce::ValueTree& state, bool isNew)
{
    if (! state.hasType (pluginNodeType))
        return {};

    if (auto* t = findType (state.getProperty (Plugin::typeProperty).toString()))
        return t->create ({ edit, state, isNew });

    return {};
}

} // namespace vexadaw::engine

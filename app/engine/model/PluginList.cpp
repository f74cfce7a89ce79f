#include "PluginList.h"
#include "Edit.h"
#include "../plugins/PlaceholderPlugin.h"
#include "../plugins/PluginManager.h"

namespace vexadaw::engine
{

PluginList::PluginList (Edit& e, const juce::ValueTree& v, AudioTrack* track, int max)
    : state (v)
    , edit (e)
    , ownerTrack (track)
    , maxPlugins (max)
{
    for (auto child : state)
    {
        if (! child.hasType (PluginManager::pluginNodeType))
            continue;

        auto p = edit.getEngine().getPluginManager().createPlugin (edit, child, false);

        if (p == nullptr)
            p = new PlaceholderPlugin ({ edit, child, false });

        p->setOwnerList (this);
        plugins.add (p);
    }
}

PluginList::~PluginList()
{
    for (auto* p : plugins)
        p->setOwnerList (nullptr);
}

bool PluginList::insertPlugin (const Plugin::Ptr& plugin, int index)
{
    if (plugin == nullptr || plugin->getOwnerList() != nullptr || plugin->state.getParent().isValid() ||
        plugins.size() >= maxPlugins)
        return false;

    if (index < 0 || index > plugins.size())
        index = plugins.size();

    // Tree positions follow object positions; other children (if any) sit after the plug-ins.
    state.addChild (plugin->state, index, nullptr);
    plugins.insert (index, plugin);
    plugin->setOwnerList (this);
    return true;
}

bool PluginList::removePlugin (Plugin* plugin)
{
    const int index = plugins.indexOf (plugin);

    if (index < 0)
        return false;

    Plugin::Ptr keepAlive (plugin);
    state.removeChild (plugin->state, nullptr);
    plugins.remove (index);
    plugin->setOwnerList (nullptr);
    return true;
}

} // namespace vexadaw::engine

/*
 * Keeps an array of plug-in objects in step with the plug-in nodes of a value tree. The public
 * calls change only the tree; the listener callbacks then add, drop or reorder the objects, so
 * undo and redo take the same path as a direct edit. The constructor makes objects for the nodes
 * already present and only then starts listening.
 */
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

    state.addListener (this);
}

PluginList::~PluginList()
{
    state.removeListener (this);

    for (auto* p : plugins)
        p->setOwnerList (nullptr);
}

Plugin::Ptr PluginList::findPluginFor (const juce::ValueTree& v) const
{
    // Tree equality here means the same underlying node, so two plug-ins with equal properties are
    // not confused.
    for (auto* p : plugins)
        if (p->state == v)
            return p;

    return {};
}

int PluginList::indexForNewObject (const juce::ValueTree& child) const
{
    // Counts the siblings before child that already have an object, since other nodes take a tree
    // position but no array slot: for the nodes A, other, child the result is 1.
    int index = 0;

    for (auto sibling : state)
    {
        if (sibling == child)
            break;

        if (findPluginFor (sibling) != nullptr)
            ++index;
    }

    return index;
}

bool PluginList::insertPlugin (const Plugin::Ptr& plugin, int index, juce::UndoManager* undoManager)
{
    if (plugin == nullptr || plugin->getOwnerList() != nullptr || plugin->state.getParent().isValid() ||
        plugins.size() >= maxPlugins)
        return false;

    if (index < 0 || index > plugins.size())
        index = plugins.size();

    // Tree positions follow object positions; other children (if any) sit after the plug-ins.
    const juce::ScopedValueSetter<Plugin*> adopt (adopting, plugin.get());
    state.addChild (plugin->state, index, undoManager);
    // addChild runs valueTreeChildAdded before it returns, so the array already shows whether the
    // object was taken in.
    return plugins.contains (plugin.get());
}

bool PluginList::removePlugin (Plugin* plugin, juce::UndoManager* undoManager)
{
    if (plugin == nullptr || ! plugins.contains (plugin))
        return false;

    // The removal callback drops the list's own reference, so this one keeps the object and its
    // state alive until removeChild returns.
    Plugin::Ptr keepAlive (plugin);
    state.removeChild (plugin->state, undoManager);
    return true;
}

bool PluginList::movePlugin (Plugin* plugin, int newIndex, juce::UndoManager* undoManager)
{
    const int from = plugins.indexOf (plugin);

    if (from < 0)
        return false;

    newIndex = juce::jlimit (0, plugins.size() - 1, newIndex);
    const int fromNode = state.indexOf (plugin->state);
    // Array and tree indices can differ, so the target is the node of the plug-in now at newIndex.
    // Moving A to 2 in A, B, C gives B, C, A.
    const int toNode = state.indexOf (plugins[newIndex]->state);

    if (fromNode != toNode)
        state.moveChild (fromNode, toNode, undoManager);

    return true;
}

void PluginList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != state || ! child.hasType (PluginManager::pluginNodeType) || findPluginFor (child) != nullptr)
        return;

    Plugin::Ptr p = adopting != nullptr && adopting->state == child ? adopting : nullptr;

    if (p == nullptr)
        p = edit.getEngine().getPluginManager().createPlugin (edit, child, false);

    if (p == nullptr)
        p = new PlaceholderPlugin ({ edit, child, false });

    plugins.insert (indexForNewObject (child), p);
    p->setOwnerList (this);
}

void PluginList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != state)
        return;

    if (auto p = findPluginFor (child))
    {
        // p holds a reference, so the object still exists for setOwnerList after it leaves the
        // array.
        plugins.removeObject (p.get());
        p->setOwnerList (nullptr);
    }
}

void PluginList::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent != state)
        return;

    juce::ReferenceCountedArray<Plugin> ordered;

    for (auto child : state)
        if (auto p = findPluginFor (child))
            ordered.add (p);

    plugins.swapWith (ordered);
}

} // namespace vexadaw::engine

#pragma once

#include "../plugins/Plugin.h"

namespace vexadaw::engine
{

class Edit;
class AudioTrack;

/** An ordered list of plug-ins: a track's chain or the edit's master chain.
    Each plug-in's state node sits in the list's node at the same position.
    The list's node is the only store: the objects follow its "PLUGIN"
    children, so undo and redo (through the undo manager handed to a mutating
    call) add, remove and reorder plug-ins. A plug-in brought back by undo is
    a new object made from the restored node (isNewPlugin false).
    Message thread only; the audio thread sees plug-ins through playback plans. */
class PluginList : private juce::ValueTree::Listener
{
public:
    /** Adopts the "PLUGIN" children of listState. A type the engine does not know
        becomes a pass-through placeholder whose state stays untouched. */
    PluginList (Edit&, const juce::ValueTree& listState, AudioTrack* ownerTrack, int maxPlugins);
    ~PluginList();

    int size() const noexcept { return plugins.size(); }
    Plugin::Ptr operator[] (int index) const { return plugins[index]; }
    const juce::ReferenceCountedArray<Plugin>& getPlugins() const noexcept { return plugins; }
    int indexOf (const Plugin* p) const { return plugins.indexOf (p); }
    bool contains (const Plugin* p) const { return plugins.contains (p); }

    /** Inserts at index (an index below 0 or past the end appends). Returns false
        and changes nothing for a null plug-in, a plug-in that already belongs to
        a list, or a full list. */
    bool insertPlugin (const Plugin::Ptr& plugin, int index, juce::UndoManager* undoManager = nullptr);

    /** Removes the plug-in (it lives on while referenced); false when absent. */
    bool removePlugin (Plugin* plugin, juce::UndoManager* undoManager = nullptr);

    /** Moves a plug-in of this list to newIndex (clamped to the list);
        false when it is not in this list. */
    bool movePlugin (Plugin* plugin, int newIndex, juce::UndoManager* undoManager = nullptr);

    AudioTrack* getOwnerTrack() const noexcept { return ownerTrack; }
    int getMaxPlugins() const noexcept { return maxPlugins; }

    juce::ValueTree state;

private:
    int indexForNewObject (const juce::ValueTree& child) const;
    Plugin::Ptr findPluginFor (const juce::ValueTree&) const;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    Plugin* adopting = nullptr; // the object whose node insertPlugin is adding
    Edit& edit;
    AudioTrack* ownerTrack;
    int maxPlugins;
    juce::ReferenceCountedArray<Plugin> plugins;

    JUCE_DECLARE_NON_COPYABLE (PluginList)
};

} // namespace vexadaw::engine

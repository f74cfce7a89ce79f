#include "Plugin.h"
#include "../model/Edit.h"
#include "../model/PluginList.h"

namespace vexadaw::engine
{

const juce::Identifier Plugin::typeProperty ("type");
const juce::Identifier Plugin::enabledProperty ("enabled");

Plugin::Plugin (const PluginCreationInfo& info)
    : state (info.state)
    , edit (&info.edit)
{
    enabled.store (state.getProperty (enabledProperty, true), std::memory_order_relaxed);
    state.addListener (this);
}

Plugin::~Plugin()
{
    notifyListenersOfDeletion();
    state.removeListener (this);
}

void Plugin::notifyListenersOfDeletion()
{
    if (deletionNotified)
        return;

    deletionNotified = true;
    deletionListeners.call ([this] (Listener& l) { l.pluginBeingDeleted (*this); });
}

void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);

        if (name != typeProperty)
            state.setProperty (name, source.getProperty (name), getUndoManager());
    }
}

void Plugin::setEnabled (bool shouldBeEnabled)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    enabled.store (shouldBeEnabled, std::memory_order_relaxed);
    state.setProperty (enabledProperty, shouldBeEnabled, nullptr);
}

AutomatableParameter::Ptr Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                            juce::NormalisableRange<float> range, float defaultValue,
                                            bool persistentInState)
{
    if (paramID.isEmpty() || getAutomatableParameterByID (paramID) != nullptr)
        return {};

    // Reserved state properties can never hold a parameter value.
    const bool persistent =
        persistentInState && paramID != typeProperty.toString() && paramID != enabledProperty.toString();

    AutomatableParameter::Ptr p = new AutomatableParameter (*this, paramID, name, range, defaultValue, persistent);

    if (persistent && state.hasProperty (paramID))
        p->stateValueChanged ((float)state.getProperty (paramID));

    parameters.add (p);
    return p;
}

AutomatableParameter::Ptr Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : parameters)
        if (p->getParameterID() == paramID)
            return p;

    return {};
}

void Plugin::baseClassInitialise (const PluginInitialisationInfo& info, bool force)
{
    if (initialised && ! force && info.sampleRate == sampleRate && info.blockSizeSamples == blockSize)
        return;

    if (initialised)
        baseClassDeinitialise();

    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;
    initialise (info);
    initialised = true;
}

void Plugin::baseClassDeinitialise()
{
    if (! initialised)
        return;

    deinitialise();
    initialised = false;
}

Edit* Plugin::getEdit() const noexcept
{
    return edit.get();
}

juce::UndoManager* Plugin::getUndoManager() const noexcept
{
    if (auto* e = edit.get())
        return &e->getUndoManager();

    return nullptr;
}

AudioTrack* Plugin::getOwnerTrack() const noexcept
{
    return ownerList != nullptr ? ownerList->getOwnerTrack() : nullptr;
}

void Plugin::deleteFromParent()
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (ownerList != nullptr)
        ownerList->removePlugin (this);
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
        return;

    if (property == enabledProperty)
    {
        enabled.store (state.getProperty (enabledProperty, true), std::memory_order_relaxed);
        return;
    }

    for (auto* p : parameters)
        if (p->isPersistent() && property.toString() == p->getParameterID())
            p->stateValueChanged ((float)state.getProperty (property, p->getDefaultValue()));

    statePropertyChanged (property);
}

} // namespace vexadaw::engine

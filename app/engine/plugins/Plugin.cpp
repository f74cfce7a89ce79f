/*
 * Ties a plug-in's value tree to its parameters and splits blocks so that automated values change
 * in small steps. Listener callbacks send a plain property to the parameter of that name, and a
 * change in a curve or assignment node to the parameter the node names. baseClassInitialise must
 * run before rendering, since it reserves the MIDI scratch buffer and sets the sample rate that
 * applyToBufferWithAutomation uses to find step boundaries. That method then updates the active
 * parameters and calls applyToBuffer once per piece.
 */
#include "Plugin.h"
#include "../model/Edit.h"
#include "../model/PluginList.h"

#include <limits>

namespace vexadaw::engine
{

std::atomic<juce::uint32> Plugin::soundChanges{ 0 };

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
    // Derived destructors make this call first, while their own members still exist. For a class
    // that does not, this one still informs the listeners; after an earlier call it does nothing.
    notifyListenersOfDeletion();
    state.removeListener (this);
}

void Plugin::notifyListenersOfDeletion()
{
    if (deletionNotified)
        return;

    // Set before the listeners run, so a callback that leads back here does not start a second
    // round.
    deletionNotified = true;
    deletionListeners.call ([this] (Listener& l) { l.pluginBeingDeleted (*this); });
}

void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    // Copies properties only: child nodes such as curves are not touched, and a property absent
    // from source keeps its current value. The type is skipped because it says which plug-in this
    // is.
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
    noteSoundMayHaveChanged();
    // No undo manager is passed, so switching a plug-in on or off is not an undo step. If the
    // property changes, the listener stores the same flag once more.
    state.setProperty (enabledProperty, shouldBeEnabled, nullptr);
}

AutomatableParameter::Ptr Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                            juce::NormalisableRange<float> range, float defaultValue,
                                            bool persistentInState)
{
    // An empty or already used id gives a null pointer, so lookups by id stay unambiguous.
    if (paramID.isEmpty() || getAutomatableParameterByID (paramID) != nullptr)
        return {};

    // Reserved state properties can never hold a parameter value.
    const bool persistent =
        persistentInState && paramID != typeProperty.toString() && paramID != enabledProperty.toString();

    AutomatableParameter::Ptr p = new AutomatableParameter (*this, paramID, name, range, defaultValue, persistent);

    // A saved value is applied only if the property exists; otherwise the parameter stays as
    // constructed.
    if (persistent && state.hasProperty (paramID))
        p->stateValueChanged ((float)state.getProperty (paramID));

    parameters.add (p);

    for (auto child : state)
        if (child[AutomationCurve::paramIDProperty].toString() == paramID)
        {
            p->automationStateChanged();
            // One match is enough to trigger the refresh, so a parameter with a curve and several
            // assignments gets a single call.
            break;
        }

    return p;
}

AutomatableParameter::Ptr Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : parameters)
        if (p->getParameterID() == paramID)
            return p;

    return {};
}

void Plugin::adoptCurrentThread()
{
    ownerThread.adoptCurrentThread();
    ownerThreadAdopted();
}

void Plugin::baseClassInitialise (const PluginInitialisationInfo& info, bool force)
{
    // Modifiers on tracks created after this plug-in (a loaded edit) exist by
    // now, and those of deleted tracks are gone.
    for (auto* p : parameters)
    {
        p->automationStateChanged (true);
        p->setAutomationSampleRate (info.sampleRate);
    }

    // Reserved here, outside rendering, so that copying MIDI into pieces need not allocate on the
    // audio thread.
    automationMidi.ensureSize (automationMidiBytes);

    // Only this later part is skipped when rate and block size are unchanged; the parameter
    // refresh above runs on every call.
    if (initialised && ! force && info.sampleRate == sampleRate && info.blockSizeSamples == blockSize)
        return;

    // The old setup is taken down before sampleRate and blockSize change, so deinitialise still
    // sees the values it was set up with.
    if (initialised)
        baseClassDeinitialise();

    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;
    initialise (info);
    initialised = true;

    // A follower whose track does not play is never initialised by the plan;
    // resetting it here keeps it from handing on a level from an earlier run.
    for (auto* p : parameters)
        for (auto& a : p->getModifierAssignments())
            a.modifier->initialise (sampleRate, force);
}

void Plugin::baseClassDeinitialise()
{
    if (! initialised)
        return;

    deinitialise();
    initialised = false;
}

void Plugin::applyToBufferWithAutomation (const PluginRenderContext& rc)
{
    // Most plug-ins have no automation: one load decides that.
    bool automated = false;

    // The count only rules automation out quickly. When it is above zero, each parameter is still
    // asked whether it is active.
    if (automatedParameters.load (std::memory_order_relaxed) > 0)
        for (auto* p : parameters)
            automated = automated || p->isAutomationActive();

    if (! automated || rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
    {
        applyToBuffer (rc);
        return;
    }

    auto* midi = rc.bufferForMidiMessages;

    // This much MIDI might not fit the reserved space, and growing the buffer would allocate
    // during rendering. The block is instead run whole, with the parameter values of its start.
    if (midi != nullptr && midi->data.size() > automationMidiBytes)
    {
        for (auto* p : parameters)
            if (p->isAutomationActive())
                p->updateToFollowCurve (rc.editTime.getStart());

        applyToBuffer (rc);
        return;
    }

    // Pieces end on multiples of the step in edit time, not in the block, so
    // the values do not depend on where the blocks start.
    const auto step = (juce::int64)AutomatableParameter::automationStepSamples;
    const auto blockStart = timeToSample (rc.editTime.getStart(), sampleRate);

    for (int done = 0; done < rc.bufferNumSamples;)
    {
        const auto position = blockStart + done;
        const auto intoStep = ((position % step) + step) % step;
        // With a step of 64, for example, a block of 128 samples starting at edit sample 100 is
        // cut into 28, 64 and 36. The double remainder above also serves negative positions: -10
        // is 54 into its step, leaving a piece of 10 that ends at 0.
        const int length = (int)juce::jmin ((juce::int64) (rc.bufferNumSamples - done), step - intoStep);

        PluginRenderContext piece (rc);
        piece.bufferStartSample = rc.bufferStartSample + done;
        piece.bufferNumSamples = length;
        piece.editTime = { sampleToTime (position, sampleRate), sampleToTime (position + length, sampleRate) };

        for (auto* p : parameters)
            if (p->isAutomationActive())
                p->updateToFollowCurve (piece.editTime.getStart());

        if (midi != nullptr)
        {
            automationMidi.clear();
            // The first piece also takes anything stamped before the block.
            const int from = done == 0 ? std::numeric_limits<int>::min() / 2 : done;
            // Timestamps are shifted to count from the start of the piece: an event at 70 in a
            // piece that begins at 28 arrives at 42.
            automationMidi.addEvents (*midi, from, done + length - from, -done);
            piece.bufferForMidiMessages = &automationMidi;
        }

        applyToBuffer (piece);
        done += length;
    }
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

void Plugin::automationTreeChanged (const juce::ValueTree& node, bool all)
{
    // Find the child of state that holds the change: a curve or an assignment.
    auto holder = node;

    // A changed point climbs to its curve, the direct child of state. A node just removed has no
    // parent, so the climb stops at that node. state itself must not be passed in, as the loop
    // would climb past it.
    while (holder.isValid() && holder.getParent().isValid() && holder.getParent() != state)
        holder = holder.getParent();

    const auto id = holder[AutomationCurve::paramIDProperty].toString();

    for (auto* p : parameters)
        if (all || p->getParameterID() == id)
            p->automationStateChanged();
}

void Plugin::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A single new point goes straight to its parameter through curvePointAdded instead of causing
    // a general refresh. Other additions take the general route below.
    if (parent.hasType (AutomationCurve::curveType) && parent.getParent() == state &&
        child.hasType (AutomationCurve::pointType))
    {
        const auto id = parent[AutomationCurve::paramIDProperty].toString();

        for (auto* p : parameters)
            if (p->getParameterID() == id)
                p->curvePointAdded (parent, child);

        return;
    }

    automationTreeChanged (parent == state ? child : parent, false);
}

void Plugin::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // For a removed curve or assignment the child itself still carries the parameter id; for a
    // removed point, the curve in parent does.
    automationTreeChanged (parent == state ? child : parent, false);
}

void Plugin::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Reordering the direct children of state is ignored; a new order inside one of them is passed
    // on.
    if (parent != state)
        automationTreeChanged (parent, false);
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
    {
        // When the parameter id itself changes, the node no longer tells which parameter it used
        // to belong to, so every parameter is refreshed.
        automationTreeChanged (tree, property == AutomationCurve::paramIDProperty);
        return;
    }

    if (property == enabledProperty)
    {
        enabled.store (state.getProperty (enabledProperty, true), std::memory_order_relaxed);
        noteSoundMayHaveChanged();
        return;
    }

    for (auto* p : parameters)
        if (p->isPersistent() && property.toString() == p->getParameterID())
            p->stateValueChanged ((float)state.getProperty (property, p->getDefaultValue()));

    // Called last, so an override already finds the parameters updated. Changes to the enabled
    // flag returned earlier and do not reach it.
    statePropertyChanged (property);
}

} // namespace vexadaw::engine

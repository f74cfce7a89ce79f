/*
 * Works out the value a plug-in parameter plays from a base value, an automation curve and
 * modifier assignments. automationStateChanged compiles curve and assignments from the owner's
 * state tree into an immutable Sources, or curvePointAdded extends the previous one, and publish
 * hands the result to the audio thread. There updateToFollowCurve evaluates it and stores the
 * current value; setParameter and stateValueChanged write that value themselves only while no
 * automation is active. The tree and compiledSources belong to the message thread,
 * lastAudioSources to the audio thread, and atomics carry values between them.
 */
#include "AutomatableParameter.h"
#include "Plugin.h"
#include "../model/Edit.h"
#include "../model/ValueWrite.h"
#include "../util/EngineTime.h"

#include <cmath>
#include <vector>

namespace vexadaw::engine
{

// An assignment is a child node of the plug-in's state, tied to its parameter by
// AutomationCurve::paramIDProperty and to its modifier by the id stored under sourceProperty.
const juce::Identifier AutomatableParameter::assignmentType ("MODIFIERASSIGNMENT");
const juce::Identifier AutomatableParameter::sourceProperty ("source");
const juce::Identifier AutomatableParameter::amountProperty ("amount");
const juce::Identifier AutomatableParameter::offsetProperty ("offset");
const juce::Identifier AutomatableParameter::assignmentCurveProperty ("curve");

/** The compiled, immutable automation of one parameter. */
struct AutomatableParameter::Sources : juce::ReferenceCountedObject
{
    struct Assignment
    {
        // Owning reference: the modifier lives at least as long as a compiled copy that evaluates
        // it.
        Modifier::Ptr modifier;
        // The exponent is derived from the stored curve at compile time, so evaluate needs no
        // logarithms.
        float amount, offset, exponent;
    };

    AutomationCurveData curve;
    // Kept apart from the points, because a curve can have points and still be switched off.
    bool curveDrives = false;
    std::vector<Assignment> assignments;

    bool isActive() const noexcept { return curveDrives || ! assignments.empty(); }
};

// The default is limited and snapped first, so current and base value start out legal; both read
// defaultValue, which must therefore stay declared before them.
AutomatableParameter::AutomatableParameter (Plugin& ownerPlugin, const juce::String& id, const juce::String& name,
                                            juce::NormalisableRange<float> range, float defaultVal, bool persist)
    : owner (&ownerPlugin)
    , paramID (id)
    , paramName (name)
    , valueRange (range)
    , defaultValue (range.snapToLegalValue (juce::jlimit (range.start, range.end, defaultVal)))
    , persistent (persist)
    , currentValue (defaultValue)
    , baseValue (defaultValue)
{
}

// Defaulted here, where Sources is complete; the header only declares it.
AutomatableParameter::~AutomatableParameter() = default;

float AutomatableParameter::getCurrentNormalisedValue() const noexcept
{
    return valueRange.convertTo0to1 (getCurrentValue());
}

void AutomatableParameter::setParameter (float newValue, juce::NotificationType notification)
{
    // A NaN would pass through jlimit, so non-finite values are refused before anything is stored.
    if (! std::isfinite (newValue))
        return;

    newValue = valueRange.snapToLegalValue (juce::jlimit (valueRange.start, valueRange.end, newValue));
    baseValue.store (newValue, std::memory_order_relaxed);

    // While automation is active only the base value changes; it is heard once the last source
    // goes, or as the start value for modifiers when no curve drives.
    if (! isAutomationActive())
    {
        currentValue.store (newValue, std::memory_order_relaxed);

        if (auto* p = owner.get())
            p->noteParameterValuesChanged();
    }

    if (persistent)
    {
        if (auto* p = owner.get())
        {
            // Makes stateValueChanged ignore the property change caused by this very write;
            // otherwise listeners would be called twice.
            const juce::ScopedValueSetter<bool> guard (writingState, true);

            // The audio thread has the value already: no plan is compiled for it.
            const ScopedValueWrite valueWrite;
            p->state.setProperty (paramID, newValue, nullptr);
        }
    }

    if (notification != juce::dontSendNotification)
        listeners.call ([this, newValue] (Listener& l) { l.parameterChanged (*this, newValue); });
}

void AutomatableParameter::setNormalisedParameter (float normalisedValue, juce::NotificationType notification)
{
    setParameter (valueRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)), notification);
}

// Follows a change of the saved property that did not come from setParameter, so it updates the
// atomics and listeners but writes nothing back to the tree.
void AutomatableParameter::stateValueChanged (float newValue)
{
    if (writingState || ! std::isfinite (newValue))
        return;

    newValue = valueRange.snapToLegalValue (juce::jlimit (valueRange.start, valueRange.end, newValue));
    baseValue.store (newValue, std::memory_order_relaxed);

    if (! isAutomationActive())
    {
        currentValue.store (newValue, std::memory_order_relaxed);

        if (auto* p = owner.get())
            p->noteParameterValuesChanged();
    }

    listeners.call ([this, newValue] (Listener& l) { l.parameterChanged (*this, newValue); });
}

void AutomatableParameter::automationStateChanged (bool onlyIfAutomated)
{
    // An unresolved modifier also lets the call through: automation may be inactive only because
    // that modifier was not found last time.
    if (onlyIfAutomated && ! hasUnresolvedModifiers && ! isAutomationActive())
        return;

    // A fresh object each time, since the audio thread may still be reading the previous one.
    juce::ReferenceCountedObjectPtr<Sources> sources (new Sources());
    hasUnresolvedModifiers = false;

    if (auto* plugin = owner.get())
    {
        auto curveState = curve.getState (false);
        sources->curve = AutomationCurve::compile (curveState);
        sources->curveDrives = curveState.isValid() &&
                               (bool)curveState.getProperty (AutomationCurve::activeProperty, true) &&
                               ! sources->curve.empty();

        for (auto child : plugin->state)
        {
            if (! child.hasType (assignmentType) || child[AutomationCurve::paramIDProperty].toString() != paramID)
                continue;

            Modifier::Ptr modifier;

            if (auto* edit = plugin->getEdit())
                modifier = findModifierInEdit (*edit, child[sourceProperty].toString());

            if (modifier == nullptr)
            {
                // The node stays in the tree and is tried again at the next compile.
                hasUnresolvedModifiers = true;
                continue;
            }

            const auto number = [&child] (const juce::Identifier& name, double fallback)
            {
                const auto v = (double)child.getProperty (name, fallback);
                return std::isfinite (v) ? (float)v : (float)fallback;
            };

            // Exponent that maps m = 0.5 to the curve value: 0.25 gives log 0.25 / log 0.5 = 2,
            // and 0.5 squared is 0.25. The limits keep it finite and above zero; a curve of 1
            // would give exponent 0 and turn every m into full magnitude.
            const float shape = juce::jlimit (0.01f, 0.99f, number (assignmentCurveProperty, 0.5));
            sources->assignments.push_back ({ modifier, number (amountProperty, 1.0), number (offsetProperty, 0.0),
                                              (float)(std::log (shape) / std::log (0.5)) });
        }
    }

    publish (sources);
}

void AutomatableParameter::publish (juce::ReferenceCountedObjectPtr<Sources> sources)
{
    // Read before the store below, because the plug-in's count of automated parameters may move
    // only on a real change; repeated publishes in the same state must not add to it.
    const bool wasActive = automationActive.load();
    const bool active = sources->isActive();
    compiledSources = sources;
    automationActive.store (active);
    sourcesHandoff.publish (sources);

    if (auto* plugin = owner.get(); plugin != nullptr && active != wasActive)
    {
        plugin->automatedParameters.fetch_add (active ? 1 : -1, std::memory_order_relaxed);
        Plugin::noteSoundMayHaveChanged();
    }

    // When the last source goes, the current value returns to the base value here, without waiting
    // for an audio block.
    if (wasActive && ! sources->isActive())
    {
        currentValue.store (baseValue.load());

        if (auto* plugin = owner.get())
            plugin->noteParameterValuesChanged();
    }
}

void AutomatableParameter::curvePointAdded (const juce::ValueTree& curveState, const juce::ValueTree& point)
{
    // A reference to compiledSources, which publish replaces, so it must not be used after that
    // call.
    const auto& old = compiledSources;
    const auto time = (double)point[AutomationCurve::timeProperty];
    const auto value = (double)point[AutomationCurve::valueProperty];
    // Equal times still count as appending; a point inserted earlier in the tree or in time needs
    // the full compile.
    const bool appends = old != nullptr && curveState.getChild (curveState.getNumChildren() - 1) == point &&
                         std::isfinite (time) && std::isfinite (value) &&
                         (old->curve.empty() || old->curve.back().time <= time);

    if (! appends)
    {
        automationStateChanged();
        return;
    }

    juce::ReferenceCountedObjectPtr<Sources> sources (new Sources());
    sources->assignments = old->assignments;
    sources->curve = old->curve.append ({ time, (float)value, (float)(double)point[AutomationCurve::curveProperty] });
    // No test for an empty curve is needed, as a point has just been added.
    sources->curveDrives = (bool)curveState.getProperty (AutomationCurve::activeProperty, true);
    publish (sources);
}

float AutomatableParameter::evaluate (const Sources& sources, double editTimeSeconds) const noexcept
{
    float value =
        sources.curveDrives ? sources.curve.getValueAt (editTimeSeconds) : baseValue.load (std::memory_order_relaxed);

    if (! std::isfinite (value))
        value = defaultValue;

    value = juce::jlimit (valueRange.start, valueRange.end, value);

    if (! sources.assignments.empty())
    {
        // The sum is limited only after the loop, so the order of assignments does not matter: 0.8
        // + 0.5 - 0.4 gives 0.9, where limiting at each step would give 0.6.
        float normalised = valueRange.convertTo0to1 (value);

        for (auto& a : sources.assignments)
        {
            const float m = a.modifier->getValueAt (editTimeSeconds);
            // The power is taken of |m| and the sign put back after it. With exponent 2, amount
            // 0.4 and m = -0.5 the magnitude is 0.25, which adds -0.1.
            const float magnitude = a.exponent == 1.0f ? std::abs (m) : std::pow (std::abs (m), a.exponent);
            normalised += a.offset + a.amount * (m < 0.0f ? -magnitude : magnitude);
        }

        // A modifier output or sum that is not finite drops all modulation for this evaluation and
        // keeps the unmodulated value.
        if (! std::isfinite (normalised))
            normalised = valueRange.convertTo0to1 (value);

        value = valueRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    }

    return valueRange.snapToLegalValue (juce::jlimit (valueRange.start, valueRange.end, value));
}

void AutomatableParameter::updateToFollowCurve (double editTimeSeconds) noexcept
{
    const auto* sources = sourcesHandoff.acquire();

    if (sources == nullptr || ! sources->isActive())
    {
        // Automation just went away: fall back to the base value once.
        if (sources != lastAudioSources)
            currentValue.store (baseValue.load (std::memory_order_relaxed), std::memory_order_relaxed);

        // Compared by address only, never dereferenced. Remembering the inactive copy keeps later
        // calls from overwriting what setParameter stores.
        lastAudioSources = sources;
        return;
    }

    lastAudioSources = sources;

    // Every piece of a step reads the value of the step's start, so where the
    // blocks begin does not change what plays.
    if (std::abs (editTimeSeconds) < 1.0e9)
    {
        const double rate = gridSampleRate.load (std::memory_order_relaxed);
        // Rounds down to the step grid, also below zero: sample 100 becomes 96 and sample -1
        // becomes -32. A NaN or huge time fails the test above and is evaluated as it is.
        editTimeSeconds = sampleToTime (automationStepStart (timeToSample (editTimeSeconds, rate)), rate);
    }

    currentValue.store (evaluate (*sources, editTimeSeconds), std::memory_order_relaxed);
}

void AutomatableParameter::setAutomationSampleRate (double rate) noexcept
{
    // An unusable rate leaves the previous one in force.
    if (rate > 0.0 && std::isfinite (rate))
        gridSampleRate.store (rate, std::memory_order_relaxed);
}

float AutomatableParameter::getAutomatedValueAt (double editTimeSeconds) const
{
    if (compiledSources == nullptr || ! compiledSources->isActive())
        return getBaseValue();

    // Uses the exact time, not the start of its step, so the result can differ slightly from what
    // plays.
    return evaluate (*compiledSources, editTimeSeconds);
}

// Changes only the state tree; the new assignment is heard once automationStateChanged has
// compiled it. The curve is stored as given and limited there.
bool AutomatableParameter::addModifier (Modifier& modifier, float amount, float offset, float shapeCurve)
{
    auto* plugin = owner.get();
    const auto id = modifier.getModifierID();

    if (plugin == nullptr || id.isEmpty() || ! std::isfinite (amount) || ! std::isfinite (offset) ||
        ! std::isfinite (shapeCurve))
        return false;

    // An id is only unique within one edit.
    if (auto* edit = plugin->getEdit(); edit == nullptr || findModifierInEdit (*edit, id).get() != &modifier)
        return false;

    auto* um = plugin->getUndoManager();
    juce::ValueTree node;

    for (auto child : plugin->state)
        if (child.hasType (assignmentType) && child[AutomationCurve::paramIDProperty].toString() == paramID &&
            child[sourceProperty].toString() == id)
            node = child;

    if (! node.isValid())
    {
        // Filled in without undo while still detached, so that adding the child is the one
        // undoable action and undo removes the assignment whole.
        node = juce::ValueTree (assignmentType);
        node.setProperty (AutomationCurve::paramIDProperty, paramID, nullptr);
        node.setProperty (sourceProperty, id, nullptr);
        node.setProperty (amountProperty, amount, nullptr);
        node.setProperty (offsetProperty, offset, nullptr);
        node.setProperty (assignmentCurveProperty, shapeCurve, nullptr);
        plugin->state.addChild (node, -1, um);
        return true;
    }

    node.setProperty (amountProperty, amount, um);
    node.setProperty (offsetProperty, offset, um);
    node.setProperty (assignmentCurveProperty, shapeCurve, um);
    return true;
}

bool AutomatableParameter::removeModifier (Modifier& modifier)
{
    auto* plugin = owner.get();

    if (plugin == nullptr)
        return false;

    for (auto child : plugin->state)
        if (child.hasType (assignmentType) && child[AutomationCurve::paramIDProperty].toString() == paramID &&
            child[sourceProperty].toString() == modifier.getModifierID())
        {
            // Returning at once matters, as the loop must not go on over children that have just
            // changed.
            plugin->state.removeChild (child, plugin->getUndoManager());
            return true;
        }

    return false;
}

// Reads the tree, not the compiled copy, so the curve comes back as stored, without the 0.01 to
// 0.99 limit.
juce::Array<AutomatableParameter::ModifierAssignment> AutomatableParameter::getModifierAssignments() const
{
    juce::Array<ModifierAssignment> result;
    auto* plugin = owner.get();
    auto* edit = plugin != nullptr ? plugin->getEdit() : nullptr;

    if (edit == nullptr)
        return result;

    for (auto child : plugin->state)
    {
        if (! child.hasType (assignmentType) || child[AutomationCurve::paramIDProperty].toString() != paramID)
            continue;

        if (auto modifier = findModifierInEdit (*edit, child[sourceProperty].toString()))
            result.add ({ modifier, (float)(double)child.getProperty (amountProperty, 1.0),
                          (float)(double)child.getProperty (offsetProperty, 0.0),
                          (float)(double)child.getProperty (assignmentCurveProperty, 0.5) });
    }

    return result;
}

Plugin* AutomatableParameter::getPlugin() const noexcept
{
    return owner.get();
}

} // namespace vexadaw::engine

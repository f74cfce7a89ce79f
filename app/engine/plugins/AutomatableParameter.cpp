#include "AutomatableParameter.h"
#include "Plugin.h"

namespace vexadaw::engine
{

AutomatableParameter::AutomatableParameter (Plugin& ownerPlugin, const juce::String& id, const juce::String& name,
                                            juce::NormalisableRange<float> range, float defaultVal, bool persist)
    : owner (&ownerPlugin)
    , paramID (id)
    , paramName (name)
    , valueRange (range)
    , defaultValue (range.snapToLegalValue (juce::jlimit (range.start, range.end, defaultVal)))
    , persistent (persist)
    , currentValue (defaultValue)
{
}

AutomatableParameter::~AutomatableParameter() = default;

float AutomatableParameter::getCurrentNormalisedValue() const noexcept
{
    return valueRange.convertTo0to1 (getCurrentValue());
}

void AutomatableParameter::setParameter (float newValue, juce::NotificationType notification)
{
    if (! std::isfinite (newValue))
        return;

    newValue = valueRange.snapToLegalValue (juce::jlimit (valueRange.start, valueRange.end, newValue));
    currentValue.store (newValue, std::memory_order_relaxed);

    if (persistent)
    {
        if (auto* p = owner.get())
        {
            const juce::ScopedValueSetter<bool> guard (writingState, true);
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

void AutomatableParameter::stateValueChanged (float newValue)
{
    if (writingState || ! std::isfinite (newValue))
        return;

    newValue = valueRange.snapToLegalValue (juce::jlimit (valueRange.start, valueRange.end, newValue));
    currentValue.store (newValue, std::memory_order_relaxed);
    listeners.call ([this, newValue] (Listener& l) { l.parameterChanged (*this, newValue); });
}

void AutomatableParameter::updateToFollowCurve (double) noexcept {}

void AutomatableParameter::updateForBlock (double editSecondsAtStart, int, double) noexcept
{
    updateToFollowCurve (editSecondsAtStart);
}

Plugin* AutomatableParameter::getPlugin() const noexcept
{
    return owner.get();
}

} // namespace vexadaw::engine
